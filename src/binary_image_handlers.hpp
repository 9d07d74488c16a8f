#pragma once
// The request handlers of the binary image family.
//
// Uploads, listings and downloads, replacements, tag changes, removals and
// programming.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::binary_image_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `BinaryImageAdd`
HandlerResult add(HandlerContext context, api_requests::BinaryImageAdd payload);
// `BinaryImageTag`
HandlerResult tag(HandlerContext context, api_requests::BinaryImageTag payload);
// `BinaryImageGet`: all or tagged images, as UUIDs or with metadata; one
// image's metadata; or one image downloaded into `maybe_file`.
HandlerResult get(HandlerContext context, api_requests::BinaryImageGet payload);
// `BinaryImageSet`
HandlerResult set(HandlerContext context, api_requests::BinaryImageSet payload);
// `BinaryImageRemove`
HandlerResult remove(HandlerContext context, api_requests::BinaryImageRemove payload);
// `BinaryImageProgramStart`: a stored image (`maybe_uuid`, which wins) or a
// local file uploaded for this programming alone; with a time-out of 0 the
// reply is the programming's start, otherwise its completion.
HandlerResult program(HandlerContext context, api_requests::BinaryImageProgramStart payload);

}  // namespace velto_client::binary_image_handlers
