#include "handlers/dut_handlers.hpp"

namespace velto::dut_handlers {

using velto_client::api_requests::ApiRequest;

HandlerResult restart(const HandlerChannels& channels) {
  return shared::request_and_print(channels, "velto::dut_handlers", "Restarting DUT...",
                                   ApiRequest::make<ApiRequest::Kind::DutRestart>(), std::nullopt,
                                   {{shared::HTTPResponse::Kind::EmptyResponse}, shared::EmptyShown::Json});
}

}  // namespace velto::dut_handlers
