// Run records: programming runs, test-script runs and test-suite runs, read as
// maps keyed by UUID and printed again.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/round_trip.hpp"
#include "velto_types/http_responses.hpp"
#include "velto_types/types_records.hpp"

namespace runs_test {

using namespace velto_types;

namespace {

using velto_test::round_trip;
using Case = velto_test::RoundTripCase;

// The A spelling the map test expects back as its first key.
constexpr std::string_view kA = "00000000-0000-4000-8000-00000000000a";

}  // namespace

TEST(Runs, BinaryImagePrograms) {
  // The result may be given as an object such as {"success":null}, and it prints as the plain
  // string. A +00:00 offset prints as Z, and 06.5Z prints as 06.500Z. The array form needs seven
  // elements. totalOutputSize rejects -1 and 1e3, which is read as 1000.0. An unknown result lists
  // the eight accepted names.
  const Case cases[] = {
      {R"({"uuid":"00000000-0000-4000-8000-000000000001","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("binaryImageUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05+00:00",)"
       R"("result":{"success":null}})",
       R"({"uuid":"00000000-0000-4000-8000-000000000001","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("binaryImageUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05Z",)"
       R"("finishTime":null,"result":"success","totalOutputSize":null})"},
      {R"(["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002",)"
       R"("00000000-0000-4000-8000-000000000003","2024-01-02T03:04:05Z","2024-01-02T03:04:06.5Z","abort",7])",
       R"({"uuid":"00000000-0000-4000-8000-000000000001","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("binaryImageUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05Z",)"
       R"("finishTime":"2024-01-02T03:04:06.500Z","result":"abort","totalOutputSize":7})"},
      {R"({"uuid":"00000000-0000-4000-8000-000000000001","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("startTime":"2024-01-02T03:04:05Z","result":"success"})",
       "error: missing field `binaryImageUuid` at line 1 column 158"},
      {R"(["00000000-0000-4000-8000-000000000001"])",
       "error: invalid length 1, expected struct BinaryImageProgram with 7 elements at line 1 column 40"},
      {R"({"totalOutputSize":-1})", "error: invalid value: integer `-1`, expected usize at line 1 column 21"},
      {R"({"totalOutputSize":1e3})",
       "error: invalid type: floating point `1000.0`, expected usize at line 1 column 22"},
      {R"({"result":"done"})",
       "error: unknown variant `done`, expected one of `unfinished`, `success`, `failInvalidConfiguration`, "
       "`failInvalidChecksum`, `failDutCommunication`, `failUnknown`, `abort`, `errorUnknown` at line 1 column 16"},
      {"true", "error: invalid type: boolean `true`, expected struct BinaryImageProgram at line 1 column 4"},
  };
  for (const Case& c : cases) {
    // Each case is read as one programming run and printed again.
    EXPECT_EQ(round_trip<types::BinaryImageProgram>(c.input), c.expected) << c.input;
  }
}

TEST(Runs, TestScriptRuns) {
  // Ten elements, with modificationCount at the largest u32.
  const std::string_view full =
      R"(["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002",)"
      R"("00000000-0000-4000-8000-000000000003","sha","1.2",4294967295,"2024-01-02T03:04:05Z",null,"pass",true])";
  // The same without the final wasRunAsTestCaseScript, to show that the array form requires all
  // ten elements.
  const std::string_view nine =
      R"(["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002",)"
      R"("00000000-0000-4000-8000-000000000003","sha","1.2",3,"2024-01-02T03:04:05Z",null,"pass"])";
  EXPECT_EQ(
      round_trip<types::TestScriptRun>(full),
      R"({"uuid":"00000000-0000-4000-8000-000000000001","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
      R"("testScriptUuid":"00000000-0000-4000-8000-000000000003","testScriptSha256":"sha",)"
      R"("testScriptVersion":"1.2","testScriptModificationCount":4294967295,"startTime":"2024-01-02T03:04:05Z",)"
      R"("finishTime":null,"result":"pass","wasRunAsTestCaseScript":true})");
  EXPECT_EQ(round_trip<types::TestScriptRun>(nine),
            "error: invalid length 9, expected struct TestScriptRun with 10 elements at line 1 column 167");
  // An object holding only an over-range count fails on that value first, before any missing field
  // is reported.
  EXPECT_EQ(json::from_slice<types::TestScriptRun>(R"({"testScriptModificationCount":4294967296})").error().message(),
            "invalid value: integer `4294967296`, expected u32");
}

