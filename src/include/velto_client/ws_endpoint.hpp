#pragma once
// Where the event stream connects: the configured host name read as the
// authority of a "wss://" URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <velto_types/result.hpp>

namespace velto_client::ws_endpoint {

// Where to connect, from a configured host name "host" or "host:port" (an IPv6
// address in brackets).
struct Endpoint {
  std::string host;                   // for resolution, SNI and the certificate check
  std::optional<std::uint16_t> port;  // none when the host name names none (or 443)
  std::string target;                 // the request target, "/ws"

  std::uint16_t port_or_default() const { return port.value_or(443); }
  // The Host header: the host, and ":" and the port when one is named.
  std::string host_header() const;
};

// Whether `c` may stand in a host name (not an IPv6 literal) that the event
// stream connects to: printable ASCII other than " #%/:<>?@[\\]^|".
bool domain_character(char c);

// Reads "wss://" + `hostname` + "/ws" as a URL; the failure is the reason.
velto_types::Result<Endpoint, std::string> parse_endpoint(std::string_view hostname);

}  // namespace velto_client::ws_endpoint
