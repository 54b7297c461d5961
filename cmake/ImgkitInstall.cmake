# Install rules, the pkg-config file, the CMake package and the Debian packages.
#
#   cmake --install <build> --prefix P     lays out a usable installation under P:
#     P/lib/<multiarch>/libimgkit.so.<version>, libaddonseek.so.<version> (with their SONAME
#                                  links), pkgconfig/imgkit.pc, cmake/imgkit/ (find_package)
#     P/lib/<multiarch>/qt5/plugins/imageformats/   the RAW plugin and the imgkit plugin
#     P/include/imgkit/            the host-facing headers, in the tree's own layout so that
#                                  their includes ("codec/imgkit_export.h", ...) resolve
#     P/bin/                       imgkit-cli, imgkit-reg, imgkit-cor, imgkit-thumbnailer,
#                                  imgkit-view
#     P/share/thumbnailers/imgkit.thumbnailer, P/share/mime/packages/imgkit-xmind.xml
#   cpack -G DEB (in <build>)      imgkit (run time) and imgkit-dev (headers, package files)
#
# The multiarch folder is used whatever the prefix, so that a prefix looks like /usr.
# Everything finds the rest relative to itself (RUNPATH $ORIGIN/...), so an installation may be
# moved; the runtime's office directory is the folder of the installed libimgkit.so.
# Nothing of the tests is installed: no test keys, no fixture writers, no generated private
# signing key (the build's key pair stays in the build tree).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(IMGKIT_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(IMGKIT_INSTALL_LIBDIR lib)
endif()
set(IMGKIT_INSTALL_PLUGINDIR ${IMGKIT_INSTALL_LIBDIR}/qt5/plugins)
set(IMGKIT_INSTALL_INCLUDEDIR include/imgkit)
set(IMGKIT_INSTALL_CMAKEDIR ${IMGKIT_INSTALL_LIBDIR}/cmake/imgkit)

# Versioned shared libraries: libimgkit.so.6 -> libimgkit.so.6.0.
foreach(lib imgkit addonseek)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                          INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

# The name programs ask the loader for; a test or benchmark that runs on a copy of the library
# in an office directory of its own names the copy so (every folder added after this file).
add_compile_definitions(IMGKIT_LIBRARY_SONAME="$<TARGET_SONAME_FILE_NAME:imgkit>")

# The headers a host includes, seen from P/include/imgkit as from the source tree.
target_include_directories(imgkit INTERFACE $<INSTALL_INTERFACE:${IMGKIT_INSTALL_INCLUDEDIR}>)
if(TARGET addonseek)
  target_include_directories(addonseek INTERFACE $<INSTALL_INTERFACE:${IMGKIT_INSTALL_INCLUDEDIR}>)
endif()
set(IMGKIT_PUBLIC_HEADERS codec/ImgkitInterface.h codec/ImgkitHostInterface.h codec/imgkit_export.h
    codec/gdiplus_startup.h addonseek/addonseek.h)
# The runtime's exported headers: every family's header that declares exported names.
file(GLOB IMGKIT_RUNTIME_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/runtime/*/*.h)
foreach(header IN LISTS IMGKIT_RUNTIME_HEADERS)
  file(STRINGS ${CMAKE_SOURCE_DIR}/${header} exported REGEX "COR_EXPORT|define COR_")
  if(exported)
    list(APPEND IMGKIT_PUBLIC_HEADERS ${header})
  endif()
endforeach()
foreach(header IN LISTS IMGKIT_PUBLIC_HEADERS)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${header})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${IMGKIT_INSTALL_INCLUDEDIR}/${dir}
            COMPONENT devel)
  endif()
endforeach()
set_property(GLOBAL PROPERTY IMGKIT_PUBLIC_HEADERS ${IMGKIT_PUBLIC_HEADERS})

# Libraries, with the export set of the CMake package.
set(IMGKIT_EXPORTED imgkit)
if(TARGET addonseek)
  list(APPEND IMGKIT_EXPORTED addonseek)
endif()
install(TARGETS ${IMGKIT_EXPORTED} EXPORT imgkitTargets
        LIBRARY DESTINATION ${IMGKIT_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel)
install(EXPORT imgkitTargets NAMESPACE imgkit:: DESTINATION ${IMGKIT_INSTALL_CMAKEDIR} COMPONENT devel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/imgkitConfig.cmake.in
    ${CMAKE_BINARY_DIR}/install/imgkitConfig.cmake INSTALL_DESTINATION ${IMGKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/imgkitConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/imgkitConfig.cmake ${CMAKE_BINARY_DIR}/install/imgkitConfigVersion.cmake
        DESTINATION ${IMGKIT_INSTALL_CMAKEDIR} COMPONENT devel)

# pkg-config: relocatable, the prefix is found from the file's own place.
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/imgkit.pc.in ${CMAKE_BINARY_DIR}/install/imgkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/imgkit.pc DESTINATION ${IMGKIT_INSTALL_LIBDIR}/pkgconfig COMPONENT devel)

# Programs: they find the libraries and the plugins relative to themselves.
set(IMGKIT_PROGRAM_RPATH "$ORIGIN/../${IMGKIT_INSTALL_LIBDIR}")
foreach(program imgkit-cli imgkit-reg imgkit-cor imgkit-thumbnailer imgkit-view)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${IMGKIT_PROGRAM_RPATH}")
    target_compile_definitions(${program} PRIVATE IMGKIT_INSTALLED_PLUGINS="../${IMGKIT_INSTALL_PLUGINDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

# Qt image-format plugins: P/lib/<multiarch>/qt5/plugins/imageformats, three levels below libdir.
foreach(plugin imgkit_raw imgkit_qt)
  if(TARGET ${plugin})
    set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
    install(TARGETS ${plugin} LIBRARY DESTINATION ${IMGKIT_INSTALL_PLUGINDIR}/imageformats COMPONENT runtime)
  endif()
endforeach()

# The MIME type shared-mime-info lacks, and the thumbnailer entry. The entry names the
# program by its installed path, which is known only when installing (--prefix).
install(FILES ${CMAKE_SOURCE_DIR}/qtplugins/imgkit/imgkit-xmind.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT runtime)
if(TARGET imgkit-thumbnailer)
  file(READ ${CMAKE_SOURCE_DIR}/tools/imgkit-thumbnailer/imgkit.thumbnailer.in IMGKIT_THUMBNAILER_ENTRY)
  install(CODE "
    set(entry [==[${IMGKIT_THUMBNAILER_ENTRY}]==])
    string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" entry \"\${entry}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/thumbnailers/imgkit.thumbnailer\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${entry}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${target}\")
  " COMPONENT runtime)
endif()

# Debian packages: imgkit (libraries, programs, plugins) and imgkit-dev.
set(CPACK_PACKAGE_NAME imgkit)
set(CPACK_PACKAGE_VENDOR "imgkit developers")
set(CPACK_PACKAGE_CONTACT "imgkit developers <imgkit@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Image decoding layer and runtime services library")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime devel)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME imgkit)
set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME imgkit-dev)
# Library dependencies come from the binaries (dpkg-shlibdeps); our own libraries are
# resolved in the package itself.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/addonseek)
# Recommended: the system's Qt image plugins and fonts, which metafiles draw text with.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-dejavu-core, shared-mime-info")
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS "imgkit (= ${PROJECT_VERSION}), qtbase5-dev (>= 5.15)")
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "imgkit: libraries, programs, Qt image plugins and thumbnailer")
set(CPACK_COMPONENT_DEVEL_DESCRIPTION "imgkit: headers, pkg-config file and CMake package")
include(CPack)
