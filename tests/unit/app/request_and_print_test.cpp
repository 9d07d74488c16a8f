// The single-exchange commands' pattern: which reply records print, and how,
// and which end the command with exit code 3.

#include "shared/request_and_print.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/events.hpp>
#include <velto_types/error.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>

#include "handlers/system_handlers.hpp"
#include "handlers/test_script_run_handlers.hpp"

namespace request_and_print_test {

namespace {

namespace resp = velto_client::api_responses;
namespace http = velto_types::http_responses;
using velto::shared::EmptyShown;
using velto::shared::Expected;
using velto::shared::HandlerChannels;
using velto_client::api_requests::ApiRequest;

// Each case queues one reply and sets an Expected list of record kinds. It then checks what
// request_and_print writes to each stream and the exit code it returns. A reply whose kind is in
// the list prints as pretty JSON plus a newline, even when it is one of several listed kinds. The
// refusal carries a 409 Conflict and expects the same report and code 4 that determine_return_code
// gives a device error.
TEST(RequestAndPrint, ExpectedRecordsPrintAsTheCommandShowsThem) {
  const http::HTTPResponse empty(http::EmptyResponse{});
  const http::HTTPResponse state(http::SystemStateResponse{});
  const http::HTTPResponse refusal(http::ErrorResponse{velto_types::error::Conflict{409, "Conflict", "busy"}});
  // out and err are the exact captured texts of standard output and standard error, and code is
  // the value inside the returned result.
  struct Case {
    const char* name;
    resp::ApiResponse reply;
    Expected expected;
    std::string out;
    std::string err;
    std::uint32_t code;
  };
  // For an empty reply, acknowledged() prints "Ok", EmptyShown::Json prints "{}" and
  // EmptyShown::Nothing prints nothing. A StringResponse still prints its text under Nothing, so
  // that choice covers only the empty record.
  const Case cases[] = {
      {"a record",
       resp::HTTPSuccessResponse{state},
       {{http::HTTPResponse::Kind::SystemStateResponse}},
       velto_types::json::to_string_pretty(state) + "\n",
       "",
       0},
      {"one of several records",
       resp::HTTPSuccessResponse{state},
       {{http::HTTPResponse::Kind::SystemInfoResponse, http::HTTPResponse::Kind::SystemStateResponse}},
       velto_types::json::to_string_pretty(state) + "\n",
       "",
       0},
      {"an acknowledgement", resp::HTTPSuccessResponse{empty}, velto::shared::acknowledged(), "Ok\n", "", 0},
      {"an acknowledgement shown as the record",
       resp::HTTPSuccessResponse{empty},
       {{http::HTTPResponse::Kind::EmptyResponse}, EmptyShown::Json},
       "{}\n",
       "",
       0},
      {"an acknowledgement with no news",
       resp::HTTPSuccessResponse{empty},
       {{http::HTTPResponse::Kind::EmptyResponse}, EmptyShown::Nothing},
       "",
       "",
       0},
      {"a text reply, printed by the exchange",
       resp::StringResponse{"out"},
       {{http::HTTPResponse::Kind::EmptyResponse}, EmptyShown::Nothing},
       "out\n",
       "",
       0},
      {"the device's refusal keeps its code and prints nothing", resp::HTTPFailureResponse{refusal},
       velto::shared::acknowledged(), "", "Error: 409 Conflict: busy\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh channels for every case, so no reply left from an earlier case can answer this one.
    auto [request_tx, request_rx] = velto_client::channel::unbounded<ApiRequest>();
    auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
    auto [event_tx, event_rx] = velto_client::channel::unbounded<velto_client::events::Event>();
    // The reply is queued before the call, so the exchange finds it already waiting instead of
    // blocking.
    ASSERT_TRUE(response_tx.send(c.reply));
    // Both streams are captured before the call and read right after it, so only this exchange's
    // output is compared.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The fourth HandlerChannels member is left empty here. The next test fills it with a check
    // that can refuse a request before it is sent.
    const auto result = velto::shared::request_and_print(
        HandlerChannels{request_tx, response_rx, event_rx, {}}, "test", "Asking...",
        ApiRequest::make<ApiRequest::Kind::SystemGetState>(), std::nullopt, c.expected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    // Even the device's refusal comes back as a value (an exit code), not as an error of the call.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.code);
  }
}

// When the fourth member returns an error for the request, request_and_print hands back that same
// error instead of an exit code.
TEST(RequestAndPrint, RefusedBeforeSendingSendsNothing) {
  auto [request_tx, request_rx] = velto_client::channel::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
  auto [event_tx, event_rx] = velto_client::channel::unbounded<velto_client::events::Event>();
  const velto_client::error::VeltoClientError down(velto_client::error::Http{"the event stream did not open"});
  const auto result = velto::shared::request_and_print(
      HandlerChannels{request_tx, response_rx, event_rx, [&](const ApiRequest&) { return std::optional(down); }},
      "test", "Asking...", ApiRequest::make<ApiRequest::Kind::SystemPause>(), std::nullopt,
      velto::shared::acknowledged());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), down);
  // An empty request channel shows the refused request was never sent.
  EXPECT_FALSE(request_rx.try_recv().has_value());
}

// Each case runs a real handler against a reply of the wrong kind. The outcome is exit code 3, and
// the request has still gone out, so the mismatch is judged only after the exchange.
TEST(RequestAndPrint, ReplyOfAnUnexpectedKindExitsThree) {
  namespace resp = velto_client::api_responses;
  namespace http = velto_types::http_responses;
  using velto::shared::HandlerChannels;
  // A fixed run id, needed only to build the Stdout command for the second case.
  const auto run_uuid = velto_types::Uuid::parse("5e000000-0000-4000-8000-00000000000e").value();
  struct Case {
    const char* name;
    // A std::function, so handlers taking different arguments fit in one table.
    std::function<velto::shared::CommandOutcome(const HandlerChannels&)> command;
    resp::ApiResponse reply;
  };
  const Case cases[] = {
      {"a state answered with another record",
       [](const HandlerChannels& c) { return velto::system_handlers::state(c); },
       resp::HTTPSuccessResponse{http::HTTPResponse(http::SystemInfoResponse{})}},
      {"a run's output answered with a record",
       [&](const HandlerChannels& c) {
         return velto::test_script_run_handlers::stdout(velto::cli_commands::Stdout{run_uuid}, c);
       },
       resp::HTTPSuccessResponse{http::HTTPResponse(http::SystemStateResponse{})}},
      {"a refusal without the device's error record",
       [](const HandlerChannels& c) { return velto::system_handlers::state(c); },
       resp::HTTPFailureResponse{http::HTTPResponse(http::SystemStateResponse{})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [request_tx, request_rx] = velto_client::channel::unbounded<velto_client::api_requests::ApiRequest>();
    auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
    auto [event_tx, event_rx] = velto_client::channel::unbounded<velto_client::events::Event>();
    ASSERT_TRUE(response_tx.send(c.reply));
    const auto result = c.command(HandlerChannels{request_tx, response_rx, event_rx, {}});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 3u);
    // try_recv finding the request proves it was sent before the reply was judged.
    EXPECT_TRUE(request_rx.try_recv().has_value()) << "the request went out";
  }
}

}  // namespace

}  // namespace request_and_print_test
