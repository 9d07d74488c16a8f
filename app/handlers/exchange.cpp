/*
 * Carries one request to the client thread and turns its reply into output and an exit code.
 * send_recv_direct_command sends on the request channel, waits with a deadline that stretches
 * while a file transfer keeps making progress, and maps each reply kind to printed text or a code.
 * request_and_print adds the optional before_send check and prints an HTTP reply only when its
 * kind is expected. Standard output shares one error flag, so after the first failed write or
 * flush nothing more is written.
 */
#include "handlers/exchange.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>
#include <variant>

#include <velto_client/deadline.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/log.hpp>
#include <velto_types/events.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/json/writer.hpp>

#include "exit_codes.hpp"

namespace velto::shared {

namespace {

constexpr std::string_view log_target = "velto::shared";

std::string quoted(const std::string& text) { return velto_types::to_debug(text); }

// The error number of the first failed write or flush of standard output.
// Nothing more is written after it: the output is incomplete either way.
int stdout_error = 0;

// Skips empty text, and all text once an error is recorded; errno is cleared first so that a short
// write which leaves it zero is still recorded, as EIO.
void write_out(std::string_view text) {
  if (stdout_error != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) stdout_error = errno != 0 ? errno : EIO;
}

void flush_out() {
  if (stdout_error != 0) return;
  errno = 0;
  if (std::fflush(stdout) != 0) stdout_error = errno != 0 ? errno : EIO;
}

// Bold is used only when a style is asked for and standard output is a terminal, so piped output
// carries no escape codes.
bool styled(std::optional<TextStyle> style) { return style && ::isatty(STDOUT_FILENO) == 1; }

class StdoutSink final : public velto_types::json::Writer::Sink {
 public:
  void write(std::string_view text) override { write_out(text); }
};

// Pretty JSON goes out through a buffer of this size, never as one text: a
// listing of many megabytes would otherwise be held twice over while its
// text grows.
constexpr std::size_t print_chunk = 64 * 1024;

template <class T, class Write>
void print_pretty(const T& value, std::optional<TextStyle> style, Write write) {
  const bool bold = styled(style);
  if (bold) write_out("\x1b[1m");
  StdoutSink sink;
  std::string buffer;
  buffer.reserve(print_chunk + 4096);
  velto_types::json::Writer w(buffer, velto_types::json::Writer::Style::Pretty, sink, print_chunk);
  write(w, value);
  // The newline goes into the writer's buffer before the final flush, so it leaves with the last
  // chunk and before the bold reset code.
  buffer += '\n';
  w.flush();
  if (bold) write_out("\x1b[0m");
  flush_out();
}

}  // namespace

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void velto_print(std::string text, std::optional<TextStyle> style) {
  const bool bold = styled(style);
  if (bold) write_out("\x1b[1m");
  write_out(text);
  if (bold) write_out("\x1b[0m");
  flush_out();
}

void print_json(const HTTPResponse& response, std::optional<TextStyle> style) {
  print_pretty(response, style, velto_types::json::Codec<HTTPResponse>::write);
}

void print_json(const velto_types::events::Event& event, std::optional<TextStyle> style) {
  print_pretty(event, style, velto_types::json::Codec<velto_types::events::Event>::write);
}

std::optional<int> stdout_failure() {
  if (stdout_error == 0) return std::nullopt;
  return stdout_error;
}

// Prints one report per error record to standard error, with extra hints for bad arguments,
// authorization failures and General errors (which add the error id and where to report it), then
// maps the error's kind to the exit code.
std::uint32_t determine_return_code(const velto_types::error::VeltoError& error) {
  using velto_types::error::General;
  std::visit(
      [](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        std::string text = fmt::format("Error: {} {}: {}\n", record.status_code, record.reason, record.message);
        if constexpr (std::is_same_v<R, velto_types::error::BadArgument>) {
          text += "Invalid argument or parameter provided\n";
        } else if constexpr (std::is_same_v<R, velto_types::error::Unauthorized>) {
          text += "\n   Renew token and/or verify login information\n";
          text += "   Use 'velto config --login' or generate using the web interface\n\n";
        } else if constexpr (std::is_same_v<R, General>) {
          text += "\nAn error internal to the Velto itself occurred:\n";
          text += fmt::format("   message: {}\n", quoted(record.message));
          text += fmt::format("   id:      {}\n", record.error_id.to_string());
          text += "Visit here in order to report this failure or to find out more about it:\n";
          text += fmt::format("   {}\n\n", record.report_to_url);
        }
        write_stderr(text);
      },
      error.value);
  return handler_code(exit_code(error.kind()));
}

// Waits 60 s without a timeout, 10 s for a timeout of 0, and one second more than the timeout
// otherwise (30 gives 31); the maximum value is returned as it is, so the +1 cannot wrap.
std::uint64_t reply_wait_seconds(std::optional<std::uint64_t> timeout) {
  if (!timeout) return 60;
  if (*timeout == 0) return 10;
  if (*timeout == std::numeric_limits<std::uint64_t>::max()) return *timeout;
  return *timeout + 1;
}

// Clamps instead of overflowing: any count of seconds above max/1000, such as the unbounded
// maximum from reply_wait_seconds, gives max; 31 gives 31000.
std::uint64_t reply_wait_millis(std::optional<std::uint64_t> timeout) {
  const std::uint64_t seconds = reply_wait_seconds(timeout);
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return seconds > max / 1000 ? max : seconds * 1000;
}

ExchangeResult send_recv_direct_command(velto_client::channel::Sender<ApiRequest> request_sender,
                                        velto_client::channel::Receiver<ApiResponse> response_receiver,
                                        ApiRequest request, std::optional<std::uint64_t> timeout) {
  using velto_client::api_responses::ApiResponse;
  namespace responses = velto_client::api_responses;

  if (auto sent = request_sender.send(std::move(request)); !sent) {
    return velto_types::Unexpected{VeltoClientError::from(std::move(sent).error())};
  }
  const std::uint64_t wait = reply_wait_millis(timeout);
  VELTO_LOG_INFO(log_target, "Request sent, waiting up to {} msec for response", wait);

  // A wait longer than the clock can count is no deadline at all. While a
  // file moves to or from the device the wait counts from its last progress,
  // so a long transfer that keeps moving is never cut, while one that stalls
  // still is.
  using Millis = std::chrono::milliseconds;
  const auto limit = static_cast<std::uint64_t>(Millis::max().count());
  const Millis wait_time(static_cast<Millis::rep>(wait < limit ? wait : limit));
  const auto started = std::chrono::steady_clock::now();
  auto progress = velto_client::http_client::last_transfer_progress();
  // Each receive recomputes the deadline from the latest transfer progress; when
  // deadline_after_progress gives none, the wait is Millis::max().
  const auto receive = [&] {
    const auto deadline = velto_client::deadline_after_progress(wait_time, started, progress);
    return deadline ? response_receiver.recv_deadline(*deadline) : response_receiver.recv_timeout(Millis::max());
  };
  auto received = receive();
  // Only a timeout is retried, and only while the transfer's progress has changed since the last
  // wait; any other receive error, or unchanged progress, ends the loop.
  while (!received && received.error() == velto_client::channel::RecvTimeoutError::Timeout) {
    const auto latest = velto_client::http_client::last_transfer_progress();
    if (latest == progress) break;  // nothing moved since: the wait is over
    progress = latest;
    received = receive();
  }
  // A timeout and a broken channel both end with NoReply (3) and no response; only the message on
  // standard error differs.
  if (!received) {
    if (received.error() == velto_client::channel::RecvTimeoutError::Timeout) {
      write_stderr("Error: Operation timed out\n");
    } else {
      write_stderr(
          fmt::format("Error: Unexpected response on channel: {}\n", velto_client::channel::message(received.error())));
    }
    return Exchanged{handler_code(ExitCode::NoReply), std::nullopt};
  }
  ApiResponse reply = std::move(received).value();
  VELTO_LOG_DEBUG(log_target, "Received response: {}", velto_types::to_debug(reply));

  switch (reply.kind()) {
    // A plain empty reply prints an empty JSON object, {}; a text reply is printed as it is, with
    // a newline.
    case ApiResponse::Kind::EmptyResponse:
      VELTO_LOG_INFO(log_target, "Ok\n");
      velto_print("{}\n");
      return Exchanged{handler_code(ExitCode::Success), std::nullopt};
    case ApiResponse::Kind::StringResponse:
      velto_print(std::get<responses::StringResponse>(reply.value).string_response + "\n");
      return Exchanged{handler_code(ExitCode::Success), std::nullopt};
    // A client-side error from the client thread is passed up as an error, not as a code, for the
    // caller to report.
    case ApiResponse::Kind::ErrorResponse: {
      auto& failure = std::get<responses::ErrorResponse>(reply.value);
      VELTO_LOG_ERROR(log_target, "Client error response: {}", velto_types::to_debug(failure));
      return velto_types::Unexpected{std::move(failure.error)};
    }
    // A successful HTTP reply is handed back unprinted; request_and_print decides whether its kind
    // is one to print.
    case ApiResponse::Kind::HTTPSuccessResponse:
      return Exchanged{handler_code(ExitCode::Success),
                       std::move(std::get<responses::HTTPSuccessResponse>(reply.value).response)};
    // A failure carrying an ErrorResponse is reported on stderr and keeps its device code (4 or 5)
    // while the response is still returned; any other failure body counts as NoReply.
    case ApiResponse::Kind::HTTPFailureResponse: {
      HTTPResponse& response = std::get<responses::HTTPFailureResponse>(reply.value).response;
      if (const auto* error = std::get_if<velto_types::http_responses::ErrorResponse>(&response.value)) {
        VELTO_LOG_WARN(log_target, "Got HTTP error response: {}", velto_types::to_debug(*error));
        const std::uint32_t code = determine_return_code(error->error);
        return Exchanged{code, std::move(response)};
      }
      write_stderr(fmt::format("Error: Got unexpected response: {}\n", velto_types::to_debug(response)));
      return Exchanged{handler_code(ExitCode::NoReply), std::nullopt};
    }
    // Event replies are printed here as JSON, so the caller receives no response to print; an
    // error event gives its device code.
    case ApiResponse::Kind::WebsocketSuccessResponse: {
      const auto& event = std::get<responses::WebsocketSuccessResponse>(reply.value).event;
      VELTO_LOG_INFO(log_target, "Success event response {}\n", velto_types::to_debug(event));
      print_json(event);
      return Exchanged{handler_code(ExitCode::Success), std::nullopt};
    }
    case ApiResponse::Kind::WebsocketErrorResponse:
      return Exchanged{determine_return_code(std::get<responses::WebsocketErrorResponse>(reply.value).error),
                       std::nullopt};
  }
  return Exchanged{handler_code(ExitCode::NoReply), std::nullopt};
}

// Wraps a single expected kind, with an empty reply shown as Ok and the given text used when
// another kind arrives.
HandlerResult request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                std::string_view debug_text, ApiRequest request, std::optional<std::uint64_t> timeout,
                                HTTPResponse::Kind expected, std::string_view unexpected) {
  return request_and_print(channels, log_target, debug_text, std::move(request), timeout,
                           Expected{{expected}, EmptyShown::Ok, unexpected});
}

