#include <velto_client/binary_image_handlers.hpp>

namespace velto_client::binary_image_handlers {

using handlers::not_in_this_build;

HandlerResult add(HandlerContext, api_requests::BinaryImageAdd) { return not_in_this_build("BinaryImageAdd"); }
HandlerResult tag(HandlerContext, api_requests::BinaryImageTag) { return not_in_this_build("BinaryImageTag"); }
HandlerResult get(HandlerContext, api_requests::BinaryImageGet) { return not_in_this_build("BinaryImageGet"); }
HandlerResult set(HandlerContext, api_requests::BinaryImageSet) { return not_in_this_build("BinaryImageSet"); }
HandlerResult remove(HandlerContext, api_requests::BinaryImageRemove) { return not_in_this_build("BinaryImageRemove"); }
HandlerResult program(HandlerContext, api_requests::BinaryImageProgramStart) { return not_in_this_build("BinaryImageProgramStart"); }

}  // namespace velto_client::binary_image_handlers
