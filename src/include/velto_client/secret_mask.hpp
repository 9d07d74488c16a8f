#pragma once
// Hiding the secrets of raw JSON texts before they reach a log line.

#include <string>
#include <string_view>

namespace velto_client::websocket {

// The text with the value of every `passphrase` member replaced by
// "********", wherever it is nested; other bytes are kept as they are. Texts
// that are no JSON are masked as far as they can be read.
std::string mask_secrets(std::string_view text);

}  // namespace velto_client::websocket
