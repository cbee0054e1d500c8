# Read by CTest (through the include file that tests/CMakeLists.txt writes for each test
# binary) when KORVEL_TESTS_BY_SUITE is set in its environment: the binary's tests are then
# CTest tests of one whole GoogleTest suite each, run in one process with
# --gtest_filter=<suite>.* and named <binary>/<suite> (two binaries may hold suites of one
# name; CTest's report and its record of test times go by name). Starting a test binary costs
# more than most of its tests, and a suite's tests share what their fixtures build once per
# process.
#
# korvel_add_suite_tests(EXECUTABLE <binary> EXECUTOR <launcher> WORKING_DIRECTORY <folder>
#                        TESTS_FILE <file> SOURCE <calling file> TIMEOUT <seconds per test>
#                        [TEST_TIMEOUTS <suite>.<test>=<seconds>...] [LONG_SUITES <suites...>
#                        LONG_SUITE_COST <cost>] [ENVIRONMENT <VAR=value>])
# The suites are listed by the binary (--gtest_list_tests) only when it, the calling file or
# this script is newer than the TESTS_FILE written from its last list. A suite may take TIMEOUT
# for each of its tests, or the time TEST_TIMEOUTS gives a test of its own. A long suite has
# CTest's COST LONG_SUITE_COST, so that CTest starts it before the others.
# A suite whose every test was skipped ends with status 77 (tests/support/test_main.cpp),
# reported as skipped.

set(korvel_suite_tests_script "${CMAKE_CURRENT_LIST_FILE}")

# `list` holds the lines of --gtest_list_tests: a suite's name followed by a dot (and a comment
# for typed suites), then its tests indented by two spaces (with a comment for parameters).
# Sets `suites` and, per suite, `tests_in_<suite>` to the number of its enabled tests and
# `names_in_<suite>` to their names.
function(_korvel_count_suite_tests list)
  set(suites "")
  set(suite "")
  foreach(line IN LISTS list)
    if(line MATCHES "^([^ #]+)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "(^|/)DISABLED_")
        list(APPEND suites "${suite}")
        set(tests_in_${suite} 0)
        set(names_in_${suite} "")
      endif()
    elseif(line MATCHES "^  ([^ #]+)" AND DEFINED tests_in_${suite})
      set(test "${CMAKE_MATCH_1}")
      if(NOT test MATCHES "^DISABLED_")
        math(EXPR tests_in_${suite} "${tests_in_${suite}} + 1")
        list(APPEND names_in_${suite} "${test}")
      endif()
    endif()
  endforeach()
  set(suites "${suites}" PARENT_SCOPE)
  foreach(suite IN LISTS suites)
    set(tests_in_${suite} "${tests_in_${suite}}" PARENT_SCOPE)
    set(names_in_${suite} "${names_in_${suite}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(_korvel_write_suite_tests)
  execute_process(COMMAND ${ARG_EXECUTOR} "${ARG_EXECUTABLE}" --gtest_list_tests
                  OUTPUT_VARIABLE output RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${output}")
  endif()
  string(REPLACE ";" "" output "${output}")  # no suite or test name holds one
  string(REPLACE "\n" ";" lines "${output}")
  _korvel_count_suite_tests("${lines}")
  set(environment KORVEL_SKIPPED_RUN_STATUS=77 ${ARG_ENVIRONMENT})
  get_filename_component(binary "${ARG_EXECUTABLE}" NAME)
  set(script "")
  foreach(suite IN LISTS suites)
    if(tests_in_${suite} EQUAL 0)
      continue()
    endif()
    math(EXPR timeout "${tests_in_${suite}} * ${ARG_TIMEOUT}")
    # (CTest reads this file without the policies of the project: list(FIND), not IN_LIST.)
    foreach(entry IN LISTS ARG_TEST_TIMEOUTS)
      if(entry MATCHES "^([^.]+)\\.([^=]+)=([0-9]+)$")
        set(test_timeout "${CMAKE_MATCH_3}")
        list(FIND names_in_${suite} "${CMAKE_MATCH_2}" position)
        if("${CMAKE_MATCH_1}" STREQUAL "${suite}" AND position GREATER -1)
          math(EXPR timeout "${timeout} - ${ARG_TIMEOUT} + ${test_timeout}")
        endif()
      endif()
    endforeach()
    set(cost "")
    list(FIND ARG_LONG_SUITES "${suite}" position)
    if(position GREATER -1)
      set(cost " COST ${ARG_LONG_SUITE_COST}")
    endif()
    set(name "${binary}/${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${ARG_EXECUTOR}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
      " TIMEOUT ${timeout}${cost} RESOURCE_GROUPS displays:1 SKIP_RETURN_CODE 77 ENVIRONMENT [==[${environment}]==])\n")
  endforeach()
  file(WRITE "${ARG_TESTS_FILE}" "${script}")
endfunction()

function(korvel_add_suite_tests)
  set(one_value EXECUTABLE EXECUTOR WORKING_DIRECTORY TESTS_FILE SOURCE TIMEOUT LONG_SUITE_COST ENVIRONMENT)
  cmake_parse_arguments(ARG "" "${one_value}" "TEST_TIMEOUTS;LONG_SUITES" ${ARGN})
  if(NOT EXISTS "${ARG_EXECUTABLE}")
    # As GoogleTest's discovery does: a test that cannot run names the binary that is missing.
    get_filename_component(binary "${ARG_EXECUTABLE}" NAME)
    add_test(${binary}_NOT_BUILT ${binary}_NOT_BUILT)
    return()
  endif()
  if(NOT EXISTS "${ARG_TESTS_FILE}" OR NOT "${ARG_TESTS_FILE}" IS_NEWER_THAN "${ARG_EXECUTABLE}"
     OR NOT "${ARG_TESTS_FILE}" IS_NEWER_THAN "${ARG_SOURCE}"
     OR NOT "${ARG_TESTS_FILE}" IS_NEWER_THAN "${korvel_suite_tests_script}")
    _korvel_write_suite_tests()
  endif()
  include("${ARG_TESTS_FILE}")
endfunction()
