#include "velto_types/http_responses.hpp"

namespace velto_types::http_responses {

VELTO_UNION_MEMBERS(HTTPResponse)

template <class T>
Result<T, json::Error> read_body(std::string_view body) {
  return json::from_slice<T>(body);
}

template Result<EmptyResponse, json::Error> read_body(std::string_view);
template Result<RequestResponse, json::Error> read_body(std::string_view);
template Result<AddTokenResponse, json::Error> read_body(std::string_view);
template Result<SystemInfoResponse, json::Error> read_body(std::string_view);
template Result<GetRequestsResponse, json::Error> read_body(std::string_view);
template Result<GetRequestStatusResponse, json::Error> read_body(std::string_view);
template Result<SystemStateResponse, json::Error> read_body(std::string_view);
template Result<DirectionResponse, json::Error> read_body(std::string_view);
template Result<BitResponse, json::Error> read_body(std::string_view);
template Result<FixtureGetTestScriptsResponse, json::Error> read_body(std::string_view);
template Result<FixtureGetTestScriptMetadataResponse, json::Error> read_body(std::string_view);
template Result<FixtureGetTestScriptsMetadataResponse, json::Error> read_body(std::string_view);
template Result<BinaryImageProgramsResponse, json::Error> read_body(std::string_view);
template Result<BinaryImageProgramsDataResponse, json::Error> read_body(std::string_view);
template Result<TestScriptRunsResponse, json::Error> read_body(std::string_view);
template Result<TestScriptRunsDataResponse, json::Error> read_body(std::string_view);
template Result<DUTGetBinaryImagesResponse, json::Error> read_body(std::string_view);
template Result<DUTGetBinaryImagesMetadataResponse, json::Error> read_body(std::string_view);
template Result<DUTGetBinaryImageMetadataResponse, json::Error> read_body(std::string_view);
template Result<TestSuiteGetSpecificationResponse, json::Error> read_body(std::string_view);
template Result<TestSuiteListResponse, json::Error> read_body(std::string_view);
template Result<TestSuiteDataListResponse, json::Error> read_body(std::string_view);
template Result<TestCaseDataListResponse, json::Error> read_body(std::string_view);
template Result<TestSuiteRunsResponse, json::Error> read_body(std::string_view);
template Result<TestSuiteRunsDataResponse, json::Error> read_body(std::string_view);

}  // namespace velto_types::http_responses

namespace velto_types::json {

using http_responses::HTTPResponse;

void Codec<HTTPResponse>::write(Writer& w, const HTTPResponse& v) {
  std::visit([&](const auto& payload) { write_value(w, payload); }, v.value);
}

void Codec<HTTPResponse>::debug(debug::Writer& d, const HTTPResponse& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& payload) { debug_value(d, payload); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
