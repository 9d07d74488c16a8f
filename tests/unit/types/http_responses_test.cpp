// Reply bodies: read from the device's bytes and printed as the command line
// prints them (pretty JSON), and the debug texts of `HTTPResponse`.

#include "velto_types/http_responses.hpp"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace http_responses_test {

using namespace velto_types;
namespace rsp = velto_types::http_responses;

namespace {

const std::string A = "00000000-0000-4000-8000-00000000000a";
const std::string B = "00000000-0000-4000-8000-00000000000b";

// The pretty text of the body read as `T`, or "error: " and the message.
template <class T>
std::string printed(std::string_view body) {
  // read_body yields either the reply or an error. On failure the error text, including its line
  // and column, becomes the result, so each case needs only one string comparison whether it
  // expects success or failure.
  auto read = rsp::read_body<T>(body);
  if (!read) return "error: " + read.error().to_string();
  // The reply is wrapped in HTTPResponse before printing. The expected texts show that the wrapper
  // prints as the bare body object, with no variant name around it.
  return json::to_string_pretty(rsp::HTTPResponse(*read));
}

// One check: `read` turns `body` into text, and `expected` must match that text exactly, whether
// it is pretty JSON or an "error: " line.
struct Case {
  std::string body;
  std::function<std::string(std::string_view)> read;
  std::string expected;
};

void run(const std::vector<Case>& cases) {
  // The body is streamed into the failure message, so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.body), c.expected) << c.body;
}

// Compact JSON for one test-script run with the given uuid and start time. finishTime is left out,
// so the printed form must show it as null.
std::string run_record(const std::string& uuid, const std::string& start) {
  return R"({"uuid":")" + uuid + R"(","startRequestUuid":")" + A + R"(","testScriptUuid":")" + B +
         R"(","testScriptSha256":"s","testScriptVersion":"1.0","testScriptModificationCount":0,"startTime":")" + start +
         R"(","result":"pass","wasRunAsTestCaseScript":false})";
}

// Pretty text of one run as a map entry: the key is indented four spaces and the fields six.
// finishTime sits between startTime and result. There is no trailing comma or newline, so the
// caller joins the entries.
std::string run_printed(const std::string& key, const std::string& uuid, const std::string& start) {
  return "    \"" + key + "\": {\n      \"uuid\": \"" + uuid + "\",\n      \"startRequestUuid\": \"" + A +
         "\",\n      \"testScriptUuid\": \"" + B +
         "\",\n      \"testScriptSha256\": \"s\",\n      \"testScriptVersion\": \"1.0\",\n"
         "      \"testScriptModificationCount\": 0,\n      \"startTime\": \"" +
         start +
         "\",\n      \"finishTime\": null,\n      \"result\": \"pass\",\n      \"wasRunAsTestCaseScript\": false\n"
         "    }";
}

}  // namespace

// An array is read as a sequence of zero elements, so any first element is "trailing characters"
// at column 2. Inside an object, the contents are never examined, even a repeated key. "{} []"
// fails at column 4, where the second value begins.
TEST(ReplyBodies, EmptyResponseTakesAnyObjectAndOnlyTheEmptyArray) {
  const auto read = printed<rsp::EmptyResponse>;
  run({
      {"{}", read, "{}"},
      {R"({"a":[[{"b":{"c":[1,2,{"d":null}]}}]],"a":"again"})", read, "{}"},
      {"[]", read, "{}"},
      {"[ \n\t]", read, "{}"},
      {"[1]", read, "error: trailing characters at line 1 column 2"},
      {"[[]]", read, "error: trailing characters at line 1 column 2"},
      {"[,]", read, "error: trailing comma at line 1 column 3"},
      {"null", read, "error: invalid type: null, expected struct EmptyResponse at line 1 column 4"},
      {"\"\"", read, "error: invalid type: string \"\", expected struct EmptyResponse at line 1 column 2"},
      {R"({"a":})", read, "error: expected value at line 1 column 6"},
      {"{} []", read, "error: trailing characters at line 1 column 4"},
  });
}

