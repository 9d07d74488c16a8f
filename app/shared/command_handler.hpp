#pragma once
// What every command handler is given and what it gives back.

#include <cstdint>
#include <functional>
#include <optional>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/events.hpp>
#include <velto_types/result.hpp>

namespace velto::shared {

// What a command came to: its exit code, or the client error that the
// program entry reports (and whose kind chooses the code there).
using CommandOutcome = velto_types::Result<std::uint32_t, velto_client::error::VeltoClientError>;

// What every command handler is given by the executor. Handlers copy the
// channel ends they use; the copies go when the handler returns, so only the
// executor's own ends decide when a channel closes.
struct HandlerChannels {
  velto_client::channel::Sender<velto_client::api_requests::ApiRequest> requests;
  velto_client::channel::Receiver<velto_client::api_responses::ApiResponse> responses;
  velto_client::channel::Receiver<velto_client::events::Event> events;
  // Asked before a request is sent: an error ends the handler with it and the
  // request is not sent (the event stream a request depends on is not up).
  std::function<std::optional<velto_client::error::VeltoClientError>(const velto_client::api_requests::ApiRequest&)>
      before_send;
};

}  // namespace velto::shared
