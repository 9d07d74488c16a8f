/*
 * Routes the test-suite run requests to the shared procedures: listing runs and removing them.
 * Each request hands the payload's suite UUID on, as a separate argument or in the removal query.
 */
#include "test_suite_run_handlers.hpp"

#include "common_requests.hpp"

namespace velto_client::test_suite_run_handlers {

HandlerResult get(HandlerContext context, api_requests::TestSuiteRunGet payload) {
  return common_requests::list_runs(context, common_requests::test_suite_runs, payload, payload.maybe_suite_uuid);
}

HandlerResult remove(HandlerContext context, api_requests::TestSuiteRunRemove payload) {
  return common_requests::remove(context, common_requests::test_suite_run_removal, payload.maybe_uuid,
                                 velto_types::http_queries::TestSuiteRunsDeleteQueryParams{payload.maybe_suite_uuid});
}

}  // namespace velto_client::test_suite_run_handlers
