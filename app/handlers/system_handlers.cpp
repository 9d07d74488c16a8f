/*
 * Builds the requests of the `system` commands and runs them through the shared request-and-print
 * exchange, except `watch`, which sends its request and then streams events until the channel
 * ends. `pretty_event` turns each event's JSON text into the masked, indented text that `watch`
 * prints in bold. The single-exchange commands carry no time-out, so they use the untimed reply
 * wait.
 */
#include "handlers/system_handlers.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include <velto_client/log.hpp>
#include <velto_client/secret_mask.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/json/writer.hpp>

#include "shared/print.hpp"
#include "shared/request_and_print.hpp"
#include "shared/return_code.hpp"

namespace velto::system_handlers {

namespace {

constexpr std::string_view log_target = "velto::system_handlers";

using velto_client::api_requests::ApiRequest;
using Kind = ApiRequest::Kind;
using Reply = velto_types::http_responses::HTTPResponse::Kind;

// Uses the single-kind overload, so an expected `EmptyResponse` is shown as "Ok"; any other record
// than `expected` gives exit code 3.
CommandOutcome simple(const HandlerChannels& channels, std::string_view debug_text, ApiRequest request,
                      Reply expected) {
  return shared::request_and_print(channels, log_target, debug_text, std::move(request), std::nullopt, expected);
}

namespace json = velto_types::json;

}  // namespace

velto_types::Result<std::string, velto_types::json::Error> pretty_event(std::string_view text) {
  // The original text is parsed first, so text that is not JSON fails with the parser's error
  // before any masking is tried.
  auto parsed = json::parse_value(text);
  if (!parsed) return velto_types::Unexpected{std::move(parsed).error()};
  // Masked in the text, by the same routine as the event's log lines; a
  // JSON text stays JSON when values in it are replaced by a string.
  const std::string masked = velto_client::secret_mask::mask_secrets(text);
  // Reparsing only when masking changed something saves a second parse for the usual event with no
  // secret in it; if the masked text no longer parses, that error is returned instead.
  if (masked != text) {
    parsed = json::parse_value(masked);
    if (!parsed) return velto_types::Unexpected{std::move(parsed).error()};
  }
  std::string out;
  json::Writer w(out, json::Writer::Style::Pretty);
  // The tree is written, not the input text, so the output's layout never depends on the device's
  // spacing.
  json::write_tree(w, *parsed);
  return out;
}

CommandOutcome info(const HandlerChannels& channels) {
  return simple(channels, "Getting status...", ApiRequest::make<Kind::SystemGetInfo>(), Reply::SystemInfoResponse);
}

CommandOutcome requests(const HandlerChannels& channels) {
  return simple(channels, "Getting Requests...", ApiRequest::make<Kind::SystemGetRequests>(),
                Reply::GetRequestsResponse);
}

CommandOutcome request_status(const velto_types::Uuid& uuid, const HandlerChannels& channels) {
  // The payload is filled field by field; only its UUID is set here.
  velto_client::api_requests::SystemGetRequestStatus payload;
  payload.uuid = uuid;
  return simple(channels, "Getting request status...",
                ApiRequest::make<Kind::SystemGetRequestStatus>(std::move(payload)), Reply::GetRequestStatusResponse);
}

CommandOutcome state(const HandlerChannels& channels) {
  return simple(channels, "Getting system state...", ApiRequest::make<Kind::SystemGetState>(),
                Reply::SystemStateResponse);
}

CommandOutcome pause(const HandlerChannels& channels) {
  return simple(channels, "Pausing system...", ApiRequest::make<Kind::SystemPause>(), Reply::EmptyResponse);
}

CommandOutcome resume(const HandlerChannels& channels) {
  return simple(channels, "Resuming system...", ApiRequest::make<Kind::SystemResume>(), Reply::EmptyResponse);
}

CommandOutcome stop(const HandlerChannels& channels) {
  return simple(channels, "Stopping system...", ApiRequest::make<Kind::SystemStop>(), Reply::EmptyResponse);
}

CommandOutcome abort(const HandlerChannels& channels) {
  return simple(channels, "Aborting system...", ApiRequest::make<Kind::SystemAbort>(), Reply::EmptyResponse);
}

CommandOutcome send_logs(const HandlerChannels& channels) {
  return simple(channels, "Sending logs...", ApiRequest::make<Kind::SystemSendLogs>(), Reply::EmptyResponse);
}

CommandOutcome watch(const HandlerChannels& channels) {
  using velto_client::events::Event;
  VELTO_LOG_DEBUG(log_target, "Watching system events...");
  ApiRequest request = ApiRequest::make<Kind::SystemWatch>();
  // The same gate the shared exchange applies: a refusal ends the command before the watch request
  // reaches the device.
  if (channels.before_send) {
    if (auto refused = channels.before_send(request)) return velto_types::Unexpected{std::move(*refused)};
  }
  if (auto sent = channels.requests.send(std::move(request)); !sent) {
    return velto_types::Unexpected{velto_client::error::VeltoClientError::from(std::move(sent).error())};
  }
  // The one-second wait only keeps the loop responsive to a disconnect; a timeout is retried, so
  // the watch runs until the channel closes, a shutdown event arrives, an event fails to parse or
  // output fails.
  for (;;) {
    auto received = channels.events.recv_timeout(std::chrono::seconds(1));
    if (!received) {
      if (received.error() == velto_client::channel::RecvTimeoutError::Timeout) continue;
      VELTO_LOG_WARN(log_target, "Channel disconnected, quitting");
      return shared::outcome_code(shared::Ending::Done);
    }
    Event& event = *received;
    switch (event.kind()) {
      // The startup event carries nothing to print and is skipped.
      case Event::Kind::Startup: continue;
      case Event::Kind::Shutdown:
        VELTO_LOG_WARN(log_target, "Channel shutting down, quitting");
        return shared::outcome_code(shared::Ending::Done);
      case Event::Kind::WebsocketText: {
        // Relies on a `WebsocketText` event holding its payload as a `std::string` alternative of
        // `value`.
        auto printed = pretty_event(std::get<std::string>(event.value));
        if (!printed) {
          return velto_types::Unexpected{velto_client::error::VeltoClientError::from(std::move(printed).error())};
        }
        // The newline is appended here because `pretty_event` gives the JSON text without a line
        // end.
        shared::velto_print(std::move(*printed) + "\n", shared::TextStyle::Bold);
        // Nobody reads what follows; main reports the failed write.
        if (shared::stdout_failure()) return shared::outcome_code(shared::Ending::OutputFailed);
        continue;
      }
    }
  }
}

}  // namespace velto::system_handlers
