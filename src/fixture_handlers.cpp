#include <velto_client/fixture_handlers.hpp>

namespace velto_client::fixture_handlers {

using handlers::not_in_this_build;

HandlerResult set_gpio_direction(HandlerContext, api_requests::FixtureSetGpioDirection) { return not_in_this_build("FixtureSetGpioDirection"); }
HandlerResult get_gpio_direction(HandlerContext, api_requests::FixtureGetGpioDirection) { return not_in_this_build("FixtureGetGpioDirection"); }
HandlerResult set_gpio(HandlerContext, api_requests::FixtureSetGpio) { return not_in_this_build("FixtureSetGpio"); }
HandlerResult get_gpio(HandlerContext, api_requests::FixtureGetGpio) { return not_in_this_build("FixtureGetGpio"); }
HandlerResult restart(HandlerContext) { return not_in_this_build("FixtureRestart"); }

}  // namespace velto_client::fixture_handlers
