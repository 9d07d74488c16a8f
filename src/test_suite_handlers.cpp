#include <velto_client/family_requests.hpp>
#include <velto_client/test_suite_handlers.hpp>

namespace velto_client::test_suite_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::TestSuiteAdd) { return not_in_this_build("TestSuiteAdd"); }
HandlerResult tag(HandlerContext context, api_requests::TestSuiteTag payload) {
  return family_requests::change_tags(context, family_requests::test_suite_tags, payload.uuid, payload.add, payload.remove);
}
HandlerResult get(HandlerContext, api_requests::TestSuiteGet) { return not_in_this_build("TestSuiteGet"); }
HandlerResult build(HandlerContext, api_requests::TestSuiteBuild) { return not_in_this_build("TestSuiteBuild"); }
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRemove payload) {
  return family_requests::remove(context, family_requests::test_suite_removal, payload.maybe_uuid,
                                 velto_types::http_queries::TestSuiteRemoveParams{payload.maybe_tag, payload.maybe_keep_linked});
}
HandlerResult run(HandlerContext, api_requests::TestSuiteRunStart) { return not_in_this_build("TestSuiteRunStart"); }

}  // namespace velto_client::test_suite_handlers
