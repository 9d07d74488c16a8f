// The event stream's endpoint, read from the configured host name.

#include <cstdint>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <velto_client/ws_endpoint.hpp>

namespace ws_endpoint_test {

namespace {

namespace ws = velto_client::websocket;

TEST(ClientWebsocketEndpoint, ReadsHostPortAndTarget) {
  struct Case {
    const char* hostname;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* host_header;
    std::uint16_t connect_port;
    const char* target;
  };
  const Case cases[] = {
      {"device.local", "device.local", std::nullopt, "device.local", 443, "/ws"},
      {"Device.Local:8443", "device.local", 8443, "device.local:8443", 8443, "/ws"},
      {"device:443", "device", std::nullopt, "device", 443, "/ws"},
      {"device:", "device", std::nullopt, "device", 443, "/ws"},
      {"127.0.0.1:9000", "127.0.0.1", 9000, "127.0.0.1:9000", 9000, "/ws"},
      {"[::1]:9000", "::1", 9000, "[::1]:9000", 9000, "/ws"},
      {"[::1]", "::1", std::nullopt, "[::1]", 443, "/ws"},
      {"device/api", "device", std::nullopt, "device", 443, "/api/ws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostname);
    auto endpoint = velto_client::ws_endpoint::parse_endpoint(c.hostname);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->host_header(), c.host_header);
    EXPECT_EQ(endpoint->port_or_default(), c.connect_port);
    EXPECT_EQ(endpoint->target, c.target);
  }
}

TEST(ClientWebsocketEndpoint, RefusesWhatIsNoUrlHost) {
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
    ASSERT_FALSE(endpoint.has_value());
    EXPECT_EQ(endpoint.error(), reason);
  }
}

}  // namespace

}  // namespace ws_endpoint_test
