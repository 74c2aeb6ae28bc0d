# Run after a test program is built (see QuorvaneTestSuites.cmake): lists its
# tests and writes one CTest test a suite into LIST_FILE, through a .tmp
# sibling so that a listing cut short never leaves half a file.
#   cmake -DTEST_EXECUTABLE=... -DTEST_FILTER=... -DTEST_PREFIX=... -DTEST_SUFFIX=...
#         -DWORKING_DIRECTORY=... -DLIST_FILE=... -P QuorvaneTestSuitesList.cmake
cmake_minimum_required(VERSION 3.25)

set(arguments --gtest_list_tests)
if(TEST_FILTER)
  list(APPEND arguments "--gtest_filter=${TEST_FILTER}")
endif()
execute_process(COMMAND "${TEST_EXECUTABLE}" ${arguments}
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                TIMEOUT 60
                RESULT_VARIABLE result
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# A parameter's printed value follows "  # " on its line and may hold any
# character: it goes before the lines are split.
string(REGEX REPLACE "  # [^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  list(LENGTH tests_${suite} count)
  if(count EQUAL 0)
    continue()
  endif()
  if(TEST_FILTER)
    list(JOIN tests_${suite} ":" filter)
  else()
    set(filter "${suite}.*")
  endif()
  # Generous: a limit only has to catch a hang, on a machine busy with
  # other work.
  math(EXPR timeout "300 + 30 * (${count} - 1)")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  set(name "${TEST_PREFIX}${suite}${TEST_SUFFIX}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " TIMEOUT ${timeout} \${quorvane_suite_properties})\n")
endforeach()

file(WRITE "${LIST_FILE}.tmp" "${script}")
file(RENAME "${LIST_FILE}.tmp" "${LIST_FILE}")
