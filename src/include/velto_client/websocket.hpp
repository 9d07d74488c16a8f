#pragma once
// The WebSocket thread: receives the device's event stream over WSS and
// forwards every message, unchanged and in arrival order, into the message
// channel whose receiving end lives in the shared state as `ws_receiver`.
//
// The thread writes no message of its own and never reconnects. It ends, and
// so closes the message channel, when the stream ends (the device closed it,
// the connection dropped or a read failed), when the connection cannot be
// made, or as soon as the exit flag is set, whatever it is doing then.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/secret_mask.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket_message.hpp>
#include <velto_client/worker.hpp>
#include <velto_client/ws_endpoint.hpp>
#include <velto_types/result.hpp>

namespace velto_client::websocket {

// Connecting (name resolution, TCP, TLS and the opening handshake) must be
// done within this time, or the thread ends as for a refused connection.
inline constexpr std::chrono::seconds connect_timeout{10};

// How the opening handshake went, for whoever must not send a request whose
// outcome arrives as events before anyone listens.
class Handshake {
 public:
  enum class State {
    Pending,    // still preparing or connecting
    Completed,  // the stream is up: every later event reaches the channel
    Failed,     // the thread ended without a stream (refused, bad setting, exit)
  };

  State state() const;
  // Waits at most `timeout` for the outcome; Pending when it has not come.
  State wait_for(std::chrono::milliseconds timeout) const;
  // Records the outcome once; later reports are ignored.
  void report(State outcome);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_ = State::Pending;
};

// A started WebSocket thread.
struct Started {
  worker::JoinHandle thread;
  std::shared_ptr<const Handshake> handshake;
};

// Creates the message channel, installs its receiving end in `ws_receiver`
// (dropping any earlier one) and copies the host name and root-CA path, all
// under one lock, then starts the thread with the sending end. So a reader of
// `ws_receiver` finds the channel from the moment this returns.
//
// The thread's result: success when the stream ended or the exit flag ended
// it; `Http` "Websocket connect failed: ..." when the connection or the
// opening handshake failed or took too long; a `Client` error for a setting
// that cannot work (unreadable root-CA file, damaged PEM section, a host name
// that is no URL host, a token that is no header value), found before any
// connection is attempted. Losing the last reader of the channel is a fatal
// end.
Started start(std::string token, shared::ClientData client_data, std::shared_ptr<shared::ExitFlag> exit_flag);

// The debug description of a message: its kind and content, e.g.
// `Text("{...}")`, `Ping([1, 2])`, `Close(Some(CloseFrame { code: 1000,
// reason: "" }))`. Texts are shown with their secrets masked.
std::string debug_text(const websocket_message::Message& message);

}  // namespace velto_client::websocket
