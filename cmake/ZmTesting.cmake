# zm_add_test(<target> LABEL unit|integration|gui SOURCES ... LIBS ...)
# Every test case becomes its own CTest test carrying the label. The target
# "<label>_tests" builds every program of a label (with the programs they
# start), so a stage that runs one label builds no more than it runs.
find_package(GTest REQUIRED)
include(GoogleTest)

# One main for every test program (tests/support/TestMain.cpp).
add_library(zm_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
target_link_libraries(zm_test_main PUBLIC GTest::gtest)

function(zm_add_test target)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "zm_add_test(${target}): LABEL is required")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zm_test_main GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test sources themselves are not optimised: the code under test is,
  # in its libraries, and optimising GoogleTest's expansions costs about
  # half of a test source's compile time for nothing.
  target_compile_options(${target} PRIVATE -O0)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL})
  if(NOT TARGET ${ARG_LABEL}_tests)
    add_custom_target(${ARG_LABEL}_tests)
  endif()
  add_dependencies(${ARG_LABEL}_tests ${target})
endfunction()
