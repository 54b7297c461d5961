# Install rules, the pkg-config file, the CMake package and the Debian packages.
#
#   cmake --install <build> --prefix P     lays out a usable installation under P:
#     P/lib/<multiarch>/libimgkit.so.<version>, libaddonseek.so.<version> (with their SONAME
#                                  links), pkgconfig/imgkit.pc and addonseek.pc, cmake/imgkit/
#                                  (find_package: imgkit::imgkit, imgkit::addonseek)
#     P/lib/<multiarch>/qt5/plugins/imageformats/   the RAW plugin and the imgkit plugin
#     P/include/imgkit/            the host-facing headers in the tree's own layout; a host
#                                  writes #include <imgkit/codec/ImgkitHostInterface.h> with
#                                  P/include on its include path, and so do the headers
#     P/bin/                       imgkit-cli, imgkit-reg, imgkit-cor, imgkit-thumbnailer,
#                                  imgkit-view
#     P/share/thumbnailers/imgkit.thumbnailer, P/share/mime/packages/imgkit-xmind.xml
#   cpack -G DEB (in <build>)      the Debian packages (listed below)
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

# The headers a host includes, as <imgkit/codec/ImgkitHostInterface.h> with P/include on the
# include path: nothing but imgkit/ is added to a host's include path.
target_include_directories(imgkit INTERFACE $<INSTALL_INTERFACE:include>)
if(TARGET addonseek)
  target_include_directories(addonseek INTERFACE $<INSTALL_INTERFACE:include>)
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
# Inside the tree the headers include each other by their path from the source root
# ("codec/imgkit_export.h"); the installed copies say <imgkit/codec/imgkit_export.h>, so that
# they resolve from P/include alone. Only includes of other installed headers are rewritten.
list(FILTER IMGKIT_PUBLIC_HEADERS INCLUDE REGEX ".")
set(IMGKIT_INSTALLED_HEADERS "")
foreach(header IN LISTS IMGKIT_PUBLIC_HEADERS)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${header})
    list(APPEND IMGKIT_INSTALLED_HEADERS ${header})
  endif()
endforeach()
set(IMGKIT_GENERATED_INCLUDEDIR ${CMAKE_BINARY_DIR}/install/include)
foreach(header IN LISTS IMGKIT_INSTALLED_HEADERS)
  file(READ ${CMAKE_SOURCE_DIR}/${header} text)
  foreach(other IN LISTS IMGKIT_INSTALLED_HEADERS)
    string(REPLACE "#include \"${other}\"" "#include <imgkit/${other}>" text "${text}")
  endforeach()
  set(out ${IMGKIT_GENERATED_INCLUDEDIR}/imgkit/${header})
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${header})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${IMGKIT_GENERATED_INCLUDEDIR}/imgkit/${header} DESTINATION ${IMGKIT_INSTALL_INCLUDEDIR}/${dir}
          COMPONENT devel)
endforeach()
set_property(GLOBAL PROPERTY IMGKIT_PUBLIC_HEADERS ${IMGKIT_PUBLIC_HEADERS})

# Libraries, with the export set of the CMake package.
set(IMGKIT_EXPORTED imgkit)
if(TARGET addonseek)
  list(APPEND IMGKIT_EXPORTED addonseek)
endif()
foreach(lib IN LISTS IMGKIT_EXPORTED)
  install(TARGETS ${lib} EXPORT imgkitTargets
          LIBRARY DESTINATION ${IMGKIT_INSTALL_LIBDIR} COMPONENT lib${lib} NAMELINK_COMPONENT devel)
