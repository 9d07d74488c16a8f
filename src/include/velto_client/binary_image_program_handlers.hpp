#pragma once
// The request handlers of the binary-image programming run family.
//
// Not served by this build yet: each fails with "<kind> is not available in
// this build", which ends the client thread.

#include <velto_client/api_requests.hpp>
#include <velto_client/handler_context.hpp>

namespace velto_client::binary_image_program_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `BinaryImageProgramGet`
HandlerResult get(HandlerContext context, api_requests::BinaryImageProgramGet payload);
// `BinaryImageProgramStdout`
HandlerResult stdout(HandlerContext context, api_requests::BinaryImageProgramStdout payload);
// `BinaryImageProgramRemove`
HandlerResult remove(HandlerContext context, api_requests::BinaryImageProgramRemove payload);

}  // namespace velto_client::binary_image_program_handlers