TEST(ReplyBodies, UuidSetsAreOrderedAndDeduplicated) {
  // Two entries, A then B, even though the inputs give B first and repeat B in another spelling.
  const std::string expected = "{\n  \"testScriptRunsUuids\": [\n    \"" + A + "\",\n    \"" + B + "\"\n  ]\n}";
  // The first body repeats B as 32 upper-case digits. The second uses the array form with a
  // urn:uuid: prefix on A. One bad entry "x" fails the whole read, with its position at column 71.
  // requestList drops the repeated A. RequestResponse prints without its "message" key.
  // SystemInfoResponse is read by position from an array.
  run({
      {R"({"testScriptRunsUuids":[")" + B + R"(",")" + A + R"(","0000000000004000800000000000000B"]})",
       printed<rsp::TestScriptRunsResponse>, expected},
      {R"([[")" + B + R"(","urn:uuid:)" + A + R"("]])", printed<rsp::TestScriptRunsResponse>, expected},
      {R"({"testSuiteUuids":[]})", printed<rsp::TestSuiteListResponse>, "{\n  \"testSuiteUuids\": []\n}"},
      {R"({"binaryImageProgramsUuids":[")" + A + R"(","x"]})", printed<rsp::BinaryImageProgramsResponse>,
       "error: UUID parsing failed: invalid length: expected length 32 for simple format, found 1 at line 1 "
       "column 71"},
      {R"({"requestList":[")" + A + R"(",")" + A + R"("]})", printed<rsp::GetRequestsResponse>,
       "{\n  \"requestList\": [\n    \"" + A + "\"\n  ]\n}"},
      {R"({"requestUuid":")" + A + R"(","message":"queued"})", printed<rsp::RequestResponse>,
       "{\n  \"requestUuid\": \"" + A + "\"\n}"},
      {R"({"state":true})", printed<rsp::BitResponse>, "{\n  \"state\": true\n}"},
      {"{}", printed<rsp::BitResponse>, "error: missing field `state` at line 1 column 1"},
      {R"(["2.1","b9","2024-05-01 10:00","SN-7"])", printed<rsp::SystemInfoResponse>,
       "{\n  \"version\": \"2.1\",\n  \"buildVersion\": \"b9\",\n  \"lastCommitTime\": \"2024-05-01 10:00\",\n"
       "  \"serialNumber\": \"SN-7\"\n}"},
  });
}

TEST(ReplyBodies, RunMapsKeyedByUuidInAnySpelling) {
  const std::string C = "00000000-0000-4000-8000-00000000000c";
  // Keys out of order; A twice, in upper case and as 32 digits: the later wins.
  // Date-times print in UTC with their own fraction digits.
  const std::string body = R"({"testScriptRuns":{")" + C + R"(":)" + run_record(C, "2024-05-01T12:00:00+02:00") +
                           R"(,"00000000-0000-4000-8000-00000000000A":)" + run_record(B, "2024-05-01T10:00:00.5Z") +
                           R"(,"0000000000004000800000000000000a":)" + run_record(A, "2024-05-01T10:00:00.000Z") + "}}";
  // Keys print ascending, A before C. The 32-digit A entry comes last, and its record carries uuid
  // A, so the printed uuid A shows that it replaced the earlier record, whose uuid was B. C's
  // start 12:00:00+02:00 prints as 10:00:00Z, and A's .000 fraction disappears. A null map fails
  // at column 22.
  run({
      {body, printed<rsp::TestScriptRunsDataResponse>,
       "{\n  \"testScriptRuns\": {\n" + run_printed(A, A, "2024-05-01T10:00:00Z") + ",\n" +
           run_printed(C, C, "2024-05-01T10:00:00Z") + "\n  }\n}"},
      {R"({"testScriptRuns":{}})", printed<rsp::TestScriptRunsDataResponse>, "{\n  \"testScriptRuns\": {}\n}"},
      {R"({"testSuiteRuns":{}})", printed<rsp::TestSuiteRunsDataResponse>, "{\n  \"testSuiteRuns\": {}\n}"},
      {R"({"testScriptRuns":null})", printed<rsp::TestScriptRunsDataResponse>,
       "error: invalid type: null, expected a map at line 1 column 22"},
  });
}

