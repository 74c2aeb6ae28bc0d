# quorvane_test_suites(TARGET [TEST_FILTER filter] [TEST_PREFIX prefix]
#                      [TEST_SUFFIX suffix] [PROPERTIES name value ...])
#
# Registers a GoogleTest program with CTest one test suite a process: each
# suite (or each instantiation of a parameterised one) is one CTest test that
# runs exactly the suite's tests by name. A test program over the whole
# desktop takes most of a second to start, far longer than most of its tests
# take to run, so a process a test spends more time starting programs than
# testing; a process a suite keeps each suite's tests apart from every other
# suite's, as before.
#
# The tests are listed after each build of TARGET (as gtest_discover_tests
# does), with TEST_FILTER applied as GoogleTest reads it. A failing test
# fails its suite's CTest test and the output names it. Each suite's time
# limit grows with its number of tests: it only has to catch a hang.
#
# A program whose tests each need a process of their own (one that starts a
# toolkit bound to its display once per process) keeps gtest_discover_tests.

set(QUORVANE_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuorvaneTestSuitesList.cmake")

function(quorvane_test_suites target)
  cmake_parse_arguments(ARG "" "TEST_FILTER;TEST_PREFIX;TEST_SUFFIX" "PROPERTIES" ${ARGN})
  # A program may be registered more than once, with filters and suffixes
  # apart, since one suite may be split between two filters.
  get_property(count TARGET ${target} PROPERTY QUORVANE_SUITE_LISTS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY QUORVANE_SUITE_LISTS ${count})

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${count}")
  set(list_file "${base}_tests.cmake")
  set(include_file "${base}_include.cmake")

  # The properties as CTest reads them back, each value bracket-quoted.
  set(props "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND props " [==[${item}]==]")
  endforeach()
  file(WRITE "${include_file}"
    "set(quorvane_suite_properties${props})\n"
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test([==[${ARG_TEST_PREFIX}${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")

  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${list_file}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            "-DTEST_FILTER=${ARG_TEST_FILTER}"
            "-DTEST_PREFIX=${ARG_TEST_PREFIX}"
            "-DTEST_SUFFIX=${ARG_TEST_SUFFIX}"
            "-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            "-DLIST_FILE=${list_file}"
            -P "${QUORVANE_TEST_SUITES_SCRIPT}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
