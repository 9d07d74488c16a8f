#include <velto_client/test_suite_run_handlers.hpp>

namespace velto_client::test_suite_run_handlers {

using handlers::not_in_this_build;

HandlerResult get(HandlerContext, api_requests::TestSuiteRunGet) { return not_in_this_build("TestSuiteRunGet"); }
HandlerResult remove(HandlerContext, api_requests::TestSuiteRunRemove) { return not_in_this_build("TestSuiteRunRemove"); }

}  // namespace velto_client::test_suite_run_handlers
