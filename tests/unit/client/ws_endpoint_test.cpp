// The event stream's endpoint, read from the configured host name.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velto_client/ws_endpoint.hpp>

namespace ws_endpoint_test {

namespace {

namespace ws = velto_client::websocket;

// Each case runs one configured host name through parse_endpoint and checks every part derived
// from it, so a change to one rule shows in each case it touches.
TEST(ClientWebsocketEndpoint, ReadsHostPortAndTarget) {
  // `host` is what is resolved; the TLS names leave out the final dot of a
  // fully qualified name, as libcurl does on the HTTPS side.
  struct Case {
    const char* hostname;
    // The name to resolve: lower-cased, with the brackets of an IPv6 literal removed and a
    // trailing dot kept, e.g. "Dev.Localhost." gives "dev.localhost.".
    const char* host;
    // Empty when no port is written, when the port is empty, or when it is 443, as "device:443"
    // and "device:" show.
    std::optional<std::uint16_t> port;
    // The host, in brackets for IPv6, with ":port" only when port holds a value, e.g. "[::1]:9000"
    // but plain "device" for "device:443".
    const char* host_header;
    // The explicit port, else 443.
    std::uint16_t connect_port;
    // The path after the host with "/ws" added, so "device/api" gives "/api/ws" and no path gives
    // "/ws".
    const char* target;
    const char* certificate_name;
    std::optional<std::string> server_name;
  };
  const Case cases[] = {
      {"device.local", "device.local", std::nullopt, "device.local", 443, "/ws", "device.local", "device.local"},
      {"Device.Local:8443", "device.local", 8443, "device.local:8443", 8443, "/ws", "device.local", "device.local"},
      {"device:443", "device", std::nullopt, "device", 443, "/ws", "device", "device"},
      {"device:", "device", std::nullopt, "device", 443, "/ws", "device", "device"},
      {"127.0.0.1:9000", "127.0.0.1", 9000, "127.0.0.1:9000", 9000, "/ws", "127.0.0.1", std::nullopt},
      {"[::1]:9000", "::1", 9000, "[::1]:9000", 9000, "/ws", "::1", std::nullopt},
      {"[::1]", "::1", std::nullopt, "[::1]", 443, "/ws", "::1", std::nullopt},
      {"device/api", "device", std::nullopt, "device", 443, "/api/ws", "device", "device"},
      {"device.lab.example.:8443", "device.lab.example.", 8443, "device.lab.example.:8443", 8443, "/ws",
       "device.lab.example", "device.lab.example"},
      {"Dev.Localhost.", "dev.localhost.", std::nullopt, "dev.localhost.", 443, "/ws", "dev.localhost",
       "dev.localhost"},
      // A name, not an address, once it ends in a dot: libcurl too sends it as the server name.
      {"127.0.0.1.:9000", "127.0.0.1.", 9000, "127.0.0.1.:9000", 9000, "/ws", "127.0.0.1", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostname);
    auto endpoint = velto_client::ws_endpoint::parse_endpoint(c.hostname);
    // ASSERT ends the whole test on the first failed parse and prints its error text, so the
    // members below are never read from a failed result.
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->host_header(), c.host_header);
    EXPECT_EQ(endpoint->port_or_default(), c.connect_port);
    EXPECT_EQ(endpoint->target, c.target);
    EXPECT_EQ(endpoint->certificate_name(), c.certificate_name);
    EXPECT_EQ(endpoint->server_name(), c.server_name);
  }
}

// The names libcurl takes for the loopback without asking the resolver.
TEST(ClientWebsocketEndpoint, LoopbackNamesAreLibcurlsLocalhostRule) {
  // Accepted: "localhost" or a name ending in ".localhost", in any letter case; a trailing dot, a
  // missing separating dot, a further label after it or an address is refused.
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},      {"LocalHost", true},           {"dev.localhost", true},
      {"a.b.LOCALHOST", true},  {"localhost.", false},         {"dev.localhost.", false},
      {"xlocalhost", false},    {"localhost.example", false},  {"dev-localhost", false},
      {"127.0.0.1", false},     {"localhos", false},           {"", false},
  };
  for (const auto& [host, loopback] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(velto_client::ws_endpoint::loopback_name(host), loopback);
  }
}

TEST(ClientWebsocketEndpoint, RefusesWhatIsNoUrlHost) {
  // Each input is paired with the exact error text; ":8443" shows that a port alone leaves the
  // host empty, and 65536 is one past the largest 16-bit port.
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty host"},
      {":8443", "empty host"},
      {"local host", "invalid domain character"},
      {"user@device", "invalid domain character"},
      {"dev<ice", "invalid domain character"},
      {"device:http", "invalid port number"},
      {"device:65536", "invalid port number"},
      {"[::1", "invalid IPv6 address"},
      {"[nonsense]:1", "invalid IPv6 address"},
  };
  for (const auto& [hostname, reason] : cases) {
    SCOPED_TRACE(hostname);
    auto endpoint = velto_client::ws_endpoint::parse_endpoint(hostname);
    // Checked first so that error() is only read from a failed parse.
    ASSERT_FALSE(endpoint.has_value());
    EXPECT_EQ(endpoint.error(), reason);
  }
}

}  // namespace

}  // namespace ws_endpoint_test
