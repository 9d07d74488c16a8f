#pragma once
// Payloads of the commands on stored test-case runs, addressed by the test case.

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::test_case_runs {

struct GetTestCaseRun {
  Uuid request_uuid;
  Uuid test_case_uuid;
  VELTO_RECORD(GetTestCaseRun, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"))
};

// Carried by two commands: the removal of one run and of all runs.
struct RemoveTestCaseRun {
  Uuid request_uuid;
  Uuid test_case_uuid;
  VELTO_RECORD(RemoveTestCaseRun, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"))
};

struct GetAllTestCaseRuns {
  Uuid request_uuid;
  Uuid test_case_uuid;
  VELTO_RECORD(GetAllTestCaseRuns, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"))
};

}  // namespace velto_types::commands::test_case_runs
