#pragma once
// The request handlers of the test-suite run family.
//
// Not served by this build yet: each fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::test_suite_run_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `TestSuiteRunGet`
HandlerResult get(HandlerContext context, api_requests::TestSuiteRunGet payload);
// `TestSuiteRunRemove`
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRunRemove payload);

}  // namespace velto_client::test_suite_run_handlers
