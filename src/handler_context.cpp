#include <velto_client/handler_context.hpp>

#include <velto_client/error_sites.hpp>

#include <fmt/format.h>

namespace velto_client::handlers {

namespace {
constexpr std::string_view log_target = "velto_client";
}  // namespace

HandlerResult send_reply(const channel::Sender<api_responses::ApiResponse>& responses,
                         api_responses::ApiResponse reply) {
  auto sent = responses.send(std::move(reply));
  if (!sent) return velto_types::Unexpected{error::VeltoClientError::from(std::move(sent).error())};
  return velto_types::Ok{};
}

HandlerResult not_in_this_build(std::string_view request_kind) {
  std::string message = fmt::format("{} is not available in this build", request_kind);
  VELTO_LOG_ERROR(log_target, "{}", message);
  const auto& site = error::sites::request_not_in_this_build;
  return velto_types::Unexpected{error::client_error(std::move(message), site)};
}

}  // namespace velto_client::handlers
