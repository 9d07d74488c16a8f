#pragma once
// The replies of the client thread to the command line: one per request
// (`SystemWatch` and the cases listed with the request loop excepted).
//
// Two records are named `ErrorResponse`: the one here holds a client-side
// `VeltoClientError`; the `HTTPResponse` variant of that name holds a device
// `VeltoError`.

#include <string>

#include <velto_client/error.hpp>
#include <velto_types/error.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>

namespace velto_client::api_responses {

// Success with nothing to show.
using EmptyResponse = velto_types::http_responses::EmptyResponse;

// A text to print unchanged.
struct StringResponse {
  std::string string_response;
  VELTO_RECORD(StringResponse, (string_response, "stringResponse"))
};

// A failure on the client side.
struct ErrorResponse {
  ::velto_client::error::VeltoClientError error;
  VELTO_RECORD(ErrorResponse, (error, "error"))
};

// A decoded success body.
struct HTTPSuccessResponse {
  velto_types::http_responses::HTTPResponse response;
  VELTO_RECORD(HTTPSuccessResponse, (response, "response"))
};

// The device refused: always the `HTTPResponse` variant `ErrorResponse`.
struct HTTPFailureResponse {
  velto_types::http_responses::HTTPResponse response;
  VELTO_RECORD(HTTPFailureResponse, (response, "response"))
};

// The device event that ended a wait successfully.
struct WebsocketSuccessResponse {
  velto_types::events::Event event;
  VELTO_RECORD(WebsocketSuccessResponse, (event, "event"))
};

// The error result of a command whose completion event reported failure.
struct WebsocketErrorResponse {
  velto_types::error::VeltoError error;
  VELTO_RECORD(WebsocketErrorResponse, (error, "error"))
};

#define VELTO_API_RESPONSE_VARIANTS(X)                  \
  X(EmptyResponse, EmptyResponse)                       \
  X(StringResponse, StringResponse)                     \
  X(ErrorResponse, ErrorResponse)                       \
  X(HTTPSuccessResponse, HTTPSuccessResponse)           \
  X(HTTPFailureResponse, HTTPFailureResponse)           \
  X(WebsocketSuccessResponse, WebsocketSuccessResponse) \
  X(WebsocketErrorResponse, WebsocketErrorResponse)

struct ApiResponse {
  VELTO_UNION_OUT_OF_LINE(ApiResponse, External, VELTO_API_RESPONSE_VARIANTS)
};

}  // namespace velto_client::api_responses

namespace velto_types::json {

// Printed only; compiled once, in api_responses.cpp.
template <>
struct Codec<velto_client::api_responses::ApiResponse> {
  static void debug(debug::Writer& d, const velto_client::api_responses::ApiResponse& v);
};

}  // namespace velto_types::json
