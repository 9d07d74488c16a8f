#include <string>

#include <gtest/gtest.h>

#include <velto_client/shared.hpp>

namespace shared_test {

namespace {

using velto_client::shared::Config;
using velto_types::to_debug;
using velto_types::to_debug_alt;

TEST(ClientConfig, DebugTextMasksTheToken) {
  const std::string token = "tok-\"secret\"-123";
  struct Case {
    Config config;
    const char* debug;
  };
  const Case cases[] = {
      {{"velto.local", token, "/etc/velto/ca.pem"},
       R"(Config { hostname: "velto.local", access_token: Some("********"), root_ca_path: Some("/etc/velto/ca.pem") })"},
      {{"10.0.0.2:8443", std::nullopt, std::nullopt},
       R"(Config { hostname: "10.0.0.2:8443", access_token: None, root_ca_path: None })"},
      // An empty token is still a token: masked, not shown as empty.
      {{"h", std::string(), std::nullopt},
       R"(Config { hostname: "h", access_token: Some("********"), root_ca_path: None })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(to_debug(c.config), c.debug);
    EXPECT_EQ(to_debug(c.config).find("secret"), std::string::npos);
    EXPECT_EQ(to_debug_alt(c.config).find("secret"), std::string::npos);
  }
}

TEST(ClientConfig, CopiesAreIndependent) {
  const Config original{"host", "token", std::nullopt};
  Config copy = original;
  copy.access_token->append("-changed");
  copy.root_ca_path = "/ca.pem";
  EXPECT_EQ(*original.access_token, "token");
  EXPECT_FALSE(original.root_ca_path);
}

}  // namespace

}  // namespace shared_test
