#pragma once
// The request handlers of the device under test family.
//
// Not served by this build yet: each fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::dut_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `DutRestart`
HandlerResult restart(HandlerContext context);

}  // namespace velto_client::dut_handlers