TEST(Runs, TestSuiteRunsAndTheirCaseRuns) {
  // base leaves the object open and omits note and testCaseRuns. Each case appends the rest.
  const std::string_view base =
      R"({"uuid":"00000000-0000-4000-8000-000000000001","testSuiteUuid":"00000000-0000-4000-8000-000000000002",)"
      R"("startRequestUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05Z",)"
      R"("summary":"s","result":"fail")";
  // Printing adds abortRequestUuid and finishTime as null and moves note before summary. A case
  // run accepts an unknown key with nested content. The array form holds nine values in printed
  // order. Missing keys are reported at the closing brace. An empty inner array fails as length 0,
  // and an object where a list belongs fails as a map.
  const Case cases[] = {
      {R"(,"note":"","testCaseRuns":[]})",
       R"({"uuid":"00000000-0000-4000-8000-000000000001","testSuiteUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("startRequestUuid":"00000000-0000-4000-8000-000000000003","abortRequestUuid":null,)"
       R"("startTime":"2024-01-02T03:04:05Z","finishTime":null,"note":"","summary":"s","result":"fail",)"
       R"("testCaseRuns":[]})"},
      // A case run with only its required keys, then one in the array form.
      {R"(,"note":"n","testCaseRuns":[{"testCaseUuid":"00000000-0000-4000-8000-000000000004",)"
       R"("startTime":"2024-01-02T03:04:05Z","result":"pass","unknown":{"deep":[[{}]]}},)"
       R"(["00000000-0000-4000-8000-000000000005",null,null,null,"2024-01-02T03:04:05Z",null,"success",)"
       R"("failAssertion","timeout"]]})",
       R"({"uuid":"00000000-0000-4000-8000-000000000001","testSuiteUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("startRequestUuid":"00000000-0000-4000-8000-000000000003","abortRequestUuid":null,)"
       R"("startTime":"2024-01-02T03:04:05Z","finishTime":null,"note":"n","summary":"s","result":"fail",)"
       R"("testCaseRuns":[{"testCaseUuid":"00000000-0000-4000-8000-000000000004","setupScriptRunUuid":null,)"
       R"("testScriptRunUuid":null,"binaryImageProgramUuid":null,"startTime":"2024-01-02T03:04:05Z",)"
       R"("finishTime":null,"binaryImageProgramResult":null,"testScriptRunResult":null,"result":"pass"},)"
       R"({"testCaseUuid":"00000000-0000-4000-8000-000000000005","setupScriptRunUuid":null,)"
       R"("testScriptRunUuid":null,"binaryImageProgramUuid":null,"startTime":"2024-01-02T03:04:05Z",)"
       R"("finishTime":null,"binaryImageProgramResult":"success","testScriptRunResult":"failAssertion",)"
       R"("result":"timeout"}]})"},
      {R"(,"testCaseRuns":[]})", "error: missing field `note` at line 1 column 242"},
      {R"(,"note":""})", "error: missing field `testCaseRuns` at line 1 column 234"},
      {R"(,"note":"","testCaseRuns":{}})", "error: invalid type: map, expected a sequence at line 1 column 251"},
      {R"(,"note":"","testCaseRuns":[[]]})",
       "error: invalid length 0, expected struct TestCaseRun with 9 elements at line 1 column 253"},
  };
  for (const Case& c : cases) {
    const std::string input = std::string(base) + std::string(c.input);
    // Each case joins base and its tail into one record before reading.
    EXPECT_EQ(round_trip<types::TestSuiteRun>(input), c.expected) << c.input;
  }
}

