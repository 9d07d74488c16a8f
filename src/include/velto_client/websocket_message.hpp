#pragma once
// One message received on the device's event stream, of any kind: what the
// WebSocket thread forwards into the message channel whose receiving end the
// shared client state holds.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velto_client::websocket_message {

// A UTF-8 text; the device sends one JSON event per text message.
struct Text {
  std::string text;
};

// The other kinds carry raw payload bytes.
struct Binary {
  std::string bytes;
};
struct Ping {
  std::string bytes;
};
struct Pong {
  std::string bytes;
};

struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

// The peer's close, with its code and reason when it sent them.
struct Close {
  std::optional<CloseFrame> frame;
};

using Message = std::variant<Text, Binary, Ping, Pong, Close>;

}  // namespace velto_client::websocket_message
