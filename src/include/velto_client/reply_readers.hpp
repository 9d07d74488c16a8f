#pragma once
// Reading the JSON body of a reply the device sent with status 200, 201 or
// 202 as the reply record the request expects.

#include <string_view>
#include <utility>

#include <velto_client/http_error.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

namespace velto_client::shared {

// The whole body as one record `T` of `velto_types::http_responses`, or a
// `Decode` failure whose one cause is the JSON reader's message with its
// line and column. Nothing of a partly read record is kept.
template <class T>
velto_types::Result<T, http::HttpError> read_json_body(std::string_view body) {
  auto record = velto_types::http_responses::read_body<T>(body);
  if (!record) return velto_types::Unexpected{http::HttpError::decode(record.error().to_string())};
  return std::move(record).value();
}

// The reader of each reply record under its own name, for the callers that
// name the reply they expect rather than its type.
#define VELTO_REPLY_READERS(X)                                                               \
  X(read_empty_response, EmptyResponse)                                                      \
  X(read_system_info_response, SystemInfoResponse)                                           \
  X(read_get_requests_response, GetRequestsResponse)                                         \
  X(read_get_request_status_response, GetRequestStatusResponse)                              \
  X(read_system_state_response, SystemStateResponse)                                         \
  X(read_direction_response, DirectionResponse)                                              \
  X(read_bit_response, BitResponse)                                                          \
  X(read_request_response, RequestResponse)                                                  \
  X(read_test_suite_runs_response, TestSuiteRunsResponse)                                    \
  X(read_test_suite_runs_data_response, TestSuiteRunsDataResponse)                           \
  X(read_test_case_data_list_response, TestCaseDataListResponse)                             \
  X(read_test_suite_get_specification_response, TestSuiteGetSpecificationResponse)           \
  X(read_test_suite_list_response, TestSuiteListResponse)                                    \
  X(read_test_suite_data_list_response, TestSuiteDataListResponse)                           \
  X(read_binary_image_programs_response, BinaryImageProgramsResponse)                        \
  X(read_binary_image_programs_data_response, BinaryImageProgramsDataResponse)               \
  X(read_dut_get_binary_image_metadata_response, DUTGetBinaryImageMetadataResponse)          \
  X(read_dut_get_binary_images_response, DUTGetBinaryImagesResponse)                         \
  X(read_dut_get_binary_images_metadata_response, DUTGetBinaryImagesMetadataResponse)        \
  X(read_test_script_runs_response, TestScriptRunsResponse)                                  \
  X(read_test_script_runs_data_response, TestScriptRunsDataResponse)                         \
  X(read_fixture_get_test_script_metadata_response, FixtureGetTestScriptMetadataResponse)    \
  X(read_fixture_get_test_scripts_response, FixtureGetTestScriptsResponse)                   \
  X(read_fixture_get_test_scripts_metadata_response, FixtureGetTestScriptsMetadataResponse)

#define VELTO_REPLY_READER(name, Record) \
  inline constexpr auto name = &read_json_body<velto_types::http_responses::Record>;
VELTO_REPLY_READERS(VELTO_REPLY_READER)
#undef VELTO_REPLY_READER

}  // namespace velto_client::shared
