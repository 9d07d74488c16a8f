/*
 * Declares payloads that address test-script runs, either one run by its UUID or many runs
 * narrowed by an optional test-script UUID.
 */
#pragma once
// Payloads of the commands on stored test-script runs, their output and results.

#include <optional>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::test_script_runs {

// `uuid` names the test-script run.
struct GetTestScriptRunStdout {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(GetTestScriptRunStdout, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct GetTestScriptRunResults {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(GetTestScriptRunResults, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

// Names the run under the key testScriptRunUuid, while the Stdout and Results records above use
// uuid for the same kind of value; keep each key as it stands.
struct GetTestScriptRun {
  Uuid request_uuid;
  Uuid test_script_run_uuid;
  VELTO_RECORD(GetTestScriptRun, (request_uuid, "requestUuid"), (test_script_run_uuid, "testScriptRunUuid"))
};

struct RemoveTestScriptRun {
  Uuid request_uuid;
  Uuid test_script_run_uuid;
  VELTO_RECORD(RemoveTestScriptRun, (request_uuid, "requestUuid"), (test_script_run_uuid, "testScriptRunUuid"))
};

// No filter means the runs of every test script.
struct GetAllTestScriptRuns {
  Uuid request_uuid;
  // An empty optional means no filter; a set UUID limits the request to the runs of that one
  // script.
  std::optional<Uuid> filter_by_test_script_uuid;
  VELTO_RECORD(GetAllTestScriptRuns, (request_uuid, "requestUuid"),
               (filter_by_test_script_uuid, "filterByTestScriptUuid"))
};

// Same fields as GetAllTestScriptRuns; only the record name differs.
struct GetAllTestScriptRunsData {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_test_script_uuid;
  VELTO_RECORD(GetAllTestScriptRunsData, (request_uuid, "requestUuid"),
               (filter_by_test_script_uuid, "filterByTestScriptUuid"))
};

// Takes the same optional filter as GetAllTestScriptRuns; an empty one puts no limit on the runs
// addressed.
struct RemoveAllTestScriptRuns {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_test_script_uuid;
  VELTO_RECORD(RemoveAllTestScriptRuns, (request_uuid, "requestUuid"),
               (filter_by_test_script_uuid, "filterByTestScriptUuid"))
};

}  // namespace velto_types::commands::test_script_runs
