#pragma once
// The bodies of the device's HTTP replies, one record per kind, and
// `HTTPResponse`, which carries one decoded body from the client thread to
// the command line. Almost every body is an object with one key.
//
// Reading a body: `read_body<Record>(bytes)`; the readers, the writer and the
// debug text of `HTTPResponse` are compiled once, in http_responses.cpp.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "velto_types/command_results.hpp"
#include "velto_types/enums.hpp"
#include "velto_types/error.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/specification_types.hpp"
#include "velto_types/types.hpp"
#include "velto_types/types_records.hpp"
#include "velto_types/uuid_set.hpp"

namespace velto_types::http_responses {

// Any object, with every member skipped, or an empty array.
struct EmptyResponse {
  VELTO_EMPTY_RECORD(EmptyResponse)
};

struct RequestResponse {
  Uuid request_uuid;
  VELTO_RECORD(RequestResponse, (request_uuid, "requestUuid"))
};

// Built by the client from an error body's `error` member; never read whole.
struct ErrorResponse {
  error::VeltoError error;
  VELTO_RECORD(ErrorResponse, (error, "error"))
};

// The token never shows in clear, neither printed nor in debug texts.
struct AddTokenResponse {
  std::string token;
  VELTO_RECORD(AddTokenResponse, (token, "token", json::masked))
};

struct SystemInfoResponse {
  std::string version;
  std::string build_version;
  std::string last_commit_time;  // the text as sent
  std::string serial_number;
  VELTO_RECORD(SystemInfoResponse, (version, "version"), (build_version, "buildVersion"),
               (last_commit_time, "lastCommitTime"), (serial_number, "serialNumber"))
};

struct UuidHash {
  std::size_t operator()(const Uuid& u) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, u.bytes().data(), 8);
    std::memcpy(&b, u.bytes().data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

// Without an order of its own: printed in the set's iteration order.
using UnorderedUuidSet = std::unordered_set<Uuid, UuidHash>;

struct GetRequestsResponse {
  UnorderedUuidSet request_list;
  VELTO_RECORD(GetRequestsResponse, (request_list, "requestList"))
};

struct GetRequestStatusResponse {
  events::CommandCompleted request_status;
  VELTO_RECORD(GetRequestStatusResponse, (request_status, "requestStatus"))
};

struct SystemStateResponse {
  enums::SystemState system_state = enums::SystemState::Initial;
  VELTO_RECORD(SystemStateResponse, (system_state, "systemState"))
};

struct DirectionResponse {
  bool direction_out = false;
  VELTO_RECORD(DirectionResponse, (direction_out, "directionOut"))
};

struct BitResponse {
  bool state = false;
  VELTO_RECORD(BitResponse, (state, "state"))
};

struct FixtureGetTestScriptsResponse {
  UuidSet test_script_uuids;
  VELTO_RECORD(FixtureGetTestScriptsResponse, (test_script_uuids, "testScriptUuids"))
};

// The four metadata bodies share the key `metadata`: one record, or a map
// from UUID to records.
template <json::FixedString Name, class T>
struct MetadataResponse {
  T metadata;
  VELTO_RECORD_NAMED(MetadataResponse, Name.view(), (metadata, "metadata"))
};

using FixtureGetTestScriptMetadataResponse =
    MetadataResponse<"FixtureGetTestScriptMetadataResponse", types::TestScriptMetadata>;
using FixtureGetTestScriptsMetadataResponse =
    MetadataResponse<"FixtureGetTestScriptsMetadataResponse", types::TestScriptMetadataMap>;
using DUTGetBinaryImagesMetadataResponse =
    MetadataResponse<"DUTGetBinaryImagesMetadataResponse", types::BinaryImageMetadataMap>;
using DUTGetBinaryImageMetadataResponse =
    MetadataResponse<"DUTGetBinaryImageMetadataResponse", types::BinaryImageMetadata>;

struct BinaryImageProgramsResponse {
  UuidSet binary_image_programs_uuids;
  VELTO_RECORD(BinaryImageProgramsResponse, (binary_image_programs_uuids, "binaryImageProgramsUuids"))
};

struct BinaryImageProgramsDataResponse {
  types::BinaryImageProgramMap binary_image_programs;
  VELTO_RECORD(BinaryImageProgramsDataResponse, (binary_image_programs, "binaryImagePrograms"))
};

struct TestScriptRunsResponse {
  UuidSet test_script_runs_uuids;
  VELTO_RECORD(TestScriptRunsResponse, (test_script_runs_uuids, "testScriptRunsUuids"))
};

struct TestScriptRunsDataResponse {
  types::TestScriptRunMap test_script_runs;
  VELTO_RECORD(TestScriptRunsDataResponse, (test_script_runs, "testScriptRuns"))
};

struct DUTGetBinaryImagesResponse {
  UuidSet binary_image_uuids;
  VELTO_RECORD(DUTGetBinaryImagesResponse, (binary_image_uuids, "binaryImageUuids"))
};

struct TestSuiteGetSpecificationResponse {
  specification_types::TestSuiteMap specification;
  VELTO_RECORD(TestSuiteGetSpecificationResponse, (specification, "specification"))
};

// Built by the client, never read from a body.
struct TestSuiteMetadataResponse {
  specification_types::TestSuiteReadOnlyMetadata read_only;
  VELTO_RECORD(TestSuiteMetadataResponse, (read_only, "readOnly"))
};

struct TestSuiteListResponse {
  UuidSet test_suite_uuids;
  VELTO_RECORD(TestSuiteListResponse, (test_suite_uuids, "testSuiteUuids"))
};

struct TestSuiteDataListResponse {
  specification_types::TestSuiteMap test_suites;
  VELTO_RECORD(TestSuiteDataListResponse, (test_suites, "testSuites"))
};

struct TestCaseDataListResponse {
  specification_types::TestCaseList test_cases;
  VELTO_RECORD(TestCaseDataListResponse, (test_cases, "testCases"))
};

struct TestSuiteRunsResponse {
  UuidSet test_suite_runs_uuids;
  VELTO_RECORD(TestSuiteRunsResponse, (test_suite_runs_uuids, "testSuiteRunsUuids"))
};

struct TestSuiteRunsDataResponse {
  types::TestSuiteRunMap test_suite_runs;
  VELTO_RECORD(TestSuiteRunsDataResponse, (test_suite_runs, "testSuiteRuns"))
};

#define VELTO_HTTP_RESPONSE_VARIANTS(X)                                           \
  X(EmptyResponse, EmptyResponse)                                                 \
  X(RequestResponse, RequestResponse)                                             \
  X(ErrorResponse, ErrorResponse)                                                 \
  X(AddTokenResponse, AddTokenResponse)                                           \
  X(SystemInfoResponse, SystemInfoResponse)                                       \
  X(OpenApiResponse, std::string)                                                 \
  X(GetRequestsResponse, GetRequestsResponse)                                     \
  X(GetRequestStatusResponse, GetRequestStatusResponse)                           \
  X(SystemStateResponse, SystemStateResponse)                                     \
  X(DirectionResponse, DirectionResponse)                                         \
  X(BitResponse, BitResponse)                                                     \
  X(FixtureGetTestScriptsResponse, FixtureGetTestScriptsResponse)                 \
  X(FixtureGetTestScriptMetadataResponse, FixtureGetTestScriptMetadataResponse)   \
  X(FixtureGetTestScriptsMetadataResponse, FixtureGetTestScriptsMetadataResponse) \
  X(BinaryImageProgramsResponse, BinaryImageProgramsResponse)                     \
  X(BinaryImageProgramsDataResponse, BinaryImageProgramsDataResponse)             \
  X(TestScriptRunsResponse, TestScriptRunsResponse)                               \
  X(TestScriptRunsDataResponse, TestScriptRunsDataResponse)                       \
  X(DUTGetBinaryImagesResponse, DUTGetBinaryImagesResponse)                       \
  X(DUTGetBinaryImagesMetadataResponse, DUTGetBinaryImagesMetadataResponse)       \
  X(DUTGetBinaryImageMetadataResponse, DUTGetBinaryImageMetadataResponse)         \
  X(TestSuiteGetSpecificationResponse, TestSuiteGetSpecificationResponse)         \
  X(TestSuiteMetadataResponse, TestSuiteMetadataResponse)                         \
  X(TestSuiteListResponse, TestSuiteListResponse)                                 \
  X(TestSuiteDataListResponse, TestSuiteDataListResponse)                         \
  X(TestCaseDataListResponse, TestCaseDataListResponse)                           \
  X(TestSuiteRunsResponse, TestSuiteRunsResponse)                                 \
  X(TestSuiteRunsDataResponse, TestSuiteRunsDataResponse)

// No JSON form of its own: written as its payload alone, printed as the
// variant name with the payload's debug text in parentheses.
struct HTTPResponse {
  VELTO_UNION_OUT_OF_LINE(HTTPResponse, Untagged, VELTO_HTTP_RESPONSE_VARIANTS)
};

// Reads a reply body as the record `T` (any body record but ErrorResponse and
// TestSuiteMetadataResponse); instantiated for those records only.
template <class T>
Result<T, json::Error> read_body(std::string_view body);

// Every record a reply body is read as, beside the name of its reader in the
// client; `read_body` is instantiated for these and for the login's
// AddTokenResponse.
#define VELTO_REPLY_BODY_RECORDS(X)                                                       \
  X(read_empty_response, EmptyResponse)                                                   \
  X(read_system_info_response, SystemInfoResponse)                                        \
  X(read_get_requests_response, GetRequestsResponse)                                      \
  X(read_get_request_status_response, GetRequestStatusResponse)                           \
  X(read_system_state_response, SystemStateResponse)                                      \
  X(read_direction_response, DirectionResponse)                                           \
  X(read_bit_response, BitResponse)                                                       \
  X(read_request_response, RequestResponse)                                               \
  X(read_test_suite_runs_response, TestSuiteRunsResponse)                                 \
  X(read_test_suite_runs_data_response, TestSuiteRunsDataResponse)                        \
  X(read_test_case_data_list_response, TestCaseDataListResponse)                          \
  X(read_test_suite_get_specification_response, TestSuiteGetSpecificationResponse)        \
  X(read_test_suite_list_response, TestSuiteListResponse)                                 \
  X(read_test_suite_data_list_response, TestSuiteDataListResponse)                        \
  X(read_binary_image_programs_response, BinaryImageProgramsResponse)                     \
  X(read_binary_image_programs_data_response, BinaryImageProgramsDataResponse)            \
  X(read_dut_get_binary_image_metadata_response, DUTGetBinaryImageMetadataResponse)       \
  X(read_dut_get_binary_images_response, DUTGetBinaryImagesResponse)                      \
  X(read_dut_get_binary_images_metadata_response, DUTGetBinaryImagesMetadataResponse)     \
  X(read_test_script_runs_response, TestScriptRunsResponse)                               \
  X(read_test_script_runs_data_response, TestScriptRunsDataResponse)                      \
  X(read_fixture_get_test_script_metadata_response, FixtureGetTestScriptMetadataResponse) \
  X(read_fixture_get_test_scripts_response, FixtureGetTestScriptsResponse)                \
  X(read_fixture_get_test_scripts_metadata_response, FixtureGetTestScriptsMetadataResponse)

}  // namespace velto_types::http_responses

namespace velto_types::json {

// Written and printed only.
template <>
struct Codec<http_responses::HTTPResponse> {
  static void write(Writer& w, const http_responses::HTTPResponse& v);
  static void debug(debug::Writer& d, const http_responses::HTTPResponse& v);
};

// Any object (members skipped, values still well-formed) or an empty array;
// an array with a value fails with "trailing characters".
template <>
struct Codec<http_responses::EmptyResponse> {
  static Expected expected() { return {"struct ", http_responses::EmptyResponse::wire_name}; }
  template <class R>
  static void read(R& r, http_responses::EmptyResponse&) {
    if (r.begin_record(expected()) == Form::Array) {
      r.end_array();
      return;
    }
    bool first = true;
    std::string_view key;
    // No member is declared: no name is held.
    while (r.next_key(first, key, 0, LongString::Skip)) {
      r.colon();
      r.skip_value();
    }
    r.end_object();
  }
  static void write(Writer& w, const http_responses::EmptyResponse&) {
    w.begin_object();
    w.end_object();
  }
  static void debug(debug::Writer& d, const http_responses::EmptyResponse&) {
    d.raw(http_responses::EmptyResponse::wire_name);
  }
};

// Unordered: written in iteration order, a repeated UUID held once.
template <>
struct Codec<http_responses::UnorderedUuidSet> {
  static Expected expected() { return {"a sequence"}; }
  template <class R>
  static void read(R& r, http_responses::UnorderedUuidSet& out) {
    out.clear();
    read_elements(r, expected(), [&] {
      Uuid item;
      Codec<Uuid>::read(r, item);
      out.insert(item);
    });
  }
  static void write(Writer& w, const http_responses::UnorderedUuidSet& v) { write_elements(w, v); }
  static void debug(debug::Writer& d, const http_responses::UnorderedUuidSet& v) {
    debug_elements<DebugBrackets::Set>(d, v);
  }
};

}  // namespace velto_types::json
