#pragma once
// The request handlers of the binary image family.
//
// Uploads, replacements, tag changes and removals are served; the others are
// not in this build yet: each of them fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::binary_image_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `BinaryImageAdd`
HandlerResult add(HandlerContext context, api_requests::BinaryImageAdd payload);
// `BinaryImageTag`
HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload);
// `BinaryImageGet`
HandlerResult get(HandlerContext context, api_requests::BinaryImageGet payload);
// `BinaryImageSet`
HandlerResult set(HandlerContext context, api_requests::BinaryImageSet payload);
// `BinaryImageRemove`
HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload);
// `BinaryImageProgramStart`
HandlerResult program(HandlerContext context, api_requests::BinaryImageProgramStart payload);

}  // namespace velto_client::binary_image_handlers
