#include <velto_client/family_requests.hpp>
#include <velto_client/test_script_handlers.hpp>

namespace velto_client::test_script_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::TestScriptAdd) { return not_in_this_build("TestScriptAdd"); }
HandlerResult tag(HandlerContext context, api_requests::TestScriptTag payload) {
  return family_requests::change_tags(context, family_requests::test_script_tags, payload.uuid, payload.add, payload.remove);
}
HandlerResult get(HandlerContext, api_requests::TestScriptGet) { return not_in_this_build("TestScriptGet"); }
HandlerResult set(HandlerContext, api_requests::TestScriptSet) { return not_in_this_build("TestScriptSet"); }
HandlerResult remove(HandlerContext context, api_requests::TestScriptRemove payload) {
  return family_requests::remove(context, family_requests::test_script_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}
HandlerResult check(HandlerContext, api_requests::TestScriptCheck) { return not_in_this_build("TestScriptCheck"); }
HandlerResult run(HandlerContext, api_requests::TestScriptRun) { return not_in_this_build("TestScriptRun"); }

}  // namespace velto_client::test_script_handlers
