/*
 * Declares payloads for test-suite runs: single runs named by test_suite_run_uuid, and bulk
 * requests narrowed by an optional suite UUID.
 */
#pragma once
// Payloads of the commands on stored test-suite runs.

#include <optional>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::test_suite_runs {

struct GetTestSuiteRun {
  Uuid request_uuid;
  Uuid test_suite_run_uuid;
  VELTO_RECORD(GetTestSuiteRun, (request_uuid, "requestUuid"), (test_suite_run_uuid, "testSuiteRunUuid"))
};

// Same shape as GetTestSuiteRun; the record name alone selects the removal.
struct RemoveTestSuiteRun {
  Uuid request_uuid;
  Uuid test_suite_run_uuid;
  VELTO_RECORD(RemoveTestSuiteRun, (request_uuid, "requestUuid"), (test_suite_run_uuid, "testSuiteRunUuid"))
};

// No filter means the runs of every suite.
struct GetAllTestSuiteRuns {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_test_suite_uuid;
  VELTO_RECORD(GetAllTestSuiteRuns, (request_uuid, "requestUuid"), (filter_by_test_suite_uuid, "filterByTestSuiteUuid"))
};

// Shares its fields with GetAllTestSuiteRuns; an empty filter_by_test_suite_uuid again covers
// every suite.
struct GetAllTestSuiteRunsData {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_test_suite_uuid;
  VELTO_RECORD(GetAllTestSuiteRunsData, (request_uuid, "requestUuid"),
               (filter_by_test_suite_uuid, "filterByTestSuiteUuid"))
};

// Takes the same optional suite filter as GetAllTestSuiteRuns.
struct RemoveAllTestSuiteRuns {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_test_suite_uuid;
  VELTO_RECORD(RemoveAllTestSuiteRuns, (request_uuid, "requestUuid"),
               (filter_by_test_suite_uuid, "filterByTestSuiteUuid"))
};

}  // namespace velto_types::commands::test_suite_runs
