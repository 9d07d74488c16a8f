/*
 * Builds one shared client state (the configuration under a mutex) and one exit flag, and hands
 * both out: to the WebSocket start, and to the request loop it runs on a worker thread together
 * with the caller's three channel ends. Token acquisition passes straight to the login exchange,
 * which uses none of this state.
 */
#include <utility>

#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_client/request_loop.hpp>

#include "login.hpp"

namespace velto_client {

// The shared data starts holding only the configuration; its other two members start null and
// empty. The WebSocket thread and the request loop both receive this same object and this same
// exit flag.
VeltoClient::VeltoClient(shared::Config config)
    : client_data(std::make_shared<shared::Mutex<shared::VeltoClientData>>(
          shared::VeltoClientData{std::move(config), nullptr, std::nullopt})),
      exit_flag(std::make_shared<shared::ExitFlag>()) {}

websocket::Started VeltoClient::initialize_websocket_client(std::string token) const {
  // The receiving end is installed before the thread starts, so no event can
  // arrive before a reader can find the channel.
  return websocket::start(std::move(token), client_data, exit_flag);
}

velto_types::Result<std::string, error::VeltoClientError> VeltoClient::obtain_token(
    const std::string& hostname, const std::string& username, const std::string& password,
    const std::optional<std::string>& root_ca_path) {
  return login::obtain_token(hostname, username, password, root_ca_path);
}

worker::JoinHandle VeltoClient::run(channel::Sender<api_responses::ApiResponse> response_sender,
                                    channel::Sender<events::Event> event_sender,
                                    channel::Receiver<api_requests::ApiRequest> request_receiver) const {
  // The lambda copies the two shared pointers and moves the channel ends in, so the thread owns
  // them; the returned handle alone decides whether anyone ever joins it.
  worker::JoinHandle handle =
      worker::JoinHandle::spawn([data = client_data, flag = exit_flag, responses = std::move(response_sender),
                                 events = std::move(event_sender), requests = std::move(request_receiver)]() mutable {
        return request_loop::serve_requests(std::move(data), std::move(flag), std::move(responses), std::move(events),
                                            std::move(requests));
      });
  // Logged as soon as the thread is spawned, before the loop has sent its startup reply or event.
  VELTO_LOG_INFO("velto_client", "Velto client is running");
  return handle;
}

}  // namespace velto_client
