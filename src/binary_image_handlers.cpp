#include <velto_client/family_requests.hpp>
#include <velto_client/binary_image_handlers.hpp>

#include <velto_client/command_outcomes.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/shared_http.hpp>
#include <velto_types/events.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto_client::binary_image_handlers {

using handlers::not_in_this_build;

namespace {
constexpr std::string_view log_target = "velto_client::binary_image_handlers";
constexpr std::string_view images_path = "v1/dut/binary-images";
constexpr std::string_view octet_stream = "application/octet-stream";
}  // namespace

HandlerResult add(HandlerContext context, api_requests::BinaryImageAdd payload) {
  const std::vector<shared::FormField> fields{{"label", payload.label}, {"version", payload.maybe_version}};
  auto outcome = shared::send_recv_http_request_file<velto_types::http_responses::RequestResponse>(
      context.client_data, http::Method::Post, std::string(images_path), payload.file, std::string(octet_stream),
      fields);
  return handlers::add_and_complete<velto_types::events::BinaryImagesAdded>(
      context, log_target, std::move(outcome), error::sites::binary_image_add_empty_response);
}

HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload) {
  return family_requests::change_tags(context, family_requests::binary_image_tags, payload.uuid, payload.add, payload.remove);
}
HandlerResult get(HandlerContext, api_requests::BinaryImageGet) { return not_in_this_build("BinaryImageGet"); }

HandlerResult set(HandlerContext context, api_requests::BinaryImageSet payload) {
  using velto_types::http_responses::RequestResponse;
  const std::string path = std::string(images_path) + "/" + payload.uuid.to_string();
  const velto_types::http_requests::DUTSetBinaryImageMetadata metadata{payload.maybe_label, payload.maybe_version};
  // There is no content as text: only a file replaces the image.
  const auto change_content = [&] {
    return shared::send_recv_http_request_file<RequestResponse>(context.client_data, http::Method::Put, path,
                                                                *payload.maybe_file, std::string(octet_stream), {});
  };
  const auto change_metadata = [&] {
    return shared::send_recv_http_request<RequestResponse>(context.client_data, http::Method::Patch, path,
                                                           std::optional(metadata),
                                                           velto_types::http_queries::Empty{});
  };
  return handlers::replace_and_change<velto_types::events::BinaryImagesChanged>(
      context, log_target, payload.maybe_file.has_value(), change_content, change_metadata);
}

HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload) {
  return family_requests::remove(context, family_requests::binary_image_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}
HandlerResult program(HandlerContext, api_requests::BinaryImageProgramStart) { return not_in_this_build("BinaryImageProgramStart"); }

}  // namespace velto_client::binary_image_handlers
