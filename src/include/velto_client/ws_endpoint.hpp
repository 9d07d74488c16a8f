#pragma once
// Where the event stream connects: the configured host name read as the
// authority of a "wss://" URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include <velto_types/result.hpp>

namespace velto_client::ws_endpoint {

// Where to connect, from a configured host name "host" or "host:port" (an IPv6
// address in brackets).
struct Endpoint {
  std::string host;                   // for resolution and the Host header, as written (a final dot kept)
  std::optional<std::uint16_t> port;  // none when the host name names none (or 443)
  std::string target;                 // the request target, "/ws"

  std::uint16_t port_or_default() const { return port.value_or(443); }
  // The Host header: the host, and ":" and the port when one is named.
  std::string host_header() const;

  // Whether the host is an IP address (IPv6 without its brackets).
  bool is_address() const;
  // The name or address the device's certificate must hold: the host without
  // the one final dot of a fully qualified name. libcurl checks the HTTPS
  // side's certificate so, and both channels must accept the same device.
  std::string certificate_name() const;
  // The server name sent in the TLS handshake (SNI): none for an address;
  // for a name, the host without its final dot, as libcurl sends it.
  std::optional<std::string> server_name() const;
};

// Sets on `ssl`, before its handshake, the server name to send and the name
// or address the peer's certificate is checked against (no partial
// wildcards). False when either could not be set: the handshake must then
// not be run, as it would check no name at all.
bool set_peer_names(SSL* ssl, const Endpoint& endpoint);

// Whether libcurl connects to `host` on the loopback interface without asking
// the resolver: "localhost" and every name that ends in ".localhost", in any
// case (IPv4 first, then IPv6). The event stream does the same, so both
// channels reach the same device.
bool loopback_name(std::string_view host);

// Whether `c` may stand in a host name (not an IPv6 literal) that the event
// stream connects to: printable ASCII other than " #%/:<>?@[\\]^|".
bool domain_character(char c);

// Reads "wss://" + `hostname` + "/ws" as a URL; the failure is the reason.
velto_types::Result<Endpoint, std::string> parse_endpoint(std::string_view hostname);

}  // namespace velto_client::ws_endpoint
