/*
 * Sends a handler's reply and turns a failed send into the client error that ends the handler.
 */
#include "handler_context.hpp"

namespace velto_client::handler_context {

HandlerResult send_reply(const channel::Sender<api_responses::ApiResponse>& responses,
                         api_responses::ApiResponse reply) {
  auto sent = responses.send(std::move(reply));
  // The send error is converted, not passed on, so that it fits HandlerResult's error type.
  if (!sent) return velto_types::Unexpected{error::VeltoClientError::from(std::move(sent).error())};
  return velto_types::Ok{};
}

}  // namespace velto_client::handler_context
