#include <utility>

#include <velto_client/lib.hpp>
#include <velto_client/login.hpp>

namespace velto_client {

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

}  // namespace velto_client
