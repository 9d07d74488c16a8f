#include <velto_client/test_suite_handlers.hpp>

namespace velto_client::test_suite_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::TestSuiteAdd) { return not_in_this_build("TestSuiteAdd"); }
HandlerResult tag(HandlerContext, api_requests::TestSuiteTag) { return not_in_this_build("TestSuiteTag"); }
HandlerResult get(HandlerContext, api_requests::TestSuiteGet) { return not_in_this_build("TestSuiteGet"); }
HandlerResult build(HandlerContext, api_requests::TestSuiteBuild) { return not_in_this_build("TestSuiteBuild"); }
HandlerResult remove(HandlerContext, api_requests::TestSuiteRemove) { return not_in_this_build("TestSuiteRemove"); }
HandlerResult run(HandlerContext, api_requests::TestSuiteRunStart) { return not_in_this_build("TestSuiteRunStart"); }

}  // namespace velto_client::test_suite_handlers
