#pragma once
// Hiding the secrets of raw JSON texts before they reach a log line.

#include <string>
#include <string_view>

namespace velto_client::secret_mask {

// The text with every Wi-Fi passphrase replaced by "********", wherever it
// is nested: the value of every `passphrase` member (a null stays, it hides
// nothing), and the third element of a `SystemConnectWifi` command whose
// payload is an array. Other bytes are kept as they are, so a JSON text stays
// JSON; texts that are no JSON are masked as far as they can be read. Every
// print and log line of raw event texts goes through this.
std::string mask_secrets(std::string_view text);

}  // namespace velto_client::secret_mask