HandlerResult request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                std::string_view debug_text, ApiRequest request, std::optional<std::uint64_t> timeout,
                                const Expected& expected) {
  VELTO_LOG_DEBUG(log_target, "{}", debug_text);
  // The check runs before anything is sent: a refusal, such as an event stream that did not open,
  // becomes the handler's error and no request leaves.
  if (channels.before_send) {
    if (auto refused = channels.before_send(request)) return velto_types::Unexpected{std::move(*refused)};
  }
  auto exchanged = send_recv_direct_command(channels.requests, channels.responses, std::move(request), timeout);
  if (!exchanged) return velto_types::Unexpected{std::move(exchanged).error()};
  // No response means the exchange already printed or reported everything, so its code is final.
  if (!exchanged->response) return exchanged->code;

  const HTTPResponse& response = *exchanged->response;
  const HTTPResponse::Kind kind = response.kind();
  // An expected kind prints as bold JSON unless it is an empty reply, which shows as JSON, Ok or
  // nothing as Expected::empty selects; the exchange's code is returned either way.
  if (std::find(expected.kinds.begin(), expected.kinds.end(), kind) != expected.kinds.end()) {
    if (kind != HTTPResponse::Kind::EmptyResponse || expected.empty == EmptyShown::Json) {
      print_json(response, TextStyle::Bold);
    } else if (expected.empty == EmptyShown::Ok) {
      velto_print("Ok\n", TextStyle::Bold);
    }
    return exchanged->code;
  }
  // An HTTP error was already reported by determine_return_code, so its device code stands; any
  // other unexpected kind is logged and ends with NoReply (3).
  if (kind == HTTPResponse::Kind::ErrorResponse) return exchanged->code;
  VELTO_LOG_ERROR(log_target, "{}: {}", expected.unexpected, velto_types::to_debug(response));
  return handler_code(ExitCode::NoReply);
}

}  // namespace velto::shared
