#include <velto_client/binary_image_program_handlers.hpp>

namespace velto_client::binary_image_program_handlers {

using handlers::not_in_this_build;

HandlerResult get(HandlerContext, api_requests::BinaryImageProgramGet) { return not_in_this_build("BinaryImageProgramGet"); }
HandlerResult stdout(HandlerContext, api_requests::BinaryImageProgramStdout) { return not_in_this_build("BinaryImageProgramStdout"); }
HandlerResult remove(HandlerContext, api_requests::BinaryImageProgramRemove) { return not_in_this_build("BinaryImageProgramRemove"); }

}  // namespace velto_client::binary_image_program_handlers
