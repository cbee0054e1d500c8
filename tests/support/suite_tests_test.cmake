# The suites that scripts/test.sh runs as one CTest test each (suite_tests.cmake), written from a
# binary's list of tests the way CTest does when it starts (a script without the project's
# policies): each suite's time is the time of each enabled test, a test with a time of its own
# (TEST_TIMEOUTS) counts with that time in its own suite only, and a long suite (LONG_SUITES)
# carries the cost that makes CTest start it first.
#
#   cmake -DSCRIPT=<suite_tests.cmake> -DWORK=<folder> -P suite_tests_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# A binary's --gtest_list_tests: suites, a disabled test and a typed suite with its comment.
file(WRITE "${WORK}/list.txt" "Long.
  First
  Slow
Quick.
  One
  DISABLED_Two
Typed/0.  # TypeParam = int
  Case
")
file(WRITE "${WORK}/tests" "#!/bin/sh\ncat '${WORK}/list.txt'\n")
file(CHMOD "${WORK}/tests" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

include("${SCRIPT}")
set(ARG_EXECUTABLE "${WORK}/tests")
set(ARG_EXECUTOR env)
set(ARG_WORKING_DIRECTORY "${WORK}")
set(ARG_TESTS_FILE "${WORK}/suites.cmake")
set(ARG_TIMEOUT 600)
# Slow's time applies to Long alone; a disabled or unknown test's time to nothing.
set(ARG_TEST_TIMEOUTS Long.Slow=1980 Quick.DISABLED_Two=5000 Quick.Missing=5000 Typed/0.Other=5000)
set(ARG_LONG_SUITES Typed/0 Long)
set(ARG_LONG_SUITE_COST 10000)
set(ARG_ENVIRONMENT "")
_korvel_write_suite_tests()

file(READ "${WORK}/suites.cmake" written)
set(failures "")
# Each suite's properties as written, from its name to its resources. (The texts hold square
# brackets, which a CMake list does not split at, so each is checked by a call of its own.)
function(expect_suite properties)
  string(FIND "${written}" "${properties} RESOURCE_GROUPS" position)
  if(position EQUAL -1)
    set(failures "${failures}  missing: ${properties}\n" PARENT_SCOPE)
  endif()
endfunction()
expect_suite("tests/Long]==] PROPERTIES WORKING_DIRECTORY [==[${WORK}]==] TIMEOUT 2580 COST 10000")
expect_suite("tests/Quick]==] PROPERTIES WORKING_DIRECTORY [==[${WORK}]==] TIMEOUT 600")
expect_suite("tests/Typed/0]==] PROPERTIES WORKING_DIRECTORY [==[${WORK}]==] TIMEOUT 600 COST 10000")
string(REGEX MATCHALL "add_test\\(" added "${written}")
list(LENGTH added suites)
if(NOT suites EQUAL 3)
  string(APPEND failures "  ${suites} suites written, not 3\n")
endif()
if(failures)
  message(FATAL_ERROR "The suites written differ from the expected ones:\n${failures}Written:\n${written}")
endif()
