#pragma once
// The request handlers of the test-suite run family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::test_suite_run_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `TestSuiteRunGet`
HandlerResult get(HandlerContext context, api_requests::TestSuiteRunGet payload);
// `TestSuiteRunRemove`
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRunRemove payload);

}  // namespace velto_client::test_suite_run_handlers
