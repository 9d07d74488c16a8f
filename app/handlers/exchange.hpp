#pragma once
// The request exchange that every command handler goes through, the one print
// function for results, and the turning of device errors into exit codes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/events.hpp>
#include <velto_types/error.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

namespace velto::shared {

using velto_client::api_requests::ApiRequest;
using velto_client::api_responses::ApiResponse;
using velto_client::error::VeltoClientError;
using velto_types::http_responses::HTTPResponse;

enum class TextStyle : std::uint8_t { Bold };

// Writes `text` unchanged to standard error and flushes: every report and
// error line of the program goes out through here.
void write_stderr(std::string_view text);

// Writes `text` unchanged to standard output (styled only when it is a
// terminal) and flushes.
void velto_print(std::string text, std::optional<TextStyle> style = std::nullopt);

// Prints a value as pretty JSON followed by a line end, as velto_print would
// print that text, but written out piece by piece as it is produced.
void print_json(const HTTPResponse& response, std::optional<TextStyle> style = std::nullopt);
void print_json(const velto_types::events::Event& event, std::optional<TextStyle> style = std::nullopt);

// The error number of the first write or flush of standard output that
// failed, if one did; what was to be printed after it was dropped.
std::optional<int> stdout_failure();

// Reports a device error on standard error; gives 4 for the client-side kinds
// and 5 for the server-side ones.
std::uint32_t determine_return_code(const velto_types::error::VeltoError& error);

// How long the exchange waits for a reply: 60 s without a time-out, 10 s for
// a time-out of 0, the time-out and one second more otherwise. Both saturate:
// a time-out near the 64-bit limit means no practical deadline.
std::uint64_t reply_wait_seconds(std::optional<std::uint64_t> timeout);
std::uint64_t reply_wait_millis(std::optional<std::uint64_t> timeout);

// An exit code, and the reply record the caller still has to print (only
// for an HTTP success, or the device's error reply already reported).
struct Exchanged {
  std::uint32_t code = 0;
  std::optional<HTTPResponse> response;
};
using ExchangeResult = velto_types::Result<Exchanged, VeltoClientError>;

// Sends `request`, waits for its one reply until the deadline, prints the
// replies that need no interpretation and gives the outcome.
ExchangeResult send_recv_direct_command(velto_client::channel::Sender<ApiRequest> request_sender,
                                        velto_client::channel::Receiver<ApiResponse> response_receiver,
                                        ApiRequest request, std::optional<std::uint64_t> timeout);

// A handler's result: the exit code, or the client error for the report.
using HandlerResult = velto_types::Result<std::uint32_t, VeltoClientError>;

// What every command handler is given by the executor. Handlers copy the
// channel ends they use; the copies go when the handler returns, so only the
// executor's own ends decide when a channel closes.
struct HandlerChannels {
  velto_client::channel::Sender<ApiRequest> requests;
  velto_client::channel::Receiver<ApiResponse> responses;
  velto_client::channel::Receiver<velto_client::events::Event> events;
  // Asked before a request is sent: an error ends the handler with it and the
  // request is not sent (the event stream a request depends on is not up).
  std::function<std::optional<VeltoClientError>(const ApiRequest&)> before_send;
};

// The handler pattern shared by the single-exchange commands: the debug line,
// the request, the exchange, then the expected reply record printed as bold
// pretty JSON ("Ok" for `EmptyResponse`); the device's error reply keeps the
// exchange's code; any other record is logged as `unexpected` ("{:?}" is its
// debug text) and gives 3.
HandlerResult request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                std::string_view debug_text, ApiRequest request, std::optional<std::uint64_t> timeout,
                                HTTPResponse::Kind expected, std::string_view unexpected = "Unexpected reply");

// How an expected `EmptyResponse` is shown: "Ok", the empty record as JSON
// ("{}"), or nothing (the reply carried no news of its own).
enum class EmptyShown : std::uint8_t { Ok, Json, Nothing };

// The reply records a subcommand expects and how they are shown.
struct Expected {
  std::vector<HTTPResponse::Kind> kinds;
  EmptyShown empty = EmptyShown::Ok;
  std::string_view unexpected = "Unexpected reply";
};

// The handler pattern for a subcommand that expects one of several records.
HandlerResult request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                std::string_view debug_text, ApiRequest request, std::optional<std::uint64_t> timeout,
                                const Expected& expected);

}  // namespace velto::shared
