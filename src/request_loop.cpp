// The client thread: its start, the startup handshake, then one request at a
// time until the command line drops its request senders.
//
// Requests are taken off the channel but not yet served: their handlers come
// with the request dispatcher.

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/events.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>

#include <chrono>
#include <utility>

namespace velto_client {

namespace {
constexpr std::string_view log_target = "velto_client";
}  // namespace

JoinHandle VeltoClient::run(channel::Sender<api_responses::ApiResponse> response_sender,
                            channel::Sender<events::Event> event_sender,
                            channel::Receiver<api_requests::ApiRequest> request_receiver) const {
  JoinHandle handle = JoinHandle::spawn(
      [data = client_data, flag = exit_flag, responses = std::move(response_sender), events = std::move(event_sender),
       requests = std::move(request_receiver)]() mutable {
        return serve_requests(std::move(data), std::move(flag), std::move(responses), std::move(events),
                              std::move(requests));
      });
  VELTO_LOG_INFO(log_target, "Velto client is running");
  return handle;
}

WorkerResult serve_requests([[maybe_unused]] shared::ClientData client_data, std::shared_ptr<shared::ExitFlag> exit_flag,
                            channel::Sender<api_responses::ApiResponse> response_sender,
                            channel::Sender<events::Event> event_sender,
                            channel::Receiver<api_requests::ApiRequest> request_receiver) {
  using events::Event;
  if (!response_sender.send(api_responses::EmptyResponse{})) throw FatalError("Failed to send startup");
  if (!event_sender.send(Event::make<Event::Kind::Startup>())) throw FatalError("Failed to send startup");

  for (;;) {
    VELTO_LOG_DEBUG(log_target, "Waiting for requests");
    auto request = request_receiver.recv_timeout(std::chrono::seconds(1));
    if (request) {
      VELTO_LOG_DEBUG(log_target, "Received request");
      continue;
    }
    if (request.error() == channel::RecvTimeoutError::Timeout) continue;

    VELTO_LOG_WARN(log_target, "Channel disconnected, quitting");
    exit_flag->set();
    VELTO_LOG_INFO(log_target, "Velto client is exiting");
    return velto_types::Ok{};
  }
}

}  // namespace velto_client
