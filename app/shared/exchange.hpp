#pragma once
// The request exchange that every command handler goes through: one request
// to the client thread, its one reply awaited until the deadline.

#include <cstdint>
#include <optional>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

namespace velto::shared {

// An exit code, and the reply record the caller still has to print (only
// for an HTTP success, or the device's error reply already reported).
struct Exchanged {
  std::uint32_t code = 0;
  std::optional<velto_types::http_responses::HTTPResponse> response;
};
using ExchangeResult = velto_types::Result<Exchanged, velto_client::error::VeltoClientError>;

// Sends `request`, waits for its one reply until the deadline, prints the
// replies that need no interpretation and gives the outcome.
ExchangeResult send_recv_direct_command(
    velto_client::channel::Sender<velto_client::api_requests::ApiRequest> request_sender,
    velto_client::channel::Receiver<velto_client::api_responses::ApiResponse> response_receiver,
    velto_client::api_requests::ApiRequest request, std::optional<std::uint64_t> timeout);

}  // namespace velto::shared
