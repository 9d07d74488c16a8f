/*
 * Carries out one request and reply round trip with the client over a pair of channels. The
 * request goes out on the sender, and one response is awaited under a deadline that moves forward
 * while a transfer makes progress. The response's kind then decides the outcome. Text, empty and
 * websocket success replies are printed here through print_reply, while an HTTP reply is handed
 * back in Exchanged for the caller to show. A client error comes back as the error side of the
 * result; every other ending is a code from outcome_code or determine_return_code.
 */
#include "shared/exchange.hpp"

#include <chrono>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <velto_client/deadline.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>

#include "shared/print.hpp"
#include "shared/reply_deadline.hpp"
#include "shared/reply_print.hpp"
#include "shared/return_code.hpp"

namespace velto::shared {

ExchangeResult send_recv_direct_command(
    velto_client::channel::Sender<velto_client::api_requests::ApiRequest> request_sender,
    velto_client::channel::Receiver<velto_client::api_responses::ApiResponse> response_receiver,
    velto_client::api_requests::ApiRequest request, std::optional<std::uint64_t> timeout) {
  using velto_client::api_responses::ApiResponse;
  using velto_client::error::VeltoClientError;
  using velto_types::http_responses::HTTPResponse;
  namespace responses = velto_client::api_responses;
  constexpr std::string_view log_target = "velto::shared";

  // A failed send ends the exchange before any wait, and the failure is returned as a client error
  // rather than an exit code.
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
  // The wait is capped at the largest count Millis can hold. A uint64 wait above that cap, such as
  // the maximum of std::uint64_t, would not fit in the signed rep.
  const auto limit = static_cast<std::uint64_t>(Millis::max().count());
  const Millis wait_time(static_cast<Millis::rep>(wait < limit ? wait : limit));
  const auto started = std::chrono::steady_clock::now();
  auto progress = velto_client::http_client::last_transfer_progress();
  // Recomputes the deadline from the current `progress` on each call. When deadline_after_progress
  // gives no deadline, recv_timeout with Millis::max() waits without a bound.
  const auto receive = [&] {
    const auto deadline = velto_client::deadline::deadline_after_progress(wait_time, started, progress);
    return deadline ? response_receiver.recv_deadline(*deadline) : response_receiver.recv_timeout(Millis::max());
  };
  auto received = receive();
  // Each timeout rechecks the transfer progress. If it has moved, the deadline is computed again
  // from the new value and the receive is retried. If it has not moved, the timeout stands and the
  // loop ends.
  while (!received && received.error() == velto_client::channel::RecvTimeoutError::Timeout) {
    const auto latest = velto_client::http_client::last_transfer_progress();
    if (latest == progress) break;  // nothing moved since: the wait is over
    progress = latest;
    received = receive();
  }
  // Any error other than a timeout means the channel gave no reply. It is reported with the
  // channel's own message and a ChannelClosed code.
  if (!received) {
    if (received.error() == velto_client::channel::RecvTimeoutError::Timeout) {
      write_stderr("Error: Operation timed out\n");
      return Exchanged{outcome_code(Ending::TimedOut), std::nullopt};
    }
    write_stderr(
        fmt::format("Error: Unexpected response on channel: {}\n", velto_client::channel::message(received.error())));
    return Exchanged{outcome_code(Ending::ChannelClosed), std::nullopt};
  }
  ApiResponse reply = std::move(received).value();
  VELTO_LOG_DEBUG(log_target, "Received response: {}", velto_types::to_debug(reply));

  switch (reply.kind()) {
    // An empty reply still goes through print_reply, which is how text that the handlers expect to
    // be printed reaches the terminal.
    case ApiResponse::Kind::EmptyResponse:
      VELTO_LOG_INFO(log_target, "Ok\n");
      print_reply(reply);
      return Exchanged{outcome_code(Ending::Done), std::nullopt};
    case ApiResponse::Kind::StringResponse:
      print_reply(reply);
      return Exchanged{outcome_code(Ending::Done), std::nullopt};
    // The client's own failure becomes the error side of the result, to be reported by the program
    // entry.
    case ApiResponse::Kind::ErrorResponse: {
      auto& failure = std::get<responses::ErrorResponse>(reply.value);
      VELTO_LOG_ERROR(log_target, "Client error response: {}", velto_types::to_debug(failure));
      return velto_types::Unexpected{std::move(failure.error)};
    }
    // The HTTP body is returned alongside the Done code, and nothing is printed here.
    case ApiResponse::Kind::HTTPSuccessResponse:
      return Exchanged{outcome_code(Ending::Done),
                       std::move(std::get<responses::HTTPSuccessResponse>(reply.value).response)};
    // Only an HTTP error record gives a code derived from its error, and the response is handed
    // back so it can be shown. Any other failure body is reported as an unexpected reply and is
    // not returned.
    case ApiResponse::Kind::HTTPFailureResponse: {
      HTTPResponse& response = std::get<responses::HTTPFailureResponse>(reply.value).response;
      if (const auto* error = std::get_if<velto_types::http_responses::ErrorResponse>(&response.value)) {
        VELTO_LOG_WARN(log_target, "Got HTTP error response: {}", velto_types::to_debug(*error));
        const std::uint32_t code = determine_return_code(error->error);
        return Exchanged{code, std::move(response)};
      }
      write_stderr(fmt::format("Error: Got unexpected response: {}\n", velto_types::to_debug(response)));
      return Exchanged{outcome_code(Ending::UnexpectedReply), std::nullopt};
    }
    case ApiResponse::Kind::WebsocketSuccessResponse:
      VELTO_LOG_INFO(log_target, "Success event response {}\n",
                     velto_types::to_debug(std::get<responses::WebsocketSuccessResponse>(reply.value).event));
      print_reply(reply);
      return Exchanged{outcome_code(Ending::Done), std::nullopt};
    // Nothing is printed here; the code comes from the websocket error alone.
    case ApiResponse::Kind::WebsocketErrorResponse:
      return Exchanged{determine_return_code(std::get<responses::WebsocketErrorResponse>(reply.value).error),
                       std::nullopt};
  }
  // Reached only for a kind that none of the cases names, since every case above returns.
  return Exchanged{outcome_code(Ending::UnexpectedReply), std::nullopt};
}

}  // namespace velto::shared
