#include "dut_handlers.hpp"

#include <velto_types/http_responses.hpp>

namespace velto_client::dut_handlers {

HandlerResult restart(HandlerContext context) {
  // A restart is acknowledged with `EmptyResponse` whatever body came.
  return handler_context::exchange_and_reply<velto_types::http_responses::EmptyResponse>(
      context, {"velto_client::dut_handlers", handler_context::WithoutContent::reply_empty()},
      http_client::Method::Post, "v1/dut/restart");
}

}  // namespace velto_client::dut_handlers
