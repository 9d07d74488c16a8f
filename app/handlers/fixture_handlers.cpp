/*
 * Builds the request for each `fixture` command and hands it to the shared request-and-print
 * exchange, with no time-out, so the untimed reply wait applies. Each handler maps its command's
 * options onto a request payload, names the one reply record it expects and leaves sending,
 * waiting, printing and the exit code to `exchange`. An unexpected reply record is reported by the
 * shared pattern and gives exit code 3.
 */
#include "handlers/fixture_handlers.hpp"

#include <utility>

#include "shared/request_and_print.hpp"

namespace velto::fixture_handlers {

namespace {

namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Kind = ApiRequest::Kind;
using Reply = velto_types::http_responses::HTTPResponse::Kind;

// Unlike the `system` handlers, which show an acknowledgement as "Ok", these print the plain JSON
// of the record, so an expected `EmptyResponse` appears as "{}".
CommandOutcome exchange(const HandlerChannels& channels, std::string_view debug_text, ApiRequest request,
                        Reply expected) {
  // An acknowledgement shows as the empty record it is: "{}".
  return shared::request_and_print(channels, "velto::fixture_handlers", debug_text, std::move(request), std::nullopt,
                                   {{expected}, shared::EmptyShown::Json});
}

}  // namespace

CommandOutcome set_gpio_direction(const cli_commands::fixture::SetGpioDirection& command,
                                  const HandlerChannels& channels) {
  // The payload's flag is true only for `Out`, so `In` is sent as false.
  requests::FixtureSetGpioDirection payload{command.index, command.direction == cli_commands::InOrOut::Out};
  return exchange(channels, "Setting fixture GPIO direction...",
                  ApiRequest::make<Kind::FixtureSetGpioDirection>(std::move(payload)), Reply::EmptyResponse);
}

CommandOutcome get_gpio_direction(const cli_commands::fixture::GetGpioDirection& command,
                                  const HandlerChannels& channels) {
  return exchange(channels, "Getting GPIO direction...",
                  ApiRequest::make<Kind::FixtureGetGpioDirection>(requests::FixtureGetGpioDirection{command.index}),
                  Reply::DirectionResponse);
}

CommandOutcome set_gpio(const cli_commands::fixture::SetGpio& command, const HandlerChannels& channels) {
  // The level flag is true only for `On`; every other value is sent as off.
  requests::FixtureSetGpio payload{command.index, command.on_or_off == cli_commands::OnOrOff::On};
  return exchange(channels, "Setting fixture GPIO state...", ApiRequest::make<Kind::FixtureSetGpio>(std::move(payload)),
                  Reply::EmptyResponse);
}

CommandOutcome get_gpio(const cli_commands::fixture::GetGpio& command, const HandlerChannels& channels) {
  return exchange(channels, "Getting GPIO...",
                  ApiRequest::make<Kind::FixtureGetGpio>(requests::FixtureGetGpio{command.index}), Reply::BitResponse);
}

CommandOutcome restart(const HandlerChannels& channels) {
  // A restart is answered with a `RequestResponse` record, not the empty acknowledgement the
  // setters get.
  return exchange(channels, "Restarting fixture...", ApiRequest::make<Kind::FixtureRestart>(), Reply::RequestResponse);
}

}  // namespace velto::fixture_handlers
