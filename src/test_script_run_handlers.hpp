#pragma once
// The request handlers of the test-script run family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::test_script_run_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `TestScriptRunGet`
HandlerResult get(HandlerContext context, api_requests::TestScriptRunGet payload);
// `TestScriptRunStdout`
HandlerResult stdout(HandlerContext context, api_requests::TestScriptRunStdout payload);
// `TestScriptRunResults`
HandlerResult results(HandlerContext context, api_requests::TestScriptRunResults payload);
// `TestScriptRunRemove`
HandlerResult remove(HandlerContext context, api_requests::TestScriptRunRemove payload);

}  // namespace velto_client::test_script_run_handlers