TEST(Runs, MapsKeyedByUuidInAnySpelling) {
  // run_a carries uuid ...ff and run_b ...ee. These differ from the map keys, so a key and the
  // record's own uuid can be told apart.
  const std::string_view run_a =
      R"({"uuid":"00000000-0000-4000-8000-0000000000ff","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
      R"("binaryImageUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05Z",)"
      R"("result":"success"})";
  const std::string_view run_b =
      R"({"uuid":"00000000-0000-4000-8000-0000000000ee","startRequestUuid":"00000000-0000-4000-8000-000000000002",)"
      R"("binaryImageUuid":"00000000-0000-4000-8000-000000000003","startTime":"2024-01-02T03:04:05Z",)"
      R"("result":"abort"})";
  // Descending keys, the second key repeated in upper case and 32-digit form.
  const std::string body = R"({"binaryImagePrograms":{"00000000-0000-4000-8000-00000000000b":)" + std::string(run_a) +
                           R"(,"00000000-0000-4000-8000-00000000000A":)" + std::string(run_a) +
                           R"(,"0000000000004000800000000000000a":)" + std::string(run_b) + "}}";
  // Three entries go in. The upper-case and 32-digit spellings name the same key, so two remain.
  auto read = http_responses::read_body<http_responses::BinaryImageProgramsDataResponse>(body);
  ASSERT_TRUE(read) << read.error().to_string();
  const auto& runs = read->binary_image_programs;
  ASSERT_EQ(runs.size(), 2u);
  // A sorts before B, so the first key is A, printed lower-cased and hyphenated.
  EXPECT_EQ(runs.begin()->first.to_string(), kA);
  // The later entry wins, and the key stays apart from the record's own uuid.
  EXPECT_EQ(runs.begin()->second.uuid.to_string(), "00000000-0000-4000-8000-0000000000ee");
  // The pretty form lists A before B and prints the absent finishTime and totalOutputSize as null.
  EXPECT_EQ(json::to_string_pretty(http_responses::HTTPResponse(*read)), R"({
  "binaryImagePrograms": {
    "00000000-0000-4000-8000-00000000000a": {
      "uuid": "00000000-0000-4000-8000-0000000000ee",
      "startRequestUuid": "00000000-0000-4000-8000-000000000002",
      "binaryImageUuid": "00000000-0000-4000-8000-000000000003",
      "startTime": "2024-01-02T03:04:05Z",
      "finishTime": null,
      "result": "abort",
      "totalOutputSize": null
    },
    "00000000-0000-4000-8000-00000000000b": {
      "uuid": "00000000-0000-4000-8000-0000000000ff",
      "startRequestUuid": "00000000-0000-4000-8000-000000000002",
      "binaryImageUuid": "00000000-0000-4000-8000-000000000003",
      "startTime": "2024-01-02T03:04:05Z",
      "finishTime": null,
      "result": "success",
      "totalOutputSize": null
    }
  }
})");

  // One bad record fails the whole body.
  const std::string bad = R"({"binaryImagePrograms":{"00000000-0000-4000-8000-00000000000b":)" + std::string(run_a) +
                          R"(,"00000000-0000-4000-8000-00000000000c":{}}})";
  // The read gives no partial map: the error of the inner record, here its missing uuid, becomes
  // the error of the whole body.
  EXPECT_EQ(http_responses::read_body<http_responses::BinaryImageProgramsDataResponse>(bad).error().message(),
            "missing field `uuid`");
}

TEST(Runs, DebugText) {
  types::TestCaseRun run;
  run.result = enums::RunResult::Timeout;
  // The second argument counts nanoseconds: 5,000,000 shows as .005 seconds after the epoch in the
  // debug text.
  run.start_time = DateTime(0, 5'000'000);
  run.test_script_run_result = enums::TestScriptRunResult::PassStopped;
  // Unset optional fields print as None, and the set script result prints as Some(PassStopped).
  EXPECT_EQ(to_debug(run),
            "TestCaseRun { test_case_uuid: 00000000-0000-0000-0000-000000000000, setup_script_run_uuid: None, "
            "test_script_run_uuid: None, binary_image_program_uuid: None, start_time: 1970-01-01T00:00:00.005Z, "
            "finish_time: None, binary_image_program_result: None, test_script_run_result: Some(PassStopped), "
            "result: Timeout }");
  types::TestSuiteRun suite;
  suite.test_case_runs.push_back(run);
  // Nested runs appear in the suite's debug text inside square brackets, each in its own debug
  // form.
  EXPECT_NE(to_debug(suite).find("test_case_runs: [TestCaseRun { test_case_uuid: "), std::string::npos);
}

}  // namespace runs_test
