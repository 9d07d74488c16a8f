// What an exchange's outcome becomes: the answer that ends the request for a
// client failure or a refusal, nothing for a taken request, and the debug
// lines that pass the outcome along.

#include "reply_rule.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/error_sites.hpp>
#include <velto_types/error.hpp>
#include <velto_types/http_responses.hpp>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"

namespace reply_rule_test {

namespace {

using velto_client::shared::HttpOutcome;
using velto_client::shared::HttpResult;
using velto_types::http_responses::EmptyResponse;
using velto_types::http_responses::ErrorResponse;

// Used as the log target, so the captured line starts with this name after its level.
constexpr std::string_view target = "velto_client::reply_rule_test";

// A refusal record whose debug text the expected strings spell out in full.
ErrorResponse not_found() {
  return ErrorResponse{velto_types::error::VeltoError(velto_types::error::NotFound{404, "Not Found", "no"})};
}

struct Case {
  const char* name;
  HttpResult<EmptyResponse> outcome;
  // `log` is a part expected somewhere in the single line the call logs.
  std::optional<std::string> reply;  // described; none: the request goes on
  std::string log;
};

TEST(FailureReply, ClientFailureAndRefusalEndTheRequestAndATakenRequestGoesOn) {
  const std::string refusal_debug =
      R"(Some(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "no" }) }))";
  // A client failure and a refusal each produce an ending answer; a record or an empty success
  // produce none.
  Case cases[] = {
      {"client failure",
       velto_types::Unexpected{velto_client::error::client_error("link down", velto_client::error::sites::io_error)},
       "ErrorResponse(Client: link down)", "DEBUG velto_client::reply_rule_test] Got error response, passing along: "},
      {"refusal", HttpOutcome<EmptyResponse>{std::nullopt, not_found()},
       R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "no" }) }) }))",
       "Got response (error response=" + refusal_debug + "), passing along: None"},
      {"record", HttpOutcome<EmptyResponse>{EmptyResponse{}, std::nullopt}, std::nullopt,
       "Got response (error response=None), passing along: Some(EmptyResponse)"},
      {"no content", HttpOutcome<EmptyResponse>{}, std::nullopt,
       "Got response (error response=None), passing along: None"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, so the check below shows the call left the outcome's record in place.
    const bool taken = c.outcome.has_value() && c.outcome->reply.has_value();
    velto_test::LogCapture log;
    auto reply = velto_client::reply_rule::failure_reply(target, c.outcome);
    ASSERT_EQ(reply.has_value(), c.reply.has_value());
    if (reply) {
      EXPECT_EQ(velto_test::describe(*reply), *c.reply);
    } else {
      // A taken request keeps its record for the caller.
      EXPECT_EQ(c.outcome->reply.has_value(), taken);
    }
    // Each outcome logs exactly one line, whichever way it goes.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(c.log), std::string::npos) << log.lines()[0];
  }
}

}  // namespace

}  // namespace reply_rule_test
