/*
 * Handles the test-suite requests: uploading a bundle, listing and fetching suites, building a
 * bundle locally, starting runs, and, through `common_requests`, tag changes and removals. Upload
 * and run post a command, take the request UUID from the reply, and then wait on the event stream
 * for that request's events. An HTTP failure is answered through `reply_rule` or `take_record`
 * before any wait starts. Errors returned as `Unexpected` are passed up to the caller instead of
 * being answered here.
 */
#include "test_suite_handlers.hpp"

#include <utility>

#include <fmt/format.h>

#include <velto_client/error_sites.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>

#include "command_outcomes.hpp"
#include "common_requests.hpp"
#include "reply_rule.hpp"
#include "shared/event_waits.hpp"
#include "suite_bundle.hpp"

namespace velto_client::test_suite_handlers {

namespace {

using handler_context::send_reply;
using velto_types::Ok;
using velto_types::Unexpected;
namespace replies = velto_types::http_responses;
namespace queries = velto_types::http_queries;
namespace events = velto_types::events;

constexpr std::string_view log_target = "velto_client::test_suite_handlers";

}  // namespace

HandlerResult add(HandlerContext context, api_requests::TestSuiteAdd payload) {
  // Only the bundle route exists. A request without a bundle fails before any HTTP request is
  // made.
  if (!payload.maybe_bundle) {
    const auto& site = error::sites::test_suite_add_unimplemented;
    return Unexpected{error::client_error("Unimplemented", site)};
  }
  // The bundle is sent as a multipart upload with no other form fields.
  auto outcome = shared::send_recv_http_request_file<replies::RequestResponse>(
      context.client_data, http_client::Method::Post, "v1/test-suites/from-bundle", *payload.maybe_bundle,
      "application/octet-stream", {});
  // `failure_reply` yields a ready reply for a failed outcome; sending it ends the handler without
  // any event wait.
  if (auto failed = reply_rule::failure_reply(log_target, outcome)) {
    return send_reply(context.response_sender, std::move(*failed));
  }
  // A success without a request record leaves no UUID to wait on, so it is returned as an error
  // rather than answered.
  if (!outcome->reply) {
    const auto& site = error::sites::test_suite_add_empty_response;
    return Unexpected{error::client_error("Unexpected empty response", site)};
  }

  auto waited = shared::wait_on_command_complete<events::TestSuitesAdded>(
      context.client_data, context.request_receiver, context.response_sender, outcome->reply->request_uuid);
  if (!waited) return Unexpected{std::move(waited).error()};
  // `answered` means the wait has already sent a reply, so only `Ok` is returned and a second
  // reply is avoided.
  if (waited->answered) return Ok{};
  // The suite is stored once the command has completed, even when no added
  // event of the request came before the completion.
  if (!waited->event) return send_reply(context.response_sender, api_responses::EmptyResponse{});
  return send_reply(context.response_sender,
                    api_responses::WebsocketSuccessResponse{events::Event(std::move(*waited->event))});
}

HandlerResult tag(HandlerContext context, api_requests::TestSuiteTag payload) {
  return common_requests::change_tags(context, common_requests::test_suite_tags, payload.uuid, payload.add,
                                      payload.remove);
}

HandlerResult get(HandlerContext context, api_requests::TestSuiteGet payload) {
  const bool long_form = payload.maybe_long.value_or(false);
  const auto& uuid = payload.maybe_uuid;
  const auto& tag = payload.maybe_tag;
  const auto metadata =
      long_form ? velto_types::enums::MetadataLevel::Extended : velto_types::enums::MetadataLevel::NoMetadata;
  // Exactly three shapes are accepted, and each needs `maybe_all` present. all=true with no UUID
  // or tag lists everything. all=false with a tag lists the matches. all=false with a UUID fetches
  // one suite. Example: all=true plus a tag fails all three checks and is refused, as is any
  // payload without `maybe_all`.
  if (payload.maybe_all && !uuid && !tag && *payload.maybe_all) {
    VELTO_LOG_INFO(log_target, "{}", long_form ? "List of all suites with metadata" : "List of all suites as uuids");
  } else if (payload.maybe_all && !uuid && tag && !*payload.maybe_all) {
    VELTO_LOG_INFO(log_target, "{}",
                   long_form ? "List of matching suites details with metadata" : "List of matching suites as uuids");
  } else if (payload.maybe_all && uuid && !tag && !*payload.maybe_all) {
    const std::string path = "v1/test-suites/" + uuid->to_string();
    // Long form: the suite's test cases with extended metadata. Otherwise: its specification,
    // fetched with no query.
    if (long_form) {
      VELTO_LOG_INFO(log_target, "Single suite test cases");
      return shared::get<replies::TestCaseDataListResponse>(
          context.response_sender, path + "/test-cases", context.client_data, queries::MetadataQueryParams{metadata});
    }
    VELTO_LOG_INFO(log_target, "Single suite file download");
    return shared::get<replies::TestSuiteGetSpecificationResponse>(context.response_sender, path, context.client_data,
                                                                   queries::Empty{});
  } else {
    const auto& site = error::sites::test_suite_get_invalid_combination;
    return Unexpected{common_requests::logged_refusal(
        log_target, fmt::format("Invalid argument combination: {}", velto_types::to_debug(payload)), site)};
  }
  // Reached only from the two listing branches. The tag is empty for the all-suites listing, so
  // one query serves both.
  const queries::TestSuiteQueryParams query{metadata, tag, std::nullopt};
  if (long_form) {
    return shared::get<replies::TestSuiteDataListResponse>(context.response_sender, "v1/test-suites",
                                                           context.client_data, query);
  }
  return shared::get<replies::TestSuiteListResponse>(context.response_sender, "v1/test-suites", context.client_data,
                                                     query);
}

HandlerResult build(HandlerContext context, api_requests::TestSuiteBuild payload) {
  // The bundle is built locally with no server request; its error is returned, not answered.
  auto built = suite_bundle::build_bundle(payload);
  if (!built) return Unexpected{std::move(built).error()};
  return send_reply(context.response_sender, api_responses::EmptyResponse{});
}

HandlerResult remove(HandlerContext context, api_requests::TestSuiteRemove payload) {
  return common_requests::remove(
      context, common_requests::test_suite_removal, payload.maybe_uuid,
      velto_types::http_queries::TestSuiteRemoveParams{payload.maybe_tag, payload.maybe_keep_linked});
}

HandlerResult run(HandlerContext context, api_requests::TestSuiteRunStart payload) {
  // `take_record` answers a failed or content-less reply itself. An empty record then returns `Ok`
  // without waiting.
  auto accepted = handler_context::take_record(
      context.response_sender, {log_target, handler_context::unexpected_empty},
      shared::send_recv_http_request<replies::RequestResponse, velto_types::http_requests::Empty>(
          context.client_data, http_client::Method::Post, "v1/test-suites/" + payload.uuid.to_string() + "/run",
          std::nullopt, queries::Empty{}));
  if (!accepted) return Unexpected{std::move(accepted).error()};
  if (!*accepted) return Ok{};
  const velto_types::Uuid request_uuid = (*accepted)->request_uuid;
  VELTO_LOG_DEBUG(log_target, "Timeout is {}", velto_types::to_debug(payload.maybe_timeout));

  // Comparing the optional with 0u is false when no time-out is given. Example: none → wait for
  // completion; 5 → completion; 0 → start only.
  if (payload.maybe_timeout == 0u) {
    VELTO_LOG_INFO(log_target, "Waiting for test suite run to start");
    return command_outcomes::start_and_reply<events::TestSuiteRunStarted>(context, request_uuid);
  }

  VELTO_LOG_INFO(log_target, "Waiting for test suite run to finish");
  auto waited = shared::wait_on_command_complete<events::TestSuiteRunCompleted>(
      context.client_data, context.request_receiver, context.response_sender, request_uuid);
  if (!waited) return Unexpected{std::move(waited).error()};
  VELTO_LOG_INFO(log_target, "Got effect event: {}", velto_types::to_debug(waited->event));
  // Unlike `add`, neither the answered flag nor a missing event is checked here; the whole wait
  // result goes to `reply_completion`.
  return command_outcomes::reply_completion(context, std::move(waited).value());
}

}  // namespace velto_client::test_suite_handlers
