# Checks that every unit suite ctest runs (one test per GoogleTest suite)
# has a time limit of its own, LIMIT seconds, so a suite that hangs fails
# within it instead of holding the test command for ctest's default 25
# minutes.
#
#   CTEST  the ctest program
#   DIR    the tests' build folder
#   LIMIT  the expected limit in seconds
execute_process(COMMAND "${CTEST}" --show-only=json-v1
                WORKING_DIRECTORY "${DIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${result}):\n${errors}")
endif()
string(JSON count LENGTH "${listing}" tests)
set(suites 0)
set(unlimited)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${listing}" tests ${i} name)
  string(JSON command ERROR_VARIABLE no_command GET "${listing}" tests ${i} command)
  if(no_command OR NOT command MATCHES "--gtest_filter=")
    continue()
  endif()
  math(EXPR suites "${suites} + 1")
  set(limit)
  string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${i} properties)
  if(NOT none AND properties GREATER 0)
    math(EXPR last_property "${properties} - 1")
    foreach(p RANGE ${last_property})
      string(JSON property GET "${listing}" tests ${i} properties ${p} name)
      if(property STREQUAL "TIMEOUT")
        string(JSON limit GET "${listing}" tests ${i} properties ${p} value)
      endif()
    endforeach()
  endif()
  if(limit STREQUAL "" OR NOT limit EQUAL LIMIT)
    list(APPEND unlimited "${name} (${limit})")
  endif()
endforeach()
if(suites EQUAL 0)
  message(FATAL_ERROR "no unit suite found in ${DIR}")
endif()
if(unlimited)
  list(JOIN unlimited ", " shown)
  message(FATAL_ERROR "unit suites without a time limit of ${LIMIT} s: ${shown}")
endif()
message(STATUS "${suites} unit suites, each limited to ${LIMIT} s")
