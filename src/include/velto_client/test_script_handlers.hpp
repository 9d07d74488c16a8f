#pragma once
// The request handlers of the test script family.
//
// Not served by this build yet: each fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::test_script_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `TestScriptAdd`
HandlerResult add(HandlerContext context, api_requests::TestScriptAdd payload);
// `TestScriptTag`
HandlerResult tag(HandlerContext context, api_requests::TestScriptTag payload);
// `TestScriptGet`
HandlerResult get(HandlerContext context, api_requests::TestScriptGet payload);
// `TestScriptSet`
HandlerResult set(HandlerContext context, api_requests::TestScriptSet payload);
// `TestScriptRemove`
HandlerResult remove(HandlerContext context, api_requests::TestScriptRemove payload);
// `TestScriptCheck`
HandlerResult check(HandlerContext context, api_requests::TestScriptCheck payload);
// `TestScriptRun`
HandlerResult run(HandlerContext context, api_requests::TestScriptRun payload);

}  // namespace velto_client::test_script_handlers
