/*
 * Checks how a reply body is decoded into each typed response record, and the positioned message
 * given when it is not. `read_as` turns one body into either the record's debug text or the single
 * decode cause, and `run_cases` compares that against each expected string under a trace of the
 * body. The tables cover whitespace and trailing text, object and array forms, missing, duplicate
 * and case-differing keys, wrong value types, UUID conversion, and the nesting limit that also
 * applies inside skipped members. The last test shows a decode failure turned into the client
 * error as an Http variant carrying the same message.
 */
#include "reply_readers.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <velto_client/api_responses.hpp>
#include <velto_client/error.hpp>

namespace reply_readers_test {

namespace {

namespace rsp = velto_types::http_responses;
namespace api = velto_client::api_responses;
using velto_client::error::VeltoClientError;
using velto_client::reply_readers::read_json_body;
using velto_types::to_debug;
using velto_types::Uuid;

constexpr std::string_view kUuid = "0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d";

// Gives `depth` opening brackets, then as many closing ones; depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A body read as `T`: the record's debug text, or the reader's positioned
// message when the body does not decode.
template <class T>
std::string read_as(std::string_view body) {
  // Success gives the record's debug text; a failure must be a Decode error with exactly one
  // cause, which is returned so the table can compare the message.
  auto record = read_json_body<T>(body);
  if (record) return to_debug(*record);
  const velto_client::http_error::HttpError& failure = record.error();
  EXPECT_EQ(failure.kind, velto_client::http_error::ErrorKind::Decode);
  EXPECT_EQ(failure.causes.size(), 1u);
  // An empty cause list yields an empty string, so that case fails the table comparison instead of
  // reading past the end.
  return failure.causes.empty() ? std::string() : failure.causes.back();
}

struct BodyCase {
  std::string body;
  std::function<std::string(std::string_view)> read;
  std::string expected;
};

void run_cases(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    // Deep nesting bodies are cut to 200 characters in the trace so a failure stays readable.
    SCOPED_TRACE(c.body.size() > 200 ? c.body.substr(0, 200) + "..." : c.body);
    EXPECT_EQ(c.read(c.body), c.expected);
  }
}

// The body is 16 characters of key prefix, the 36-character UUID, and `"}`: 54 in all, so text
// appended right after it sits at column 55.
const std::string request_object = std::string(R"({"requestUuid":")") + std::string(kUuid) + R"("})";
const std::string request_record = "RequestResponse { request_uuid: " + std::string(kUuid) + " }";

TEST(ClientReplyBodies, RequestResponse) {
  const auto read = read_as<rsp::RequestResponse>;
  // 16 + 36 + 6 gives a 58-character prefix, so the first nested bracket is at column 59 and the
  // 127th at column 185.
  const std::string extra_prefix = std::string(R"({"requestUuid":")") + std::string(kUuid) + R"(","x":)";
  // Whitespace around the value is allowed, anything else after it is not, and a one-element array
  // is accepted in place of the object, its member taken by position.
  run_cases({
      {request_object, read, request_record},
      {request_object + "\n   ", read, request_record},
      {" \t\r\n" + request_object, read, request_record},
      {request_object + "x", read, "trailing characters at line 1 column 55"},
      {request_object + "\nx", read, "trailing characters at line 2 column 1"},
      {"[\"" + std::string(kUuid) + "\"]", read, request_record},
      {"{}", read, "missing field `requestUuid` at line 1 column 1"},
      {"{\n}", read, "missing field `requestUuid` at line 2 column 0"},
      {"", read, "EOF while parsing a value at line 1 column 0"},
      {"  \n ", read, "EOF while parsing a value at line 2 column 1"},
      {"[]", read, "invalid length 0, expected struct RequestResponse with 1 element at line 1 column 2"},
      {"[\"" + std::string(kUuid) + "\",\"" + std::string(kUuid) + "\"]", read,
       "trailing characters at line 1 column 41"},
      {"[\"" + std::string(kUuid) + "\",]", read, "trailing comma at line 1 column 41"},
      // Keys compare case-sensitively: this one is skipped as unknown.
      {R"({"RequestUuid":")" + std::string(kUuid) + R"("})", read, "missing field `requestUuid` at line 1 column 53"},
      {R"({"requestUuid":")" + std::string(kUuid) + R"(","requestUuid":")" + std::string(kUuid) + R"("})", read,
       "duplicate field `requestUuid` at line 1 column 67"},
      {R"({"requestUuid":null})", read, "invalid type: null, expected a UUID string at line 1 column 19"},
      // A UUID text that does not convert: the converter's reason, placed just
      // behind the string.
      {R"({"requestUuid":"0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5x"})", read,
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `x` at 36 at line 1 column 53"},
      {"null", read, "invalid type: null, expected struct RequestResponse at line 1 column 4"},
      {"\"text\"", read, "invalid type: string \"text\", expected struct RequestResponse at line 1 column 6"},
      {R"({"requestUuid":")" + std::string(kUuid) + "\"", read, "EOF while parsing an object at line 1 column 53"},
      {R"({"requestUuid":)", read, "EOF while parsing a value at line 1 column 15"},
      {R"({"requestUuid" ")", read, "expected `:` at line 1 column 16"},
      {R"({"requestUuid":")" + std::string(kUuid) + R"(" "x":1})", read, "expected `,` or `}` at line 1 column 55"},
      {R"({"requestUuid":")" + std::string(kUuid) + R"(",})", read, "trailing comma at line 1 column 55"},
      {R"({requestUuid:1})", read, "key must be a string at line 1 column 2"},
      // An unknown member is skipped, but its depth still counts: 127 levels
      // in all are read, the 128th is refused at its opening bracket.
      {extra_prefix + nested_arrays(126) + "}", read, request_record},
      {extra_prefix + nested_arrays(200) + "}", read,
       "recursion limit exceeded at line 1 column " + std::to_string(extra_prefix.size() + 127)},
  });
}

TEST(ClientReplyBodies, UnconvertibleUuidTexts) {
  // The wording of the converter's reason is its own; the prefix and the
  // position are the reader's.
  for (const std::string text :
       {"nope", "", "0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5", "0b3e7a1c2d4f4a6b8c9d0e1f2a3b4c5d00"}) {
    SCOPED_TRACE(text);
    // Puts the text between the key's quotes, so the closing quote is at column size - 1.
    const std::string body = R"({"requestUuid":")" + text + "\"}";
    const std::string message = read_as<rsp::RequestResponse>(body);
    EXPECT_TRUE(message.starts_with("UUID parsing failed: ")) << message;
    // The reason is placed at the closing quote, the column just behind the string.
    EXPECT_TRUE(message.ends_with(" at line 1 column " + std::to_string(body.size() - 1))) << message;
  }
}

TEST(ClientReplyBodies, EmptyResponse) {
  const auto read = read_as<rsp::EmptyResponse>;
  // The record has no members, so any object is accepted whatever it holds, as is an empty array;
  // an array with an element is refused as trailing content.
  run_cases({
      {"{}", read, "EmptyResponse"},
      {R"({"a":[[{"b":{"c":[1,2,{"d":null}]}}]],"e":"f"})", read, "EmptyResponse"},
      {"[ ]", read, "EmptyResponse"},
      {"[1]", read, "trailing characters at line 1 column 2"},
      {"null", read, "invalid type: null, expected struct EmptyResponse at line 1 column 4"},
      {"", read, "EOF while parsing a value at line 1 column 0"},
      {R"({"a":})", read, "expected value at line 1 column 6"},
  });
}

TEST(ClientReplyBodies, RecordsWithSeveralKeys) {
  const auto info = read_as<rsp::SystemInfoResponse>;
  const std::string info_record =
      R"(SystemInfoResponse { version: "1.4.0", build_version: "b7", last_commit_time: "2024-05-01", serial_number: "SN-1" })";
  // Object keys may come in any order and unknown ones are skipped; the array form must hold all
  // four values by position.
  run_cases({
      {R"({"serialNumber":"SN-1","lastCommitTime":"2024-05-01","buildVersion":"b7","version":"1.4.0","other":{}})",
       info, info_record},
      {R"(["1.4.0","b7","2024-05-01","SN-1"])", info, info_record},
      {R"(["1.4.0","b7"])", info,
       "invalid length 2, expected struct SystemInfoResponse with 4 elements at line 1 column 14"},
      {R"({"version":"1.4.0","lastCommitTime":"t"})", info, "missing field `buildVersion` at line 1 column 39"},
      {R"({"version":1})", info, "invalid type: integer `1`, expected a string at line 1 column 12"},
  });
}

TEST(ClientReplyBodies, OneKeyRecords) {
  const std::string other(R"(00000000-0000-4000-8000-000000000001)");
  // Booleans must be JSON booleans; state enums take a lower-case name or a one-key object; UUID
  // lists must be arrays and are read into ordered sets.
  run_cases({
      {R"({"state":true})", read_as<rsp::BitResponse>, "BitResponse { state: true }"},
      {R"({"directionOut":false})", read_as<rsp::DirectionResponse>, "DirectionResponse { direction_out: false }"},
      {R"({"directionOut":"out"})", read_as<rsp::DirectionResponse>,
       "invalid type: string \"out\", expected a boolean at line 1 column 21"},
      {R"({"systemState":"idle"})", read_as<rsp::SystemStateResponse>, "SystemStateResponse { system_state: Idle }"},
      {R"({"systemState":{"paused":null}})", read_as<rsp::SystemStateResponse>,
       "SystemStateResponse { system_state: Paused }"},
      {R"({"systemState":"sleeping"})", read_as<rsp::SystemStateResponse>,
       "unknown variant `sleeping`, expected one of `initial`, `updating`, `resetting`, `error`, `busy`, `paused`, "
       "`idle` at line 1 column 25"},
      // Ordered sets: ascending, a repeated UUID kept once, any spelling.
      {R"({"testSuiteUuids":[")" + std::string(kUuid) + R"(",")" + other + R"(","0B3E7A1C2D4F4A6B8C9D0E1F2A3B4C5D"]})",
       read_as<rsp::TestSuiteListResponse>,
       "TestSuiteListResponse { test_suite_uuids: {" + other + ", " + std::string(kUuid) + "} }"},
      {R"({"testScriptUuids":[]})", read_as<rsp::FixtureGetTestScriptsResponse>,
       "FixtureGetTestScriptsResponse { test_script_uuids: {} }"},
      {R"({"binaryImageUuids":{}})", read_as<rsp::DUTGetBinaryImagesResponse>,
       "invalid type: map, expected a sequence at line 1 column 21"},
  });
}

TEST(ClientReplyBodies, RequestStatusNestingCountsEveryLevel) {
  const std::string completed_prefix = std::string(R"({"requestStatus":{"command":{"SystemCommand":{"requestUuid":")") +
                                       std::string(kUuid) + R"(","runCommand":"pause"}},"result":)";
  // A completed command with a success result; its status names the command's variant.
  auto ok = read_json_body<rsp::GetRequestStatusResponse>(completed_prefix + R"({"success":"done"}}})");
  ASSERT_TRUE(ok) << ok.error().causes.front();
  EXPECT_EQ(ok->request_status.command.variant_name(), "SystemCommand");
  // The event type is derived from the result: a success result gives "commandCompleted".
  EXPECT_EQ(ok->request_status.event_type, "commandCompleted");

  // The body, the status and the result are three levels; the error value
  // may nest 124 more.
  const std::string error_prefix = completed_prefix + R"({"error":)";
  // Three levels are already open at the error value, so the 125th bracket opens level 128, the
  // first refused.
  EXPECT_EQ(read_as<rsp::GetRequestStatusResponse>(error_prefix + nested_arrays(200) + "}}}"),
            "recursion limit exceeded at line 1 column " + std::to_string(error_prefix.size() + 125));
}

TEST(ClientReplyBodies, DecodeFailureBecomesHttpError) {
  auto failure = velto_client::reply_readers::read_request_response("{}");
  ASSERT_FALSE(failure);
  // Turning the reader's failure into the client error gives the Http variant with the same
  // positioned message.
  const VeltoClientError e = VeltoClientError::from(std::move(failure).error());
  EXPECT_EQ(to_debug(e), R"(Http(Http { message: "missing field `requestUuid` at line 1 column 1" }))");
}

}  // namespace

}  // namespace reply_readers_test
