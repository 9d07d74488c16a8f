#pragma once
// The request handlers of the binary-image programming run family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::binary_image_program_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// `BinaryImageProgramGet`
HandlerResult get(HandlerContext context, api_requests::BinaryImageProgramGet payload);
// `BinaryImageProgramStdout`
HandlerResult stdout(HandlerContext context, api_requests::BinaryImageProgramStdout payload);
// `BinaryImageProgramRemove`
HandlerResult remove(HandlerContext context, api_requests::BinaryImageProgramRemove payload);

}  // namespace velto_client::binary_image_program_handlers