endforeach()
install(EXPORT imgkitTargets NAMESPACE imgkit:: DESTINATION ${IMGKIT_INSTALL_CMAKEDIR} COMPONENT devel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/imgkitConfig.cmake.in
    ${CMAKE_BINARY_DIR}/install/imgkitConfig.cmake INSTALL_DESTINATION ${IMGKIT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/imgkitConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/imgkitConfig.cmake ${CMAKE_BINARY_DIR}/install/imgkitConfigVersion.cmake
        DESTINATION ${IMGKIT_INSTALL_CMAKEDIR} COMPONENT devel)

# pkg-config: relocatable, the prefix is found from the file's own place.
# addonseek has a file of its own: a host that calls getPhotoPluginDllPath asks for addonseek.
file(RELATIVE_PATH IMGKIT_PC_TO_PREFIX /prefix/${IMGKIT_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc imgkit addonseek)
  if(TARGET ${pc})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/install/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/install/${pc}.pc DESTINATION ${IMGKIT_INSTALL_LIBDIR}/pkgconfig COMPONENT devel)
  endif()
endforeach()

# Programs: they find the libraries and the plugins relative to themselves.
set(IMGKIT_PROGRAM_RPATH "$ORIGIN/../${IMGKIT_INSTALL_LIBDIR}")
foreach(program imgkit-cli imgkit-reg imgkit-cor imgkit-thumbnailer imgkit-view)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${IMGKIT_PROGRAM_RPATH}")
    target_compile_definitions(${program} PRIVATE IMGKIT_INSTALLED_PLUGINS="../${IMGKIT_INSTALL_PLUGINDIR}")
    if(program STREQUAL "imgkit-thumbnailer")
      set(component thumbnailer)
    else()
      set(component tools)
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  endif()
endforeach()

# Qt image-format plugins: P/lib/<multiarch>/qt5/plugins/imageformats, three levels below libdir.
foreach(plugin imgkit_raw imgkit_qt)
  if(TARGET ${plugin})
    set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
    install(TARGETS ${plugin} LIBRARY DESTINATION ${IMGKIT_INSTALL_PLUGINDIR}/imageformats COMPONENT qtplugin)
  endif()
endforeach()

# The MIME type shared-mime-info lacks, and the thumbnailer entry. The entry names the
# program by its installed path, which is known only when installing (--prefix).
install(FILES ${CMAKE_SOURCE_DIR}/qtplugins/imgkit/imgkit-xmind.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT thumbnailer)
if(TARGET imgkit-thumbnailer)
  file(READ ${CMAKE_SOURCE_DIR}/tools/imgkit-thumbnailer/imgkit.thumbnailer.in IMGKIT_THUMBNAILER_ENTRY)
  install(CODE "
    set(entry [==[${IMGKIT_THUMBNAILER_ENTRY}]==])
    string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" entry \"\${entry}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/thumbnailers/imgkit.thumbnailer\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${entry}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${target}\")
  " COMPONENT thumbnailer)
endif()

# The configuration of a system installation lives under /etc, never in a folder dpkg owns:
# installed to /usr, the office directory's cfgs (where imgkit-cor config set writes) is a
# link to /etc/imgkit, the folder that also holds the machine's registry hive. Any other
# prefix keeps a cfgs folder of its own beside the library, so a tree may still be moved.
set(IMGKIT_SYSTEM_CONFIG_DIR /etc/imgkit CACHE PATH "Configuration folder of an installation to /usr")
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(link \"\$ENV{DESTDIR}/usr/${IMGKIT_INSTALL_LIBDIR}/cfgs\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${IMGKIT_SYSTEM_CONFIG_DIR}\" \"\$ENV{DESTDIR}/usr/${IMGKIT_INSTALL_LIBDIR}\")
    if(IS_DIRECTORY \"\${link}\" AND NOT IS_SYMLINK \"\${link}\")
      message(WARNING \"\${link} is a folder, left as it is: move its files to ${IMGKIT_SYSTEM_CONFIG_DIR}\")
    else()
      message(STATUS \"Installing: \${link} -> ${IMGKIT_SYSTEM_CONFIG_DIR}\")
      file(CREATE_LINK \"${IMGKIT_SYSTEM_CONFIG_DIR}\" \"\${link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
    endif()
  endif()
" COMPONENT common)

# Manual pages, made by help2man from what each program prints for --help and --version.
find_program(IMGKIT_HELP2MAN help2man)
set(IMGKIT_MANPAGES "")
if(IMGKIT_HELP2MAN)
  set(IMGKIT_MAN_NAMES
      "imgkit-cli=decode pictures and show what imgkit reads of them"
      "imgkit-reg=add, read, delete, import and export values of imgkit's registry files"
      "imgkit-cor=show what imgkit's runtime library sees and write configuration entries"
      "imgkit-view=show pictures, their frames and camera metadata in a window"
      "imgkit-thumbnailer=make thumbnails of imgkit's formats for file managers")
  foreach(entry IN LISTS IMGKIT_MAN_NAMES)
    string(REGEX REPLACE "=.*" "" program "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" whatis "${entry}")
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    # help2man names the page after the program it runs: a stand-in of that name.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/man/bin/${program}
         CONTENT "#!/bin/sh\nexec /bin/sh '${CMAKE_SOURCE_DIR}/cmake/install/help-for-man.sh' '$<TARGET_FILE:${program}>' '${program}' '${PROJECT_VERSION}' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1798977600
                ${IMGKIT_HELP2MAN} --no-info --section=1 --name=${whatis} --output=${page}
                ${CMAKE_BINARY_DIR}/man/bin/${program}
        COMMAND gzip -9nf ${page}
        DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/install/help-for-man.sh
        COMMENT "Manual page of ${program}" VERBATIM)
    list(APPEND IMGKIT_MANPAGES ${page}.gz)
    if(program STREQUAL "imgkit-thumbnailer")
      set(component thumbnailer)
    else()
      set(component tools)
    endif()
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(imgkit_manpages ALL DEPENDS ${IMGKIT_MANPAGES})
else()
  message(STATUS "help2man not found: no manual pages (tools/deps.sh installs it)")
endif()

# Debian packages, split as Debian splits a library (cpack -G DEB in <build>):
#   libimgkit<N>, libaddonseek<N>   one package per library and SONAME
#   imgkit-common                  the cfgs link to /etc/imgkit (shared by every SONAME)
#   imgkit-tools                   imgkit-cli, imgkit-reg, imgkit-cor, imgkit-view
#   qt5-image-formats-plugin-imgkit  the Qt image plugins (imgkit's formats, camera RAW)
#   imgkit-thumbnailer             the thumbnailer, its entry and the XMind MIME type
#   libimgkit-dev                  headers, the unversioned links, pkg-config, CMake package
#   <each>-dbgsym                  the debug symbols stripped from the binaries
# The maintainer address and the licence are settings: whoever publishes the packages sets them.
set(IMGKIT_PACKAGE_MAINTAINER "imgkit developers <imgkit-devel@example.org>" CACHE STRING
    "Maintainer of the Debian packages")
set(IMGKIT_PACKAGE_LICENSE "proprietary" CACHE STRING "Licence short name of the packages' copyright file")
set(IMGKIT_PACKAGE_LICENSE_TEXT " All rights reserved by the imgkit developers." CACHE STRING
    "Licence text of the copyright file (each line indented by one space)")
set(IMGKIT_SOVERSION ${PROJECT_VERSION_MAJOR})
set(IMGKIT_DEB_RELEASE 1)
set(IMGKIT_DEB_VERSION ${PROJECT_VERSION}-${IMGKIT_DEB_RELEASE})

set(IMGKIT_DEB_COMPONENTS libimgkit libaddonseek common tools qtplugin thumbnailer devel)
if(TARGET imgkit_python)
  list(APPEND IMGKIT_DEB_COMPONENTS python)
endif()
set(CPACK_DEBIAN_LIBIMGKIT_PACKAGE_NAME libimgkit${IMGKIT_SOVERSION})
set(CPACK_DEBIAN_LIBADDONSEEK_PACKAGE_NAME libaddonseek${IMGKIT_SOVERSION})
set(CPACK_DEBIAN_COMMON_PACKAGE_NAME imgkit-common)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME imgkit-tools)
set(CPACK_DEBIAN_QTPLUGIN_PACKAGE_NAME qt5-image-formats-plugin-imgkit)
set(CPACK_DEBIAN_THUMBNAILER_PACKAGE_NAME imgkit-thumbnailer)
set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libimgkit-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-imgkit)

# The copyright file and the changelog in each package's documentation folder.
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/install/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
foreach(component IN LISTS IMGKIT_DEB_COMPONENTS)
  string(TOUPPER ${component} C)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${C}_PACKAGE_NAME} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME imgkit)
set(CPACK_PACKAGE_VENDOR "imgkit developers")
set(CPACK_PACKAGE_CONTACT "${IMGKIT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${IMGKIT_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE imgkit)
# Installed with DESTDIR into the staging folder, so that the install steps see the prefix
# /usr as a system installation does (the thumbnailer entry, the cfgs link).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL ${IMGKIT_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The debug symbols move into <package>-dbgsym (by build id), the binaries are stripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/install/debian/fix-dbgsym.cmake)
# Library dependencies come from the binaries (dpkg-shlibdeps); our own libraries, which the
# tool cannot look up in the dpkg database, are named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/addonseek)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(IMGKIT_DEB_LIBDEP "libimgkit${IMGKIT_SOVERSION} (= ${IMGKIT_DEB_VERSION})")

# The libraries run the linker cache through dpkg's trigger, not from maintainer scripts.
foreach(C LIBIMGKIT LIBADDONSEEK)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/install/debian/triggers
      ${CMAKE_SOURCE_DIR}/cmake/install/debian/postinst ${CMAKE_SOURCE_DIR}/cmake/install/debian/postrm)
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${C}_PACKAGE_MULTIARCH same)
endforeach()
set(CPACK_DEBIAN_LIBIMGKIT_PACKAGE_DEPENDS
    "libaddonseek${IMGKIT_SOVERSION} (= ${IMGKIT_DEB_VERSION}), imgkit-common (= ${IMGKIT_DEB_VERSION})")
# Metafiles draw their text with the system's fonts.
set(CPACK_DEBIAN_LIBIMGKIT_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_COMMON_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${IMGKIT_DEB_LIBDEP}")
set(CPACK_DEBIAN_QTPLUGIN_PACKAGE_DEPENDS "${IMGKIT_DEB_LIBDEP}")
set(CPACK_DEBIAN_THUMBNAILER_PACKAGE_DEPENDS "${IMGKIT_DEB_LIBDEP}")
set(CPACK_DEBIAN_THUMBNAILER_PACKAGE_RECOMMENDS "shared-mime-info")
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS
    "${IMGKIT_DEB_LIBDEP}, libaddonseek${IMGKIT_SOVERSION} (= ${IMGKIT_DEB_VERSION}), qtbase5-dev (>= 5.15)")
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
# The module is built for the interpreter it was configured with (Debian's python3).
if(TARGET imgkit_python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "${IMGKIT_DEB_LIBDEP}, python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${IMGKIT_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil, python3-tqdm")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
endif()
set(CPACK_DEBIAN_DEVEL_PACKAGE_MULTIARCH same)

# Descriptions: the summary, then the long text (lines within 80 columns).
set(CPACK_COMPONENT_LIBIMGKIT_DESCRIPTION "image decoding layer and runtime services library
libimgkit decodes the pictures of an office suite's photo viewer (JPEG, PNG,
BMP, TIFF, GIF, SVG, WMF/EMF, XMind thumbnails, ICO, TGA, PCX and the formats
of the installed Qt image plugins), upright by their EXIF orientation, and
holds the suite's runtime services library cor (folders, configuration,
settings, product, locales, add-ons).")
set(CPACK_COMPONENT_LIBADDONSEEK_DESCRIPTION "finds the directory of an office suite's photo add-on
libaddonseek reads the suite's enciphered, signed add-on registry and answers
the folder of the photo add-on (getPhotoPluginDllPath).")
set(CPACK_COMPONENT_COMMON_DESCRIPTION "configuration folder of imgkit
The library's configuration folder (cfgs) as a link to /etc/imgkit, where an
administrator's configuration entries and the machine's registry file live.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "command-line tools and viewer of imgkit
imgkit-cli decodes pictures and prints what imgkit reads of them; imgkit-reg
and imgkit-cor read and write the registry files and the configuration;
imgkit-view shows pictures, their frames and camera metadata in a window.")
set(CPACK_COMPONENT_QTPLUGIN_DESCRIPTION "Qt 5 image plugins for imgkit's formats and camera RAW
Lets every Qt 5 program read EMF, WMF and XMind thumbnails through imgkit
(metafiles drawn at the size asked for), and camera RAW files through LibRaw.")
set(CPACK_COMPONENT_THUMBNAILER_DESCRIPTION "thumbnailer of imgkit's formats for file managers
A freedesktop thumbnailer for EMF, WMF, XMind and camera RAW files, with the
MIME type of XMind workbooks.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "imgkit's decoders for Python 3
The module imgkit opens every format imgkit decodes as NumPy arrays and Pillow
images, registers a Pillow plugin for WMF, EMF, XMind and HEIC files, and
converts files in batches on local processes or a Dask cluster.")
set(CPACK_COMPONENT_DEVEL_DESCRIPTION "development files of imgkit
Headers (included as <imgkit/...>), the unversioned library links, the
pkg-config files imgkit.pc and addonseek.pc and the CMake package.")
include(CPack)
