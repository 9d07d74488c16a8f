#pragma once
// The request handlers of the test suite family.
//
// Not served by this build yet: each fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::test_suite_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `TestSuiteAdd`
HandlerResult add(HandlerContext context, api_requests::TestSuiteAdd payload);
// `TestSuiteTag`
HandlerResult tag(HandlerContext context, api_requests::TestSuiteTag payload);
// `TestSuiteGet`
HandlerResult get(HandlerContext context, api_requests::TestSuiteGet payload);
// `TestSuiteBuild`
HandlerResult build(HandlerContext context, api_requests::TestSuiteBuild payload);
// `TestSuiteRemove`
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRemove payload);
// `TestSuiteRunStart`
HandlerResult run(HandlerContext context, api_requests::TestSuiteRunStart payload);

}  // namespace velto_client::test_suite_handlers
