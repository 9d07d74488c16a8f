/*
 * Forwards fixture GPIO and restart requests to the HTTP service, one request per handler, through
 * exchange_and_reply. Writes and the restart use the acknowledged rule and expect EmptyResponse.
 * Reads use the read rule and decode a direction or bit response. Paths are built from the GPIO
 * line index.
 */
#include "fixture_handlers.hpp"

#include <string>

#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>

namespace velto_client::fixture_handlers {

namespace {

namespace replies = velto_types::http_responses;
namespace bodies = velto_types::http_requests;
using handler_context::exchange_and_reply;
using handler_context::ReplyRule;
using handler_context::WithoutContent;

constexpr std::string_view log_target = "velto_client::fixture_handlers";
// Restarts and sets are acknowledged with `EmptyResponse` whatever body came;
// reads need their record.
constexpr ReplyRule acknowledged{log_target, WithoutContent::reply_empty()};
constexpr ReplyRule read{log_target, handler_context::unexpected_empty};

// Index 3 gives "v1/fixture/gpio/3", and its direction path is "v1/fixture/gpio/3/direction".
std::string line_path(velto_types::Usize index) { return "v1/fixture/gpio/" + std::to_string(index.value); }
std::string direction_path(velto_types::Usize index) { return line_path(index) + "/direction"; }

}  // namespace

HandlerResult set_gpio_direction(HandlerContext context, api_requests::FixtureSetGpioDirection payload) {
  // Sends the direction by PUT as a SetDirection body.
  return exchange_and_reply<replies::EmptyResponse>(context, acknowledged, http_client::Method::Put,
                                                    direction_path(payload.index),
                                                    std::optional(bodies::SetDirection{payload.direction_out}));
}

HandlerResult get_gpio_direction(HandlerContext context, api_requests::FixtureGetGpioDirection payload) {
  // A GET with no body; the reply is decoded as DirectionResponse.
  return exchange_and_reply<replies::DirectionResponse>(context, read, http_client::Method::Get,
                                                        direction_path(payload.index));
}

HandlerResult set_gpio(HandlerContext context, api_requests::FixtureSetGpio payload) {
  // Same path as get_gpio, with the state sent by PUT as a SetBit body.
  return exchange_and_reply<replies::EmptyResponse>(context, acknowledged, http_client::Method::Put,
                                                    line_path(payload.index),
                                                    std::optional(bodies::SetBit{payload.state}));
}

HandlerResult get_gpio(HandlerContext context, api_requests::FixtureGetGpio payload) {
  // A GET with no body; the reply is decoded as BitResponse.
  return exchange_and_reply<replies::BitResponse>(context, read, http_client::Method::Get, line_path(payload.index));
}

HandlerResult restart(HandlerContext context) {
  // A POST with no body, acknowledged like the writes.
  return exchange_and_reply<replies::EmptyResponse>(context, acknowledged, http_client::Method::Post,
                                                    "v1/fixture/restart");
}

}  // namespace velto_client::fixture_handlers
