/*
 * Routes the test-script run requests to the shared procedures: listing runs, printing a run's
 * stdout, replying with or downloading its results, and removing runs. Paths for a single run are
 * built under the `test_script_runs` descriptor's collection, so they follow whatever prefix that
 * descriptor holds.
 */
#include "test_script_run_handlers.hpp"

#include <utility>

#include "common_requests.hpp"

namespace velto_client::test_script_run_handlers {

namespace {

constexpr std::string_view log_target = "velto_client::test_script_run_handlers";

// Example: UUID u with leaf "stdout" gives "<collection>/<u>/stdout", where collection is
// `test_script_runs.collection`.
std::string run_path(const velto_types::Uuid& uuid, std::string_view leaf) {
  return fmt::format("{}/{}/{}", common_requests::test_script_runs.collection, uuid.to_string(), leaf);
}

}  // namespace

HandlerResult get(HandlerContext context, api_requests::TestScriptRunGet payload) {
  // The payload's script UUID is passed on separately from the payload itself.
  return common_requests::list_runs(context, common_requests::test_script_runs, payload, payload.maybe_script_uuid);
}

HandlerResult stdout(HandlerContext context, api_requests::TestScriptRunStdout payload) {
  VELTO_LOG_INFO(log_target, "Stdout print");
  return common_requests::text_reply(context, log_target, run_path(payload.uuid, "stdout"));
}

HandlerResult results(HandlerContext context, api_requests::TestScriptRunResults payload) {
  std::string path = run_path(payload.uuid, "results");
  // Without a file path the results are replied as text, as stdout is; with one they are saved
  // into that file instead.
  if (!payload.maybe_file) return common_requests::text_reply(context, log_target, std::move(path));
  VELTO_LOG_INFO(log_target, "Test script results download");
  return common_requests::file_reply(context, log_target, std::move(path), std::move(*payload.maybe_file));
}

HandlerResult remove(HandlerContext context, api_requests::TestScriptRunRemove payload) {
  return common_requests::remove(context, common_requests::test_script_run_removal, payload.maybe_uuid,
                                 velto_types::http_queries::TestScriptRunsDeleteQueryParams{payload.maybe_script_uuid});
}

}  // namespace velto_client::test_script_run_handlers
