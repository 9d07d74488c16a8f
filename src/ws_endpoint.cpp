/*
 * Parses a user-given host text into an Endpoint (lowercased host, optional port, request target
 * ending in "/ws") and derives from it the Host header value, the certificate name, the SNI name
 * and OpenSSL's peer checks. parse_endpoint fills the fields the other functions read.
 * set_peer_names must run on an SSL object before its handshake for the checks and SNI to take
 * effect.
 */
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <velto_client/ws_endpoint.hpp>
#include <velto_types/text.hpp>

namespace velto_client::ws_endpoint {

namespace asio = boost::asio;

// A colon can only come from an IPv6 host, which needs brackets: host "::1" with port 8443 gives
// "[::1]:8443", and without a port it gives "[::1]".
std::string Endpoint::host_header() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string value = ipv6 ? "[" + host + "]" : host;
  if (port) value += ":" + std::to_string(*port);
  return value;
}

bool Endpoint::is_address() const {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string Endpoint::certificate_name() const {
  // An address has no final dot; a name such as "127.0.0.1." is a name.
  return host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
}

std::optional<std::string> Endpoint::server_name() const {
  if (is_address()) return std::nullopt;  // SNI names hosts, never addresses
  return certificate_name();
}

// Returns false when the name is empty or OpenSSL refuses a setting. An address is checked as an
// IP entry and gets no SNI; a name gets both the host check and SNI. Partial wildcards such as
// "a*.example" never match.
bool set_peer_names(SSL* ssl, const Endpoint& endpoint) {
  const std::string name = endpoint.certificate_name();
  // An empty name would clear the check instead of setting one.
  if (name.empty()) return false;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (endpoint.is_address()) return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  // A name is also the server name sent (`server_name`).
  return X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
}

// Case-insensitive: "LocalHost" and "dev.localhost" match, but "mylocalhost" does not.
bool loopback_name(std::string_view host) {
  constexpr std::string_view localhost = "localhost";
  constexpr std::string_view under = ".localhost";
  return velto_types::text::equal_ignoring_ascii_case(host, localhost) ||
         (host.size() >= under.size() &&
          velto_types::text::equal_ignoring_ascii_case(host.substr(host.size() - under.size()), under));
}

// Accepts printable ASCII only. The unsigned cast makes bytes of 0x80 and above fail along with
// control bytes, space and DEL. URL delimiters fail as well.
bool domain_character(char c) {
  constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && forbidden.find(c) == std::string_view::npos;
}

velto_types::Result<Endpoint, std::string> parse_endpoint(std::string_view hostname) {
  using velto_types::Unexpected;
  // Example: "Dev.Local:8443/api" splits into authority "Dev.Local:8443" and rest "/api/ws". With
  // no "/?#" in the text, rest is just "/ws".
  const std::size_t authority_end = hostname.find_first_of("/?#");
  const std::string_view authority = hostname.substr(0, authority_end);
  std::string rest =
      std::string(authority_end == std::string_view::npos ? std::string_view() : hostname.substr(authority_end)) +
      "/ws";

  Endpoint endpoint;
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed host must parse as IPv6 and may be followed only by ":port", so "[::1]x" is
  // refused.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Unexpected{std::string("invalid IPv6 address")};
    host = authority.substr(1, close - 1);
    boost::system::error_code ec;
    asio::ip::make_address_v6(std::string(host), ec);
    if (ec) return Unexpected{std::string("invalid IPv6 address")};
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Unexpected{std::string("invalid domain character")};
      port = after.substr(1);
      has_port = true;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return Unexpected{std::string("empty host")};
  // host is non-empty here, so authority is too and front() has a character to read.
  if (authority.front() != '[') {
    for (const char c : host) {
      if (!domain_character(c)) return Unexpected{std::string("invalid domain character")};
    }
  }
  endpoint.host = velto_types::text::ascii_lowercase(host);
  // A trailing colon with no digits, as in "host:", leaves the port unset.
  if (has_port && !port.empty()) {
    unsigned long value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return Unexpected{std::string("invalid port number")};
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Checking after each digit keeps value at most 65535, so it cannot wrap. For example,
      // "70000" fails at its fifth digit.
      if (value > 65535) return Unexpected{std::string("invalid port number")};
    }
    // The scheme's own port is no port of the URL.
    if (value != 443) endpoint.port = static_cast<std::uint16_t>(value);
  }

  // The target as a URL would give it: the path and query, no fragment.
  rest = rest.substr(0, rest.find('#'));
  // A fragment right after the authority, as in "host#x", gives rest "#x/ws". Cutting at '#'
  // empties it, so it becomes "/".
  if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
  endpoint.target = rest;
  return endpoint;
}

}  // namespace velto_client::ws_endpoint
