// The test-script handlers: upload, check and run follow their command to its
// outcome on the event stream; listing and download are one GET each; a
// replacement is up to two requests, each followed by its change event.

#include "test_script_handlers.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <velto_client/error_sites.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>

#include "command_outcomes.hpp"
#include "common_requests.hpp"
#include "shared/event_waits.hpp"
#include "shared/http_requests.hpp"

namespace velto_client::test_script_handlers {

namespace {

namespace events = velto_types::events;
namespace requests = velto_types::http_requests;
namespace queries = velto_types::http_queries;
namespace responses = velto_types::http_responses;
using api_responses::ApiResponse;
using command_outcomes::complete_and_reply;
using handler_context::send_reply;
using velto_types::Ok;
using velto_types::Unexpected;
using velto_types::Uuid;

constexpr std::string_view log_target = "velto_client::test_script_handlers";
// The MIME type sent with every script upload here (`add`, `set` and ad hoc check or run),
// whatever the script's own format.
constexpr std::string_view octet_stream = "application/octet-stream";
// The stored-script collection. `add` posts to it directly and `script_path` appends a UUID. The
// ad hoc check and run paths use a different, singular prefix.
constexpr std::string_view scripts_path = "v1/fixture/test-scripts";

// Example: UUID u gives "v1/fixture/test-scripts/<u>"; a stored run appends "/run" to it.
std::string script_path(const Uuid& uuid) { return fmt::format("{}/{}", scripts_path, uuid.to_string()); }

// An ad hoc script posted to `path`: its file as an upload, else its text in
// a JSON body.
shared::HttpResult<responses::RequestResponse> post_ad_hoc_script(const HandlerContext& context,
                                                                  const std::string& path,
                                                                  const std::optional<std::string>& file,
                                                                  const std::optional<std::string>& text) {
  // A file wins when both are given, and the text is then dropped.
  if (file) {
    return shared::send_recv_http_request_file<responses::RequestResponse>(
        context.client_data, http_client::Method::Post, path, *file, std::string(octet_stream), {});
  }
  // The JSON body reuses `FixtureRunTestScript` with its first two fields unset. With neither a
  // file nor text given, the text field is sent unset too.
  return shared::send_recv_http_request<responses::RequestResponse>(
      context.client_data, http_client::Method::Post, path,
      std::optional(requests::FixtureRunTestScript{std::nullopt, std::nullopt, text}), queries::Empty{});
}

// The shared reply rule up to the record: the request UUID of an accepted
// command; none when the outcome has been answered, or when a reply without
// content was logged as unexpected (and left to the command line's deadline).
velto_types::Result<std::optional<Uuid>, error::VeltoClientError> request_accepted(
    const HandlerContext& context, shared::HttpResult<responses::RequestResponse> outcome) {
  auto record = handler_context::take_record(context.response_sender, {log_target, handler_context::unexpected_empty},
                                             std::move(outcome));
  // A transport or handling error is not answered here; it becomes the handler's failure.
  if (!record) return Unexpected{std::move(record).error()};
  // Empty record: the reply is already dealt with, so callers return `Ok` without any event wait.
  if (!*record) return std::optional<Uuid>();
  return std::optional<Uuid>((*record)->request_uuid);
}

}  // namespace

HandlerResult add(HandlerContext context, api_requests::TestScriptAdd payload) {
  const std::string path(scripts_path);
  // The text (`maybe_string`) travels only in this JSON body, so when a file is given the text is
  // not sent.
  const requests::FixtureAddTestScript body{std::nullopt, payload.label, payload.maybe_version, std::nullopt,
                                            payload.maybe_string};
  // The label and version go as form fields on the upload path, mirroring the JSON body.
  const std::vector<shared::FormField> fields{{"label", payload.label}, {"version", payload.maybe_version}};
  auto outcome = payload.maybe_file
                     ? shared::send_recv_http_request_file<responses::RequestResponse>(
                           context.client_data, http_client::Method::Post, path, *payload.maybe_file,
                           std::string(octet_stream), fields)
                     : shared::send_recv_http_request<responses::RequestResponse>(
                           context.client_data, http_client::Method::Post, path, std::optional(body), queries::Empty{});
  // The wait for the request's `TestScriptsAdded` and the reply are left to `add_and_complete`,
  // with this handler's empty-response error site.
  return command_outcomes::add_and_complete<events::TestScriptsAdded>(context, log_target, std::move(outcome),
                                                                      error::sites::test_script_add_empty_response);
}

HandlerResult tag(HandlerContext context, api_requests::TestScriptTag payload) {
  // The script tag descriptor is passed with the add and remove lists as given.
  return common_requests::change_tags(context, common_requests::test_script_tags, payload.uuid, payload.add,
                                      payload.remove);
}

HandlerResult get(HandlerContext context, api_requests::TestScriptGet payload) {
  return common_requests::list_or_download(context, common_requests::test_scripts, payload);
}

HandlerResult set(HandlerContext context, api_requests::TestScriptSet payload) {
  // One path serves both steps: PUT replaces the content and PATCH changes the metadata.
  const std::string path = script_path(payload.uuid);
  const requests::FixtureSetTestScriptMetadata metadata{std::nullopt, payload.maybe_version, payload.maybe_label};
  // Both lambdas capture by reference and run inside `replace_and_change`, before `set` returns,
  // so `payload` and `path` are still alive.
  const auto change_content = [&] {
    return payload.maybe_file
               ? shared::send_recv_http_request_file<responses::RequestResponse>(
                     context.client_data, http_client::Method::Put, path, *payload.maybe_file,
                     std::string(octet_stream), {})
               : shared::send_recv_http_request<responses::RequestResponse>(
                     context.client_data, http_client::Method::Put, path,
                     std::optional(requests::FixtureRunTestScript{std::nullopt, std::nullopt, payload.maybe_string}),
                     queries::Empty{});
  };
  const auto change_metadata = [&] {
    return shared::send_recv_http_request<responses::RequestResponse>(context.client_data, http_client::Method::Patch,
                                                                      path, std::optional(metadata), queries::Empty{});
  };
  // The flag says whether a content step is wanted: true when a file or text is given. Example: a
  // payload with only a new label gives false, so only the PATCH goes out.
  return command_outcomes::replace_and_change<events::TestScriptsChanged>(
      context, log_target, payload.maybe_file || payload.maybe_string, change_content, change_metadata);
}

HandlerResult remove(HandlerContext context, api_requests::TestScriptRemove payload) {
  // The tag filter travels as the DELETE query, next to the optional UUID.
  return common_requests::remove(context, common_requests::test_script_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}

HandlerResult check(HandlerContext context, api_requests::TestScriptCheck payload) {
  // Uses the singular "test-script" prefix, not `scripts_path`.
  const std::string path = "v1/fixture/test-script/check";
  auto outcome = post_ad_hoc_script(context, path, payload.maybe_file, payload.maybe_string);
  auto accepted = request_accepted(context, std::move(outcome));
  if (!accepted) return Unexpected{std::move(accepted).error()};
  // Already answered (a failure, or a logged empty reply): there is nothing to wait for.
  if (!*accepted) return Ok{};
  // Waits for the `TestScriptCheckCompleted` keyed by this request's UUID and replies with it.
  return command_outcomes::complete_and_reply<events::TestScriptCheckCompleted>(context, **accepted);
}

HandlerResult run(HandlerContext context, api_requests::TestScriptRun payload) {
  // A stored script is chosen by UUID alone; any file or text in the payload is then ignored.
  const bool stored = payload.maybe_uuid.has_value();
  const std::string ad_hoc_path = "v1/fixture/test-script/run";
  // A stored run posts no body (the `Empty` type with `nullopt`) to "<script>/run". An ad hoc run
  // uploads through `post_ad_hoc_script`.
  auto outcome = stored ? shared::send_recv_http_request<responses::RequestResponse, requests::Empty>(
                              context.client_data, http_client::Method::Post, script_path(*payload.maybe_uuid) + "/run",
                              std::nullopt, queries::Empty{})
                        : post_ad_hoc_script(context, ad_hoc_path, payload.maybe_file, payload.maybe_string);
  auto accepted = request_accepted(context, std::move(outcome));
  if (!accepted) return Unexpected{std::move(accepted).error()};
  if (!*accepted) return Ok{};

  // Ad hoc runs ignore `maybe_timeout` and always wait for completion.
  if (!stored) {
    VELTO_LOG_INFO(log_target, "Waiting for run to be complete");
    return command_outcomes::complete_and_reply<events::TestScriptRunCompleted>(context, **accepted);
  }
  VELTO_LOG_DEBUG(log_target, "Timeout is {}", velto_types::to_debug(payload.maybe_timeout));
  // Compares with an optional holding 0, so a missing time-out counts as non-zero. Example: none →
  // completion; 5 → completion; 0 → start only.
  if (payload.maybe_timeout != std::optional<std::uint64_t>(0)) {
    VELTO_LOG_INFO(log_target, "Waiting for script run completed event");
    return command_outcomes::complete_and_reply<events::TestScriptRunCompleted>(context, **accepted);
  }

  // Time-out 0: only the start of this request's run.
  VELTO_LOG_INFO(log_target, "Waiting for script run started event");
  // `start_and_reply` waits only for the `TestScriptRunStarted` of this request's UUID.
  return command_outcomes::start_and_reply<events::TestScriptRunStarted>(context, **accepted);
}

}  // namespace velto_client::test_script_handlers
