// The request exchange: what each reply prints, reports and gives back.

#include "shared/exchange.hpp"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_types/error.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>

namespace exchange_test {

namespace {

namespace resp = velto_client::api_responses;
namespace http = velto_types::http_responses;
using velto_client::api_requests::ApiRequest;

// Holds the exchange's result together with everything it wrote to standard output and standard
// error.
struct Seen {
  velto::shared::ExchangeResult result;
  std::string out;
  std::string err;
};

// One exchange whose reply is already waiting (or, with none, whose reply
// channel is closed).
Seen exchange(std::optional<resp::ApiResponse> reply) {
  // The reply is queued before the call, so the receive inside the exchange returns at once
  // instead of waiting.
  auto [request_tx, request_rx] = velto_client::channel::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
  if (reply) {
    EXPECT_TRUE(response_tx.send(std::move(*reply)));
  } else {
    // Dropping the only sender disconnects the channel, which is the closed-channel row's case.
    auto dropped = std::move(response_tx);
  }
  // Both streams are captured around the exchange alone, so nothing gtest prints gets mixed in.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto result = velto::shared::send_recv_direct_command(
      request_tx, response_rx, ApiRequest::make<ApiRequest::Kind::SystemPause>(), std::nullopt);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Checked after the exchange, so every row also confirms that a SystemPause request went out
  // first.
  auto sent = request_rx.try_recv();
  EXPECT_TRUE(sent.has_value() && sent->kind() == ApiRequest::Kind::SystemPause) << "the request went out";
  return {std::move(result), std::move(out), std::move(err)};
}

// Each row pairs a reply with the exact output, report, exit code and HTTP response the exchange
// returns. For example, the NotFound refusal prints nothing on standard output, reports "Error:
// 404 Not Found: gone", gives code 4 and hands the refusal back.
TEST(AppExchange, EachReplyPrintsReportsAndGivesItsCode) {
  const velto_types::events::Event event(velto_types::events::SystemShutdownBegun{});
  const http::HTTPResponse refusal(http::ErrorResponse{velto_types::error::NotFound{404, "Not Found", "gone"}});
  const http::HTTPResponse state(http::SystemStateResponse{});
  struct Case {
    const char* name;
    std::optional<resp::ApiResponse> reply;
    std::string out;
    std::string err;
    std::uint32_t code;
    std::optional<http::HTTPResponse> handed_back;
  };
  // The same state record handed back on success gives code 3 and nothing back when it comes as a
  // failure, because it is not the device's error record.
  const Case cases[] = {
      {"the plain empty reply", resp::EmptyResponse{}, "{}\n", "", 0, std::nullopt},
      {"a text", resp::StringResponse{"line 1\nline 2"}, "line 1\nline 2\n", "", 0, std::nullopt},
      {"a record", resp::HTTPSuccessResponse{state}, "", "", 0, state},
      {"the device's refusal", resp::HTTPFailureResponse{refusal}, "", "Error: 404 Not Found: gone\n", 4, refusal},
      {"a failure without the device's error record", resp::HTTPFailureResponse{state}, "",
       "Error: Got unexpected response: " + velto_types::to_debug(state) + "\n", 3, std::nullopt},
      {"a completion event", resp::WebsocketSuccessResponse{event}, velto_types::json::to_string_pretty(event) + "\n",
       "", 0, std::nullopt},
      {"a failed completion",
       resp::WebsocketErrorResponse{velto_types::error::NotImplemented{501, "Not Implemented", "m"}}, "",
       "Error: 501 Not Implemented: m\n", 5, std::nullopt},
      {"no reply: the channel closed", std::nullopt, "",
       "Error: Unexpected response on channel: channel is empty and disconnected\n", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = exchange(c.reply);
    // None of these replies makes the exchange fail; only client errors do, as the next test
    // shows.
    ASSERT_TRUE(seen.result.has_value());
    EXPECT_EQ(seen.out, c.out);
    EXPECT_EQ(seen.err, c.err);
    EXPECT_EQ(seen.result->code, c.code);
    EXPECT_EQ(seen.result->response, c.handed_back);
  }
}

// A client error in the reply becomes the result's error unchanged, and nothing is printed or
// reported for it.
TEST(AppExchange, ClientFailuresBecomeTheCommandsError) {
  const velto_client::error::VeltoClientError failure(velto_client::error::Http{"connect failed"});
  const Seen seen = exchange(resp::ErrorResponse{failure});
  ASSERT_FALSE(seen.result.has_value());
  EXPECT_EQ(seen.result.error(), failure);
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(seen.err, "");

  // With the client thread gone the request cannot even be sent.
  auto [request_tx, request_rx] = velto_client::channel::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
  { auto gone = std::move(request_rx); }
  const auto unsent = velto::shared::send_recv_direct_command(
      request_tx, response_rx, ApiRequest::make<ApiRequest::Kind::SystemPause>(), std::nullopt);
  ASSERT_FALSE(unsent.has_value());
  // That failure surfaces as a Client-kind error rather than as an exit code.
  EXPECT_EQ(unsent.error().kind(), velto_client::error::VeltoClientError::Kind::Client);
}

}  // namespace

}  // namespace exchange_test
