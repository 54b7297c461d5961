# Helpers shared by every folder's CMakeLists.txt.
#
# imgkit_add_subdirs(DIR)      add every DIR/<sub>/ that has a CMakeLists.txt (sorted)
# imgkit_core_link(LIB...)     link LIB into the imgkit library (call before the core is made:
#                              from platform/ or addonseek/ folders)
# imgkit_add_layer(NAME DIRS dir... [NO_RECURSE] [LINKS lib...])
#                              an object library of every source under the folders (globbed,
#                              so files added to a folder join it), part of libimgkit.so;
#                              LINKS are what the layer uses. Nothing is made when no folder
#                              exists yet.
# imgkit_add_test(NAME SOURCES ... [LIBS ...] [QT] [ENV k=v ...])
#                              a GoogleTest executable; every test case runs in its own
#                              process on a fresh temporary machine (tests/common)
# imgkit_add_bench(NAME SOURCES ... [LIBS ...])
# imgkit_add_fuzzer(NAME SOURCES ... [LIBS ...] CORPUS DIR [SECONDS N])
#                              a libFuzzer target; in the fuzz tree also a CTest test that
#                              runs it for a short while over its seed corpus

function(imgkit_add_subdirs dir)
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/${child}
       AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt
       AND NOT "${dir}/${child}" STREQUAL "tests/common")
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# The warnings our own code builds clean under; third-party code does not get them.
set(IMGKIT_WARNINGS -Wall -Wextra -Wshadow)
option(IMGKIT_WERROR "Turn our warnings into errors (CI, once the whole tree is clean)" OFF)
if(IMGKIT_WERROR)
  list(APPEND IMGKIT_WARNINGS -Werror)
endif()

# Every target made below the top-level file is ours (the libraries we use come from the
# system), so the flags are set for the whole tree.
add_compile_options(${IMGKIT_WARNINGS})

set_property(GLOBAL PROPERTY IMGKIT_LAYERS "")
function(imgkit_add_layer name)
  cmake_parse_arguments(L "NO_RECURSE" "" "DIRS;LINKS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS L_DIRS)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir})
      continue()
    endif()
    if(L_NO_RECURSE)
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    else()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    endif()
    list(APPEND sources ${found})
  endforeach()
  set(has_cpp FALSE)
  foreach(f IN LISTS sources)
    if(f MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  target_compile_definitions(${name} PRIVATE IMGKIT_BUILDING)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(lib IN LISTS L_LINKS)
    if(TARGET ${lib} OR NOT lib MATCHES "^(imgkit_|platform_)")
      target_link_libraries(${name} PUBLIC ${lib})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY IMGKIT_LAYERS ${name})
endfunction()

macro(imgkit_core_link)
  set(IMGKIT_CORE_LINK ${IMGKIT_CORE_LINK} ${ARGN} CACHE INTERNAL "")
endmacro()
set(IMGKIT_CORE_LINK "" CACHE INTERNAL "")

function(imgkit_add_test name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${name} PRIVATE imgkit_testmain_qt)
  else()
    target_link_libraries(${name} PRIVATE imgkit_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
      IMGKIT_CORPUS_DIR="${IMGKIT_CORPUS_DIR}"
      IMGKIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      IMGKIT_BINARY_DIR="${CMAKE_BINARY_DIR}"
      IMGKIT_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}" TIMEOUT 600
                 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

function(imgkit_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
      IMGKIT_CORPUS_DIR="${IMGKIT_CORPUS_DIR}" IMGKIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      IMGKIT_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

function(imgkit_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT IMGKIT_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 8)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${work})
  enable_testing()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=2560 -timeout=20
                   -print_final_stats=0 ${work} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1"
      TIMEOUT 300)
endfunction()
