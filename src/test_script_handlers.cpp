#include <velto_client/test_script_handlers.hpp>

namespace velto_client::test_script_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::TestScriptAdd) { return not_in_this_build("TestScriptAdd"); }
HandlerResult tag(HandlerContext, api_requests::TestScriptTag) { return not_in_this_build("TestScriptTag"); }
HandlerResult get(HandlerContext, api_requests::TestScriptGet) { return not_in_this_build("TestScriptGet"); }
HandlerResult set(HandlerContext, api_requests::TestScriptSet) { return not_in_this_build("TestScriptSet"); }
HandlerResult remove(HandlerContext, api_requests::TestScriptRemove) { return not_in_this_build("TestScriptRemove"); }
HandlerResult check(HandlerContext, api_requests::TestScriptCheck) { return not_in_this_build("TestScriptCheck"); }
HandlerResult run(HandlerContext, api_requests::TestScriptRun) { return not_in_this_build("TestScriptRun"); }

}  // namespace velto_client::test_script_handlers
