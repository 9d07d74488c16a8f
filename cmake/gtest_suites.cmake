# Run after a test program is linked (cmake -P): lists its GoogleTest suites
# and writes one ctest test per suite into OUT, which ctest includes.
#
#   EXE          the test program
#   OUT          the file of ctest commands to write
#   WORKDIR      the tests' working directory
#   LABELS       labels of every test (a list)
#   ENVIRONMENT  NAME=VALUE settings of every test (a list)
#   TIMEOUT      seconds the listing may take
#   SUITE_TIMEOUT seconds a suite may run before ctest ends it as failed
#
# One process per suite, not per test: a sanitized test program takes about
# a second of processor time just to start and to end, and a suite's tests
# share what its fixture starts once (a fake device). A suite is a few
# seconds of work, so suites still run side by side.
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT ${TIMEOUT})
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text)
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, unindented; a typed or
  # parameterised suite's has a comment after it. Test lines are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND text
           "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
           "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
           " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT ${SUITE_TIMEOUT}")
    if(LABELS)
      string(APPEND text " LABELS [==[${LABELS}]==]")
    endif()
    if(ENVIRONMENT)
      string(APPEND text " ENVIRONMENT [==[${ENVIRONMENT}]==]")
    endif()
    string(APPEND text ")\n")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUT}" "${text}")
