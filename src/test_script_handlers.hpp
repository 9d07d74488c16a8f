#pragma once
// The request handlers of the test script family.
//
// `add`, `check` and `run` follow their command to its events: the effect
// event of their own request (an upload's added scripts, a check's findings,
// a run's start or end) is the reply; a command that failed is answered with
// its error; one that succeeded without its effect event with
// `EmptyResponse`. `get` lists, fetches metadata or downloads into a file
// with one GET. `set` replaces the content (when given), then the metadata;
// each accepted step is answered with its change event, and the metadata
// request goes out before the content step's reply (the command line ends
// with the first reply). `tag` and `remove` are the shared tag and removal
// procedures of every stored-object family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::test_script_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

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
