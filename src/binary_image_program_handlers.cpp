/*
 * Serves the binary-image programming run requests by handing each payload to a shared request
 * shape in common_requests, with the binary_image_programs listing row or the
 * binary_image_program_removal row. The stdout handler fetches one run's output as text.
 */
#include "binary_image_program_handlers.hpp"

#include "common_requests.hpp"

namespace velto_client::binary_image_program_handlers {

namespace {
constexpr std::string_view log_target = "velto_client::binary_image_program_handlers";
}  // namespace

HandlerResult get(HandlerContext context, api_requests::BinaryImageProgramGet payload) {
  // The payload's binary UUID is the parent filter, so a listing that gives it with maybe_all
  // false selects that image's programming runs.
  return common_requests::list_runs(context, common_requests::binary_image_programs, payload,
                                    payload.maybe_binary_uuid);
}

HandlerResult stdout(HandlerContext context, api_requests::BinaryImageProgramStdout payload) {
  VELTO_LOG_INFO(log_target, "Stdout print");
  return common_requests::text_reply(
      context, log_target,
      fmt::format("{}/{}/stdout", common_requests::binary_image_programs.collection, payload.uuid.to_string()));
}

HandlerResult remove(HandlerContext context, api_requests::BinaryImageProgramRemove payload) {
  return common_requests::remove(
      context, common_requests::binary_image_program_removal, payload.maybe_uuid,
      velto_types::http_queries::BinaryImageProgramsDeleteQueryParams{payload.maybe_binary_uuid});
}

}  // namespace velto_client::binary_image_program_handlers
