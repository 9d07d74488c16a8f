#pragma once
// The client object: the handle through which the command line drives the
// client library. It owns the shared client state and the exit flag and
// starts the two worker threads, each with its own references to both.
//
// Order of use (the command line's): create the three channels, make the
// client from a copy of the configuration, store the HTTP client in the
// shared state, start the WebSocket thread when a token is known, then `run`.
// Dropping every request sender stops the client thread, which sets the exit
// flag, which stops the WebSocket thread. What the command line must know of
// a request kind before it sends one comes with it (request_loop.hpp).

#include <memory>
#include <optional>
#include <string>

#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/request_loop.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket.hpp>
#include <velto_client/worker.hpp>

namespace velto_client::api_requests {
struct ApiRequest;
}
namespace velto_client::api_responses {
struct ApiResponse;
}
namespace velto_client::events {
struct Event;
}

namespace velto_client {

class VeltoClient {
 public:
  // The shared state holds `config` with neither an HTTP client nor a
  // WebSocket receiver yet; the exit flag is false.
  explicit VeltoClient(shared::Config config);

  // Starts the client thread and returns its handle at once. The thread
  // first sends `EmptyResponse` on the response channel and `Startup` on the
  // event channel (a failed start-up send is a fatal end, "Failed to send
  // startup"), then serves the requests of `request_receiver` one at a time,
  // each to its end, each answered by its handler (`SystemWatch` by client
  // events only). When every request sender is gone and no request is left
  // it sets the exit flag and ends with success. A handler that fails ends
  // the thread at once with that error: no reply, exit flag untouched.
  worker::JoinHandle run(channel::Sender<api_responses::ApiResponse> response_sender,
                         channel::Sender<events::Event> event_sender,
                         channel::Receiver<api_requests::ApiRequest> request_receiver) const;

  // Installs the receiving end of a new message channel in `ws_receiver`,
  // then starts the WebSocket thread, which receives the device's event
  // stream with `token` until the stream ends or the exit flag is set. The
  // command line waits (bounded) on the returned handshake before it sends a
  // request whose outcome arrives as events.
  websocket::Started initialize_websocket_client(std::string token) const;

  // Turns a user name and password into a new API token; needs no client
  // object (the configuration step calls it before one exists). See
  // `login::obtain_token`.
  static velto_types::Result<std::string, error::VeltoClientError> obtain_token(
      const std::string& hostname, const std::string& username, const std::string& password,
      const std::optional<std::string>& root_ca_path);

  shared::ClientData client_data;
  std::shared_ptr<shared::ExitFlag> exit_flag;
};

}  // namespace velto_client
