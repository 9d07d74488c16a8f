#include <velto_client/family_requests.hpp>
#include <velto_client/binary_image_handlers.hpp>

#include <velto_client/event_replies.hpp>
#include <velto_client/event_waits.hpp>
#include <velto_client/log.hpp>
#include <velto_client/shared_http.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velto_client::binary_image_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::BinaryImageAdd) { return not_in_this_build("BinaryImageAdd"); }
HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload) {
  return family_requests::change_tags(context, family_requests::binary_image_tags, payload.uuid, payload.add, payload.remove);
}
HandlerResult get(HandlerContext context, api_requests::BinaryImageGet payload) {
  return family_requests::list_or_download(context, family_requests::binary_images, payload);
}
HandlerResult set(HandlerContext, api_requests::BinaryImageSet) { return not_in_this_build("BinaryImageSet"); }
HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload) {
  return family_requests::remove(context, family_requests::binary_image_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}
HandlerResult program(HandlerContext context, api_requests::BinaryImageProgramStart payload) {
  namespace events = velto_types::events;
  namespace responses = velto_types::http_responses;
  constexpr std::string_view log_target = "velto_client::binary_image_handlers";
  // A stored image wins; without one, a local file is uploaded for this
  // programming alone. Without either there is nothing to program.
  const bool stored = payload.maybe_uuid.has_value();
  if (!stored && !payload.maybe_file) return velto_types::Ok{};
  auto outcome =
      stored ? shared::send_recv_http_request<responses::RequestResponse, velto_types::http_requests::Empty>(
                   context.client_data, http::Method::Post,
                   std::string(family_requests::binary_images.collection) + "/" + payload.maybe_uuid->to_string() +
                       "/program",
                   std::nullopt, velto_types::http_queries::Empty{})
             : shared::send_recv_http_request_file<responses::RequestResponse>(
                   context.client_data, http::Method::Post, "v1/dut/program", *payload.maybe_file,
                   "application/octet-stream", {});
  auto accepted =
      handlers::take_record(context.response_sender, {log_target, handlers::unexpected_empty}, std::move(outcome));
  if (!accepted) return velto_types::Unexpected{std::move(accepted).error()};
  if (!*accepted) return velto_types::Ok{};
  const velto_types::Uuid request_uuid = (*accepted)->request_uuid;

  VELTO_LOG_DEBUG(log_target, "Timeout is {}", velto_types::to_debug(payload.maybe_timeout));
  if (payload.maybe_timeout == std::optional<std::uint64_t>(0)) {
    VELTO_LOG_INFO(log_target, "{}",
                   stored ? "Waiting for programming started event" : "Waiting for ad hoc programming start event");
    return handlers::start_and_reply<events::BinaryImageProgramStarted>(context, request_uuid);
  }
  VELTO_LOG_INFO(log_target, "{}",
                 stored ? "Waiting for programming completed event" : "Waiting for programming complete event");
  auto waited = shared::wait_on_command_complete<events::BinaryImageProgramCompleted>(
      context.client_data, context.request_receiver, context.response_sender, request_uuid);
  if (!waited) return velto_types::Unexpected{std::move(waited).error()};
  if (stored) VELTO_LOG_INFO(log_target, "Effect event is {}", velto_types::to_debug(waited->event));
  return handlers::reply_completion(context, std::move(waited).value());
}

}  // namespace velto_client::binary_image_handlers
