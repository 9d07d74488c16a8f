/*
 * Restarts the device under test with one request; its empty reply is printed as JSON rather than
 * as Ok.
 */
#include "handlers/dut_handlers.hpp"

#include "shared/request_and_print.hpp"

namespace velto::dut_handlers {

using velto_client::api_requests::ApiRequest;

CommandOutcome restart(const HandlerChannels& channels) {
  return shared::request_and_print(
      channels, "velto::dut_handlers", "Restarting DUT...", ApiRequest::make<ApiRequest::Kind::DutRestart>(),
      std::nullopt, {{velto_types::http_responses::HTTPResponse::Kind::EmptyResponse}, shared::EmptyShown::Json});
}

}  // namespace velto::dut_handlers
