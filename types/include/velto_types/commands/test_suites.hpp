/*
 * Declares the payloads of the test-suite commands, most naming the suite by test_suite_uuid next
 * to request_uuid. Specification texts travel as specification_file strings and tags as plain
 * strings, while an optional filter_by_tag narrows the bulk listing and removal requests. Only
 * StartTestSuiteRun and AddTestSuiteFromBundle expose get_request_uuid, the records whose
 * completion is tied back to the request.
 */
#pragma once
// Payloads of the commands on test suites: their test cases and order, tags,
// runs, and adding, replacing, copying, listing and removing suites.

#include <optional>
#include <string>
#include <vector>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::test_suites {

// The order the suite's test cases are to take; kept as given, repeats included.
struct SetTestCasesOrder {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::vector<Uuid> test_case_uuids;
  VELTO_RECORD(SetTestCasesOrder, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"),
               (test_case_uuids, "testCaseUuids"))
};

// Carries one specification_file for the whole batch, not one per test case.
struct AddTestCases {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::string specification_file;
  VELTO_RECORD(AddTestCases, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"),
               (specification_file, "specificationFile"))
};

// These three name the suite before the request, on the wire and in the array form.
struct GetAllTestCases {
  Uuid test_suite_uuid;
  Uuid request_uuid;
  VELTO_RECORD(GetAllTestCases, (test_suite_uuid, "testSuiteUuid"), (request_uuid, "requestUuid"))
};

struct GetAllTestCasesData {
  Uuid test_suite_uuid;
  Uuid request_uuid;
  VELTO_RECORD(GetAllTestCasesData, (test_suite_uuid, "testSuiteUuid"), (request_uuid, "requestUuid"))
};

struct RemoveAllTestCases {
  Uuid test_suite_uuid;
  Uuid request_uuid;
  VELTO_RECORD(RemoveAllTestCases, (test_suite_uuid, "testSuiteUuid"), (request_uuid, "requestUuid"))
};

// Field for field the same as AddTestSuiteTag; the record name alone picks removal or addition.
struct RemoveTestSuiteTag {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::string tag;
  VELTO_RECORD(RemoveTestSuiteTag, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"), (tag, "tag"))
};

struct AddTestSuiteTag {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::string tag;
  VELTO_RECORD(AddTestSuiteTag, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"), (tag, "tag"))
};

// Carries no tag field, unlike the single-tag records above.
struct RemoveAllTestSuiteTags {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  VELTO_RECORD(RemoveAllTestSuiteTags, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"))
};

struct StartTestSuiteRun {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  // A plain string, not optional, so a missing note and an empty one cannot be told apart in the
  // record.
  std::string note;

  // Exposes request_uuid so the completion of the suite run can be matched to this request.
  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(StartTestSuiteRun, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"), (note, "note"))
};

struct GetTestSuite {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  VELTO_RECORD(GetTestSuite, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"))
};

struct SetTestSuite {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::string specification_file;
  VELTO_RECORD(SetTestSuite, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"),
               (specification_file, "specificationFile"))
};

// Same fields and keys as SetTestSuite; only the record name differs.
struct ModifyTestSuite {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  std::string specification_file;
  VELTO_RECORD(ModifyTestSuite, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"),
               (specification_file, "specificationFile"))
};

struct RemoveTestSuite {
  Uuid request_uuid;
  Uuid test_suite_uuid;
  // Defaults to false when the record is built in code; RemoveTestSuites carries the same flag.
  bool keep_linked = false;
  VELTO_RECORD(RemoveTestSuite, (request_uuid, "requestUuid"), (test_suite_uuid, "testSuiteUuid"),
               (keep_linked, "keepLinked"))
};

// `filename` names the uploaded bundle.
struct AddTestSuiteFromBundle {
  Uuid request_uuid;
  std::string filename;

  // Like StartTestSuiteRun, offers the request UUID for matching the command's completion.
  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(AddTestSuiteFromBundle, (request_uuid, "requestUuid"), (filename, "filename"))
};

struct CopyTestSuite {
  Uuid request_uuid;
  // Both ends are explicit UUIDs; swapping the two fields reverses the direction of the copy.
  Uuid from_test_suite_uuid;
  Uuid to_test_suite_uuid;
  VELTO_RECORD(CopyTestSuite, (request_uuid, "requestUuid"), (from_test_suite_uuid, "fromTestSuiteUuid"),
               (to_test_suite_uuid, "toTestSuiteUuid"))
};

struct GetAllTestSuites {
  Uuid request_uuid;
  // An optional with no value is distinct from one holding an empty tag text.
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetAllTestSuites, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

struct GetAllTestSuitesData {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetAllTestSuitesData, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

// Unlike SetTestSuite it names no suite UUID, only the specification.
struct AddTestSuite {
  Uuid request_uuid;
  std::string specification_file;
  VELTO_RECORD(AddTestSuite, (request_uuid, "requestUuid"), (specification_file, "specificationFile"))
};

struct RemoveTestSuites {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  // Joins the tag filter of GetAllTestSuites with the keep_linked flag of RemoveTestSuite, and
  // defaults to false the same way.
  bool keep_linked = false;
  VELTO_RECORD(RemoveTestSuites, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"),
               (keep_linked, "keepLinked"))
};

}  // namespace velto_types::commands::test_suites
