#pragma once
// The authenticated HTTP exchanges with the device: the JSON request helper,
// the list-and-fetch helper that answers the command line itself and the
// multipart upload (the downloads are downloads.hpp's).
//
// Every helper copies the HTTP client and the configuration out of the
// shared state under its lock, lets go of the lock, and only then talks to
// the device. URLs are "https://", the host name as configured, "/" and the
// path as given (callers encode what they put into it). Replies are mapped by
// status: a decoded reply record (200, 201, 202), nothing (204), the device's
// error record (400, 401, 403, 404, 409), or a client failure naming the
// status with the reason phrase of our own table.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/log.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/result.hpp>

#include "http_status.hpp"
#include "reply_readers.hpp"
#include "text_decoding.hpp"

namespace velto_client::shared {

// The outcome of an exchange that the device answered: at most one of the two
// is present; neither for a reply without content (204).
template <class Reply>
struct HttpOutcome {
  std::optional<Reply> reply;
  std::optional<velto_types::http_responses::ErrorResponse> error;
};

template <class Reply>
using HttpResult = velto_types::Result<HttpOutcome<Reply>, error::VeltoClientError>;

// One text part of an upload; a part without a value is left out.
using FormField = std::pair<std::string, std::optional<std::string>>;

namespace detail {

// An exchange mapped by status, before a reply body is decoded: `body` holds
// the body of a 200, 201 or 202 reply.
struct RawOutcome {
  std::optional<std::string> body;
  std::optional<velto_types::http_responses::ErrorResponse> error;
};

using RawResult = velto_types::Result<RawOutcome, error::VeltoClientError>;
using AddQuery = std::function<void(std::string& url)>;

// With `piped`, a successful reply's body is handed to it as it arrives
// rather than kept (see `exchange::send_mapped`).
RawResult exchange_json(const ClientData& client_data, http_client::Method method, std::string path,
                        std::optional<std::string> body, const AddQuery& add_query,
                        http_client::PipedBody* piped = nullptr);

RawResult exchange_file(const ClientData& client_data, http_client::Method method, std::string path,
                        const std::string& file_path, const std::string& content_type,
                        const std::vector<FormField>& fields, const AddQuery& add_query);

template <class Reply>
HttpResult<Reply> decode(RawResult raw) {
  if (!raw) return velto_types::Unexpected{std::move(raw).error()};
  HttpOutcome<Reply> outcome;
  outcome.error = std::move(raw->error);
  if (raw->body) {
    auto record = reply_readers::read_json_body<Reply>(*raw->body);
    if (!record) return velto_types::Unexpected{error::VeltoClientError::from(std::move(record).error())};
    outcome.reply = std::move(record).value();
  }
  return outcome;
}

template <class Query>
AddQuery query_writer(const Query& query) {
  return [&query](std::string& url) { velto_types::http_queries::append_query(url, query); };
}

}  // namespace detail

// The JSON exchange: `method` on the path, with the body written as JSON
// when there is one, the query's pairs appended, and Content-Type
// "application/json" in both cases. No retry, no time limit.
template <class Reply, class Body, class Query>
HttpResult<Reply> send_recv_http_request(const ClientData& client_data, http_client::Method method, std::string path,
                                         const std::optional<Body>& body, const Query& query) {
  std::optional<std::string> text;
  if (body) text = velto_types::json::to_string(*body);
  return detail::decode<Reply>(
      detail::exchange_json(client_data, method, std::move(path), std::move(text), detail::query_writer(query)));
}

// The list-and-fetch helper: a GET with the query and no body, whose outcome
// it sends on `reply_sender` itself: `HTTPSuccessResponse` with the reply
// record, `HTTPFailureResponse` with the device's error record, or
// `ErrorResponse` with a client failure. A reply without content (204) is
// logged as an error and answered with nothing. Fails only when the reply
// cannot be sent. Instantiated in http_requests.cpp for the listings.
template <class Reply, class Query>
velto_types::Result<velto_types::Ok, error::VeltoClientError> get(
    const channel::Sender<api_responses::ApiResponse>& reply_sender, std::string path, const ClientData& client_data,
    const Query& query);

// The multipart upload: a part `file` (file name `file_path`, escaped; type
// `content_type`; the file's bytes, streamed with their length) then one text
// part per field that has a value. The file is opened only once an HTTP
// client was found; a file that cannot be read, or is no regular file (a
// FIFO, a device), fails before anything is sent. A file whose size changes
// while it is sent fails the upload with a client error. Replies are mapped
// as for send_recv_http_request.
template <class Reply, class Query = velto_types::http_queries::Empty>
HttpResult<Reply> send_recv_http_request_file(const ClientData& client_data, http_client::Method method,
                                              std::string path, const std::string& file_path,
                                              const std::string& content_type, const std::vector<FormField>& fields,
                                              const Query& query = Query{}) {
  return detail::decode<Reply>(detail::exchange_file(client_data, method, std::move(path), file_path, content_type,
                                                     fields, detail::query_writer(query)));
}

// The listings `get` serves, compiled once.
#define VELTO_SHARED_GET_INSTANCES(X)                                \
  X(TestScriptRunsDataResponse, TestScriptRunsQueryParams)           \
  X(TestScriptRunsResponse, TestScriptRunsQueryParams)               \
  X(BinaryImageProgramsDataResponse, BinaryImageProgramsQueryParams) \
  X(BinaryImageProgramsResponse, BinaryImageProgramsQueryParams)     \
  X(TestSuiteRunsDataResponse, TestSuiteRunsQueryParams)             \
  X(TestSuiteRunsResponse, TestSuiteRunsQueryParams)                 \
  X(TestSuiteDataListResponse, TestSuiteQueryParams)                 \
  X(TestSuiteListResponse, TestSuiteQueryParams)                     \
  X(TestCaseDataListResponse, MetadataQueryParams)                   \
  X(TestSuiteGetSpecificationResponse, Empty)                        \
  X(DUTGetBinaryImagesMetadataResponse, MetadataTagQueryParams)      \
  X(DUTGetBinaryImagesResponse, MetadataTagQueryParams)              \
  X(DUTGetBinaryImageMetadataResponse, MetadataQueryParams)          \
  X(FixtureGetTestScriptsMetadataResponse, MetadataTagQueryParams)   \
  X(FixtureGetTestScriptsResponse, MetadataTagQueryParams)           \
  X(FixtureGetTestScriptMetadataResponse, MetadataQueryParams)

#define VELTO_SHARED_GET_EXTERN(Reply, Query)                                             \
  extern template velto_types::Result<velto_types::Ok, error::VeltoClientError>           \
  get<velto_types::http_responses::Reply, velto_types::http_queries::Query>(              \
      const channel::Sender<api_responses::ApiResponse>&, std::string, const ClientData&, \
      const velto_types::http_queries::Query&);
VELTO_SHARED_GET_INSTANCES(VELTO_SHARED_GET_EXTERN)
#undef VELTO_SHARED_GET_EXTERN

}  // namespace velto_client::shared
