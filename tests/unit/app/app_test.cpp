// The report forms of the client errors that reach the program entry.

#include "app.hpp"

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/events.hpp>
#include <velto_types/error.hpp>

#include "exit_codes.hpp"
#include "handlers/exchange.hpp"
#include "handlers/system_handlers.hpp"
#include "handlers/test_script_run_handlers.hpp"

namespace app_test {

namespace {

using velto_client::error::VeltoClientError;

TEST(AppReport, FormsAndCodes) {
  struct Case {
    VeltoClientError error;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {VeltoClientError(velto_client::error::Server{"no \"cookie\""}),
       "Server Error:\n   message: \"no \\\"cookie\\\"\"\n", 5},
      {VeltoClientError(velto_client::error::Http{"connect failed"}), "Error: HTTP: connect failed\n", 2},
      {VeltoClientError(velto_types::error::BadArgument::with_message("Root CA file was not found")),
       "Error: Usage: \"Root CA file was not found\"\n", 2},
      {VeltoClientError(velto_types::error::Unauthorized{401, "Unauthorized", "bad login"}),
       "Error: Unauthorized: bad login\n", 2},
      {VeltoClientError(velto_types::error::NotFound{404, "Not Found", "gone"}),
       "Error: Other: NotFound(NotFound { status_code: 404, reason: \"Not Found\", message: \"gone\" })\n", 1},
  };
  for (const Case& c : cases) {
    const velto::ErrorReport report = velto::error_report(c.error);
    EXPECT_EQ(report.text, c.text);
    EXPECT_EQ(report.code, c.code);
  }
}

TEST(AppReport, ClientErrorShowsMessageIdAndLink) {
  const VeltoClientError error =
      velto_client::error::client_error("went \"wrong\"", velto_client::error::sites::app_executor_fault);
  const auto& record = std::get<velto_client::error::Client>(error.value);
  const velto::ErrorReport report = velto::error_report(error);
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.text,
            "Error:\nAn unexpected error occurred:\n\n   message: \"went \\\"wrong\\\"\"\n   id:      " +
                record.error_id.to_string() +
                "\n\nReport this failure or find out more about it here, or try verbose mode (`-vvv`):\n\n   " +
                record.report_to_url + "\n\n");
}

TEST(AppReport, ClientErrorKindsChooseTheirExitCode) {
  // Usage, transport and authorization errors exit 2, the server's own 5,
  // every other kind (device-shaped ones included) 1.
  using Kind = VeltoClientError::Kind;
  struct Case {
    Kind kind;
    int code;
  };
  const Case cases[] = {
      {Kind::Client, 1},
      {Kind::Server, 5},
      {Kind::Http, 2},
      {Kind::BadArgument, 2},
      {Kind::Unauthorized, 2},
      {Kind::ResourceLimit, 1},
      {Kind::NotFound, 1},
      {Kind::Conflict, 1},
      {Kind::General, 1},
      {Kind::NotImplemented, 1},
      {Kind::ServiceUnavailable, 1},
  };
  ASSERT_EQ(std::size(cases), std::variant_size_v<VeltoClientError::Variant>) << "one case per kind";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(velto::exit_status(velto::exit_code(c.kind)), c.code);
  }
}

TEST(AppReport, DeviceErrorKindsChooseTheirExitCode) {
  // A device error of a server-side kind exits 5, every other kind 4.
  namespace e = velto_types::error;
  struct Case {
    e::VeltoError error;
    std::uint32_t code;
  };
  e::General general;
  general.status_code = 500;
  general.reason = "Internal Server Error";
  const Case cases[] = {
      {e::BadArgument{400, "Bad Request", "m"}, 4},
      {e::Unauthorized{401, "Unauthorized", "m"}, 4},
      {e::ResourceLimit{403, "Forbidden", "m"}, 4},
      {e::NotFound{404, "Not Found", "m"}, 4},
      {e::Conflict{409, "Conflict", "m"}, 4},
      {e::PayloadTooLarge{413, "Payload Too Large", "m"}, 4},
      {e::AmbiguousReference{300, "Multiple Choices", "m"}, 4},
      {e::FailedDependency{424, "Failed Dependency", "m"}, 4},
      {general, 5},
      {e::NotImplemented{501, "Not Implemented", "m"}, 5},
      {e::ServiceUnavailable{503, "Service Unavailable", "m"}, 5},
  };
  ASSERT_EQ(std::size(cases), std::variant_size_v<e::VeltoError::Variant>) << "one case per kind";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.variant_name());
    EXPECT_EQ(velto::shared::determine_return_code(c.error), c.code);
  }
}

TEST(AppExchange, ReplyOfAnUnexpectedKindExitsThree) {
  namespace resp = velto_client::api_responses;
  namespace http = velto_types::http_responses;
  using velto::shared::HandlerChannels;
  const auto run_uuid = velto_types::Uuid::parse("5e000000-0000-4000-8000-00000000000e").value();
  struct Case {
    const char* name;
    std::function<velto::shared::HandlerResult(const HandlerChannels&)> command;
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
    EXPECT_TRUE(request_rx.try_recv().has_value()) << "the request went out";
  }
}

}  // namespace

}  // namespace app_test
