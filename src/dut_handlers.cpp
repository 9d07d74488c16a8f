#include <velto_client/dut_handlers.hpp>

namespace velto_client::dut_handlers {

using handlers::not_in_this_build;

HandlerResult restart(HandlerContext) { return not_in_this_build("DutRestart"); }

}  // namespace velto_client::dut_handlers
