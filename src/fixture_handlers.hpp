#pragma once
// The request handlers of the fixture family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::fixture_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `FixtureSetGpioDirection`
HandlerResult set_gpio_direction(HandlerContext context, api_requests::FixtureSetGpioDirection payload);
// `FixtureGetGpioDirection`
HandlerResult get_gpio_direction(HandlerContext context, api_requests::FixtureGetGpioDirection payload);
// `FixtureSetGpio`
HandlerResult set_gpio(HandlerContext context, api_requests::FixtureSetGpio payload);
// `FixtureGetGpio`
HandlerResult get_gpio(HandlerContext context, api_requests::FixtureGetGpio payload);
// `FixtureRestart`
HandlerResult restart(HandlerContext context);

}  // namespace velto_client::fixture_handlers
