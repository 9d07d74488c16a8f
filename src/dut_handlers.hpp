#pragma once
// The request handlers of the device under test family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::dut_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `DutRestart`
HandlerResult restart(HandlerContext context);

}  // namespace velto_client::dut_handlers
