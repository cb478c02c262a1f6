# Shared build settings and helpers for every module.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# GCC 12 reports overlapping copies inside std::string's own inlined code
# in optimised builds where there are none (its -Wrestrict false positive).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

if(KESTRIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KESTRIX_FUZZ)
  # Every library gets coverage instrumentation; the fuzz targets add the libFuzzer main.
  # Undefined behaviour ends the run like a crash, so the fuzz pass fails on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The non-GUI libraries that exist in this tree (filled by kestrix_library).
set_property(GLOBAL PROPERTY KESTRIX_CORE_LIBS "")

# kestrix_library(NAME SOURCES... [DEPS libs...])
# A module library kx_NAME whose public include root is the repository root,
# so code includes "zip/reader.h", "platform/registry.h" and so on.
function(kestrix_library name)
  cmake_parse_arguments(A "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_library(kx_${name} STATIC ${A_SOURCES})
  target_include_directories(kx_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(kx_${name} PUBLIC ${A_DEPS})
  endif()
  if(NOT A_GUI)
    set_property(GLOBAL APPEND PROPERTY KESTRIX_CORE_LIBS kx_${name})
  endif()
endfunction()

# kestrix_module_library(NAME [GUI] [DEPS libs...] [EXCLUDE regex])
# The library kx_NAME from every .cpp file in the calling folder and its
# subfolders, so that files added to a module join it without editing this list.
function(kestrix_module_library name)
  cmake_parse_arguments(A "GUI" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(A_GUI)
    kestrix_library(${name} GUI SOURCES ${srcs} DEPS ${A_DEPS})
  else()
    kestrix_library(${name} SOURCES ${srcs} DEPS ${A_DEPS})
  endif()
endfunction()

# kestrix_module_tests(NAME [DEPS libs...])
# One test binary NAME_tests from every *_test.cpp in the calling folder.
function(kestrix_module_tests name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  kestrix_test(${name}_tests SOURCES ${srcs} DEPS ${A_DEPS})
  add_dependencies(${name}_tests kestrix)  # tests may run the command-line tool
endfunction()

# kestrix_test(NAME SOURCES... [DEPS libs...])
# One GoogleTest binary registered with CTest. Tests find their data through
# KX_SOURCE_DIR (the repository) and KX_BINARY_DIR (the build folder).
function(kestrix_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kx_testsupport ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The desktop libraries keep allocations for the life of the process; they
  # are not ours to fix, so LeakSanitizer is told to pass over them.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
endfunction()
