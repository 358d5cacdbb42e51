# Shared build helpers.

# Adds every folder below the current source folder that holds a
# CMakeLists.txt, parents before children, so each component lives in its
# own folder without editing the files above it. Those files must not call
# this again.
function(vrn_add_children)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(dirs "")
  foreach(list ${lists})
    get_filename_component(dir ${list} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  list(SORT dirs)
  foreach(dir ${dirs})
    add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endforeach()
endfunction()

# vrn_test(NAME <exe> SOURCES <files...> LIBS <libs...> [LABELS <labels...>]
#          [PREFIX <text>])
# A GoogleTest program whose cases are registered with CTest one by one,
# each CTest name starting with PREFIX when one is given.
function(vrn_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Tests may include tools of the tree ("tests/tools/...").
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${T_NAME} PRIVATE
    VRN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VRN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VRN_TESTDATA_DIR="${VRN_TESTDATA_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${T_PREFIX}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY VRN_TSAN_TARGETS ${T_NAME})
  endif()
endfunction()

# Where the shared test vectors live (beside the project's checkout). Tests
# that read them skip, naming the folder, when it is absent; pointing this at
# a missing folder shows what a clone without it does.
set(VRN_TESTDATA_DIR ${CMAKE_SOURCE_DIR}/../shared/testdata CACHE PATH
    "Folder of the shared test data (CPU vectors, exercisers)")
# What a test program that finds no test data says and exits with.
set(VRN_TESTDATA_SKIP SKIP_RETURN_CODE 77
    SKIP_REGULAR_EXPRESSION "skipped: the test data folder")
