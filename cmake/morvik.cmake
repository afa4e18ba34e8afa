# Helpers shared by every folder's CMakeLists.txt.
#
# Sources are found by pattern so that adding a file needs no edit here: in a folder, every
# `*.cpp` belongs to the folder's library except `*_test.cpp` (its test executable),
# `*_fuzz.cpp` (libFuzzer targets) and `main.cpp` files.

set(MORVIK_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# Test programs compile their sources in batches (one translation unit per batch), which saves most of
# the time spent reading the same headers again for every test file. Names at file scope in a test
# file (its unnamed namespace included) therefore share a unit with its neighbours and must differ.
option(MORVIK_UNITY_TESTS "Compile test sources in batches" ON)
set(MORVIK_TEST_BATCH 8 CACHE STRING "How many test sources one batch holds")

# Library sources are batched the same way, each folder on its own: a folder's sources, in name
# order, are cut into batches of MORVIK_LIBRARY_BATCH, so a file added to one folder moves no other
# folder's batches. A batch is one unit, so names at file scope (unnamed namespaces, `static`
# functions, `using` declarations, macros) must differ between the files of a folder. On a clash,
# rename the helper inside its file, or move a helper that both files need to one shared place. A
# file that truly cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt
# with a comment saying why; `morvik_unbatched` does so for the whole of a folder whose files still
# clash.
option(MORVIK_UNITY_LIBRARIES "Compile library sources in batches" ON)
set(MORVIK_LIBRARY_BATCH 8 CACHE STRING "How many sources of one folder a library batch holds")

# morvik_sources(<out-var> <folder>... [EXCLUDE <regex>...])
function(morvik_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(found)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND found ${part})
  endforeach()
  list(FILTER found EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${rx}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# morvik_test_sources(<out-var> <folder>... [EXCLUDE <regex>...])
function(morvik_test_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(found)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND found ${part})
  endforeach()
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${rx}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(morvik_target_defaults target)
  target_compile_options(${target} PRIVATE ${MORVIK_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# morvik_test_executable(<name> SOURCES ... LIBS ... [RUN_THROUGH <program>]): one GoogleTest program per
# top folder; RUN_THROUGH names a program that CTest runs it through (given its whole command line).
# Tests are discovered when ctest runs, not at build time, so a build never runs test code.
function(morvik_test_executable name)
  cmake_parse_arguments(ARG "" "RUN_THROUGH" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  morvik_target_defaults(${name})
  set_target_properties(${name} PROPERTIES MORVIK_TEST ON)
  target_compile_options(${name} PRIVATE ${MORVIK_TEST_OPTIMISATION})
  if(MORVIK_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVIK_TEST_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A test file's own types may use its unnamed namespace; in a batch it is no longer the main
      # file, which is all this warning looks at.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} morvik_testsupport morvik_test_main GTest::gmock GTest::gtest)
  if(ARG_RUN_THROUGH)
    # CTest lists and runs the tests through this program (it takes the test program's command line).
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_RUN_THROUGH})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# morvik_fuzz_target(<name> <source> LIBS ...): built only with MORVIK_FUZZ under clang.
function(morvik_fuzz_target name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT MORVIK_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  morvik_target_defaults(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# One precompiled header (nlohmann/json and the standard headers everything uses), built once and
# reused by every target that sees JSON.
add_library(morvik_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_compile_options(morvik_pch PRIVATE ${MORVIK_WARNINGS})
target_link_libraries(morvik_pch PRIVATE nlohmann_json::nlohmann_json)
set(MORVIK_PCH_HEADERS <nlohmann/json.hpp> <string> <string_view> <vector> <map> <optional> <expected>
  <memory> <functional> <mutex> <chrono> <filesystem>)
target_precompile_headers(morvik_pch PRIVATE ${MORVIK_PCH_HEADERS})

# The ci build compiles everything without optimisation: a batch compiles in about half the time it
# takes at -O1, and the tests, most of whose time goes to child processes, git, node and the web
# view, take about a fifth more processor time; on two cores the build and tests end minutes sooner.
# The tests keep a precompiled header of their own, with GoogleTest and GoogleMock in it.
if(CMAKE_BUILD_TYPE STREQUAL "CI")
  set(MORVIK_TEST_OPTIMISATION -O0)
  add_library(morvik_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_compile_options(morvik_test_pch PRIVATE ${MORVIK_WARNINGS} ${MORVIK_TEST_OPTIMISATION})
  target_link_libraries(morvik_test_pch PRIVATE nlohmann_json::nlohmann_json)
  # nlohmann's parser is compiled once for the tests (testsupport/json_parsers.cpp): without
  # optimisation, each unit that parses would otherwise compile its own copy for every input type.
  set(MORVIK_JSON_PARSERS_HEADER ${PROJECT_SOURCE_DIR}/testsupport/json_parsers.hpp)
  set(test_pch_headers ${MORVIK_PCH_HEADERS} ${MORVIK_JSON_PARSERS_HEADER})
  if(MORVIK_TESTS)
    # Every test unit reads GoogleTest and GoogleMock, a few seconds each time.
    target_link_libraries(morvik_test_pch PRIVATE GTest::gmock GTest::gtest)
    list(APPEND test_pch_headers <gmock/gmock.h> <gtest/gtest.h>)
  endif()
  target_precompile_headers(morvik_test_pch PRIVATE ${test_pch_headers})
endif()

function(morvik_use_pch target)
  get_target_property(is_test ${target} MORVIK_TEST)
  if(is_test AND TARGET morvik_test_pch)
    target_precompile_headers(${target} REUSE_FROM morvik_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM morvik_pch)
  endif()
endfunction()

# morvik_library(<name> <sources>...): a static library of a folder; a folder with no sources yet
# still gives a target that others can link.
function(morvik_library name)
  set(srcs ${ARGN})
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  morvik_target_defaults(${name})
  if(MORVIK_UNITY_LIBRARIES)
    morvik_library_batches(${name} ${srcs})
  endif()
endfunction()

# morvik_unbatched(<folder>...): the sources under these folders compile one unit each. Call it
# before `morvik_library`.
function(morvik_unbatched)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER part EXCLUDE REGEX "(_test|_fuzz)\\.cpp$")
    set_source_files_properties(${part} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Gives every source of a library its batch: the folder it lies in and its place in that folder.
function(morvik_library_batches name)
  foreach(src IN LISTS ARGN)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    cmake_path(GET src PARENT_PATH dir)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${rel}" key)
    if(NOT DEFINED seen_${key})
      set(seen_${key} 0)
    endif()
    math(EXPR batch "${seen_${key}} / ${MORVIK_LIBRARY_BATCH}")
    math(EXPR seen_${key} "${seen_${key}} + 1")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # As for test batches: a file's own types in its unnamed namespace, no longer in the main file.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
