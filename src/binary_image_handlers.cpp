#include <velto_client/family_requests.hpp>
#include <velto_client/binary_image_handlers.hpp>

namespace velto_client::binary_image_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::BinaryImageAdd) { return not_in_this_build("BinaryImageAdd"); }
HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload) {
  return family_requests::change_tags(context, family_requests::binary_image_tags, payload.uuid, payload.add, payload.remove);
}
HandlerResult get(HandlerContext, api_requests::BinaryImageGet) { return not_in_this_build("BinaryImageGet"); }
HandlerResult set(HandlerContext, api_requests::BinaryImageSet) { return not_in_this_build("BinaryImageSet"); }
HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload) {
  return family_requests::remove(context, family_requests::binary_image_removal, payload.maybe_uuid,
                                 velto_types::http_queries::DeleteTestScriptsQueryParams{payload.maybe_tag});
}
HandlerResult program(HandlerContext, api_requests::BinaryImageProgramStart) { return not_in_this_build("BinaryImageProgramStart"); }

}  // namespace velto_client::binary_image_handlers
