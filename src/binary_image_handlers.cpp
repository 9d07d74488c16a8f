/*
 * Handles the binary-image subcommands. Each handler turns its payload into HTTP requests to the
 * device's binary-images collection, or to the ad hoc program path, and hands the outcome to
 * shared completion helpers. Uploading and replacing content send a file as an octet stream, with
 * form fields where they exist, while a metadata change sends a PATCH body. Tagging, listing or
 * downloading, and removal go through common_requests. Programming posts a start, takes the
 * accepted record's request UUID, and then waits for either the started or the completed event,
 * depending on the time-out.
 */
#include "binary_image_handlers.hpp"

#include <cstdint>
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

namespace velto_client::binary_image_handlers {

namespace {
constexpr std::string_view log_target = "velto_client::binary_image_handlers";
constexpr std::string_view images_path = "v1/dut/binary-images";
constexpr std::string_view octet_stream = "application/octet-stream";
}  // namespace

HandlerResult add(HandlerContext context, api_requests::BinaryImageAdd payload) {
  // These form fields travel in the same POST as the uploaded file.
  const std::vector<shared::FormField> fields{{"label", payload.label}, {"version", payload.maybe_version}};
  auto outcome = shared::send_recv_http_request_file<velto_types::http_responses::RequestResponse>(
      context.client_data, http_client::Method::Post, std::string(images_path), payload.file, std::string(octet_stream),
      fields);
  // The add completes on a BinaryImagesAdded event, and an empty reply is reported under the
  // binary_image_add_empty_response site.
  return command_outcomes::add_and_complete<velto_types::events::BinaryImagesAdded>(
      context, log_target, std::move(outcome), error::sites::binary_image_add_empty_response);
}

HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload) {
  return common_requests::change_tags(context, common_requests::binary_image_tags, payload.uuid, payload.add,
                                      payload.remove);
}
HandlerResult get(HandlerContext context, api_requests::BinaryImageGet payload) {
  return common_requests::list_or_download(context, common_requests::binary_images, payload);
}

HandlerResult set(HandlerContext context, api_requests::BinaryImageSet payload) {
  using velto_types::http_responses::RequestResponse;
  // For example, a UUID u gives v1/dut/binary-images/u, and both the PUT and the PATCH go to this
  // one path.
  const std::string path = fmt::format("{}/{}", images_path, payload.uuid.to_string());
  const velto_types::http_requests::DUTSetBinaryImageMetadata metadata{payload.maybe_label, payload.maybe_version};
  // There is no content as text: only a file replaces the image.
  const auto change_content = [&] {
    // Dereferences maybe_file, so it may run only when a file was given, which is what the
    // has_value flag passed to replace_and_change reports.
    return shared::send_recv_http_request_file<RequestResponse>(context.client_data, http_client::Method::Put, path,
                                                                *payload.maybe_file, std::string(octet_stream), {});
  };
  const auto change_metadata = [&] {
    return shared::send_recv_http_request<RequestResponse>(context.client_data, http_client::Method::Patch, path,
                                                           std::optional(metadata), velto_types::http_queries::Empty{});
  };
  return command_outcomes::replace_and_change<velto_types::events::BinaryImagesChanged>(
      context, log_target, payload.maybe_file.has_value(), change_content, change_metadata);
}

HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload) {
  // The device takes the same removal query here as for test scripts.
  return common_requests::remove(context, common_requests::binary_image_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}
HandlerResult program(HandlerContext context, api_requests::BinaryImageProgramStart payload) {
  namespace events = velto_types::events;
  namespace responses = velto_types::http_responses;
  // A stored image wins; without one, a local file is uploaded for this
  // programming alone. Without either there is nothing to program.
  const bool stored = payload.maybe_uuid.has_value();
  // With neither a UUID nor a file, the command ends as done without sending anything.
  if (!stored && !payload.maybe_file) return velto_types::Ok{};
  // A stored image is programmed by a body-less POST to <collection>/<uuid>/program; otherwise the
  // file is uploaded to v1/dut/program.
  auto outcome = stored ? shared::send_recv_http_request<responses::RequestResponse, velto_types::http_requests::Empty>(
                              context.client_data, http_client::Method::Post,
                              fmt::format("{}/{}/program", common_requests::binary_images.collection,
                                          payload.maybe_uuid->to_string()),
                              std::nullopt, velto_types::http_queries::Empty{})
                        : shared::send_recv_http_request_file<responses::RequestResponse>(
                              context.client_data, http_client::Method::Post, "v1/dut/program", *payload.maybe_file,
                              "application/octet-stream", {});
  // There are three results: an error, which is passed on; no record, which ends the command as
  // done; or the accepted record, whose request_uuid ties later events to this programming.
  auto accepted = handler_context::take_record(context.response_sender, {log_target, handler_context::unexpected_empty},
                                               std::move(outcome));
  if (!accepted) return velto_types::Unexpected{std::move(accepted).error()};
  if (!*accepted) return velto_types::Ok{};
  const velto_types::Uuid request_uuid = (*accepted)->request_uuid;

  VELTO_LOG_DEBUG(log_target, "Timeout is {}", velto_types::to_debug(payload.maybe_timeout));
  // Only an explicit time-out of 0 waits just for the started event; no time-out, or any other
  // value, waits for completion.
  if (payload.maybe_timeout == std::optional<std::uint64_t>(0)) {
    VELTO_LOG_INFO(log_target, "{}",
                   stored ? "Waiting for programming started event" : "Waiting for ad hoc programming start event");
    return command_outcomes::start_and_reply<events::BinaryImageProgramStarted>(context, request_uuid);
  }
  VELTO_LOG_INFO(log_target, "{}",
                 stored ? "Waiting for programming completed event" : "Waiting for programming complete event");
  // request_uuid picks out the completion event that belongs to this request from other events.
  auto waited = shared::wait_on_command_complete<events::BinaryImageProgramCompleted>(
      context.client_data, context.request_receiver, context.response_sender, request_uuid);
  if (!waited) return velto_types::Unexpected{std::move(waited).error()};
  // The effect event is logged only when a stored image was programmed.
  if (stored) VELTO_LOG_INFO(log_target, "Effect event is {}", velto_types::to_debug(waited->event));
  // The waited completion event is handed over whole to build the command's reply.
  return command_outcomes::reply_completion(context, std::move(waited).value());
}

}  // namespace velto_client::binary_image_handlers
