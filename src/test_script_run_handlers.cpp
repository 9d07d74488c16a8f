#include <velto_client/test_script_run_handlers.hpp>

namespace velto_client::test_script_run_handlers {

using handlers::not_in_this_build;

HandlerResult get(HandlerContext, api_requests::TestScriptRunGet) { return not_in_this_build("TestScriptRunGet"); }
HandlerResult stdout(HandlerContext, api_requests::TestScriptRunStdout) { return not_in_this_build("TestScriptRunStdout"); }
HandlerResult results(HandlerContext, api_requests::TestScriptRunResults) { return not_in_this_build("TestScriptRunResults"); }
HandlerResult remove(HandlerContext, api_requests::TestScriptRunRemove) { return not_in_this_build("TestScriptRunRemove"); }

}  // namespace velto_client::test_script_run_handlers