TEST(ReplyBodies, TestSuitesLeaveOutWhatIsAbsent) {
  // The empty case object prints only schemaVersion as null, and a null retries key is left out
  // entirely. testScript gains uuid null beside its label. In the specification, tags lose the
  // duplicate "b", are sorted, and move after deployment. An empty deployment prints its three
  // fields as null.
  run({
      {R"({"testCases":[{},{"testScript":{"label":"t.py"},"shouldSkip":false,"retries":null}]})",
       printed<rsp::TestCaseDataListResponse>,
       "{\n  \"testCases\": [\n    {\n      \"schemaVersion\": null\n    },\n    {\n      \"schemaVersion\": null,\n"
       "      \"testScript\": {\n        \"uuid\": null,\n        \"label\": \"t.py\"\n      },\n"
       "      \"shouldSkip\": false\n    }\n  ]\n}"},
      {R"({"specification":{"s":{"schemaVersion":"1.0","tags":["b","a","b"],"deployment":{}}}})",
       printed<rsp::TestSuiteGetSpecificationResponse>,
       "{\n  \"specification\": {\n    \"s\": {\n      \"schemaVersion\": \"1.0\",\n      \"deployment\": {\n"
       "        \"deployerType\": null,\n        \"deployerConfig\": null,\n        \"dutConfig\": null\n      },\n"
       "      \"tags\": [\n        \"a\",\n        \"b\"\n      ]\n    }\n  }\n}"},
  });

  // This record is built in code rather than read. creation_time takes free text, which is printed
  // verbatim, and only the three fields set here appear under readOnly.
  rsp::TestSuiteMetadataResponse metadata;
  metadata.read_only.uuid = *Uuid::parse(A);
  metadata.read_only.add_request_uuid = *Uuid::parse(B);
  metadata.read_only.creation_time = "yesterday";
  EXPECT_EQ(json::to_string_pretty(rsp::HTTPResponse(metadata)),
            "{\n  \"readOnly\": {\n    \"uuid\": \"" + A + "\",\n    \"addRequestUuid\": \"" + B +
                "\",\n    \"creationTime\": \"yesterday\"\n  }\n}");
}

TEST(ReplyBodies, DebugTexts) {
  EXPECT_EQ(to_debug(rsp::HTTPResponse(rsp::SystemStateResponse{enums::SystemState::Idle})),
            "SystemStateResponse(SystemStateResponse { system_state: Idle })");
  EXPECT_EQ(to_debug(rsp::HTTPResponse(rsp::EmptyResponse{})), "EmptyResponse(EmptyResponse)");
  // in_place_index<5> picks the sixth alternative of the HTTPResponse variant, whose debug name is
  // OpenApiResponse. The string is shown quoted, with its inner quotes escaped.
  EXPECT_EQ(to_debug(rsp::HTTPResponse(std::in_place_index<5>, std::string("openapi: \"3\""))),
            R"(OpenApiResponse("openapi: \"3\""))");
  // The token's value must not appear in the debug text, while the debug text must still start
  // with the type and field name; rfind at position 0 is a starts-with test.
  const std::string token_debug = to_debug(rsp::HTTPResponse(rsp::AddTokenResponse{"tok-secret"}));
  EXPECT_EQ(token_debug.find("tok-secret"), std::string::npos) << token_debug;
  EXPECT_EQ(token_debug.rfind("AddTokenResponse(AddTokenResponse { token: ", 0), 0u) << token_debug;
}

}  // namespace http_responses_test
