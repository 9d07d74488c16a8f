/*
 * Checks the debug text of every ApiResponse alternative and keeps a token out of that text. Each
 * alternative prints as Name(Name { ... }), with the records it holds printed the same way inside
 * it. The token check covers both the plain and the alternate debug forms.
 */
#include <string>

#include <gtest/gtest.h>

#include <velto_client/api_responses.hpp>
#include <velto_client/error.hpp>

namespace api_responses_test {

namespace {

namespace rsp = velto_types::http_responses;
namespace api = velto_client::api_responses;
using velto_types::to_debug;
using velto_types::Uuid;

constexpr std::string_view kUuid = "0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d";
// Spliced into the expected text of the RequestResponse case.
const std::string request_record = "RequestResponse { request_uuid: " + std::string(kUuid) + " }";

Uuid uuid(std::string_view text) { return Uuid::parse(text).value(); }

TEST(ClientReplies, DebugTextOfEveryReply) {
  using velto_types::error::Conflict;
  using velto_types::error::NotFound;
  // Only system_state is set; event_type is not set here, yet the expected text shows it as
  // "systemStateChanged".
  velto_types::events::SystemStateChanged changed;
  changed.system_state = velto_types::enums::SystemState::Busy;

  struct Case {
    api::ApiResponse reply;
    std::string debug;
  };
  const Case cases[] = {
      {api::EmptyResponse{}, "EmptyResponse(EmptyResponse)"},
      {api::StringResponse{"say \"hi\"\n"}, R"(StringResponse(StringResponse { string_response: "say \"hi\"\n" }))"},
      {api::ErrorResponse{velto_client::error::Http{"connection refused"}},
       R"(ErrorResponse(ErrorResponse { error: Http(Http { message: "connection refused" }) }))"},
      {api::HTTPSuccessResponse{rsp::HTTPResponse(rsp::EmptyResponse{})},
       "HTTPSuccessResponse(HTTPSuccessResponse { response: EmptyResponse(EmptyResponse) })"},
      {api::HTTPSuccessResponse{rsp::HTTPResponse(rsp::RequestResponse{uuid(kUuid)})},
       "HTTPSuccessResponse(HTTPSuccessResponse { response: RequestResponse(" + request_record + ") })"},
      {api::HTTPFailureResponse{rsp::HTTPResponse(rsp::ErrorResponse{NotFound{404, "Not Found", "no such run"}})},
       "HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: "
       "NotFound(NotFound { status_code: 404, reason: \"Not Found\", message: \"no such run\" }) }) })"},
      {api::WebsocketSuccessResponse{velto_types::events::Event(changed)},
       "WebsocketSuccessResponse(WebsocketSuccessResponse { event: SystemStateChanged(SystemStateChanged { "
       "event_type: \"systemStateChanged\", system_state: Busy }) })"},
      {api::WebsocketErrorResponse{Conflict{409, "Conflict", "busy"}},
       "WebsocketErrorResponse(WebsocketErrorResponse { error: Conflict(Conflict { status_code: 409, "
       "reason: \"Conflict\", message: \"busy\" }) })"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_debug(c.reply), c.debug);
}

TEST(ClientReplies, TokenNeverInDebugText) {
  const std::string token = "eyJhbGciOi.secret-token";
  const api::ApiResponse reply = api::HTTPSuccessResponse{rsp::HTTPResponse(rsp::AddTokenResponse{token})};
  // Searches for the "secret" part of the token and prints the whole debug text if it is found.
  EXPECT_EQ(to_debug(reply).find("secret"), std::string::npos) << to_debug(reply);
  // The same search over the alternate debug form.
  EXPECT_EQ(velto_types::to_debug_alt(reply).find("secret"), std::string::npos);
}

}  // namespace

}  // namespace api_responses_test
