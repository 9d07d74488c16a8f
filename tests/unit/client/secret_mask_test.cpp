#include <utility>

#include <gtest/gtest.h>

#include <velto_client/secret_mask.hpp>

namespace secret_mask_test {

namespace {

namespace ws = velto_client::websocket;

TEST(ClientWebsocketMask, HidesEveryPassphraseValue) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"passphrase": "hunter2"})", R"({"passphrase": "********"})"},
      {R"({"command":{"ConnectWifi":{"ssid":"lab","passphrase":"a\"b,c}"}},"result":{"success":"ok"}})",
       R"({"command":{"ConnectWifi":{"ssid":"lab","passphrase":"********"}},"result":{"success":"ok"}})"},
      {R"({"pass\u0070hrase" : 12345, "x": 1})", R"({"pass\u0070hrase" : "********", "x": 1})"},
      {R"({"passphrase": {"nested": ["}", 1]}, "y": 2})", R"({"passphrase": "********", "y": 2})"},
      {R"(["passphrase", "kept"])", R"(["passphrase", "kept"])"},
      {R"({"ssid": "passphrase"})", R"({"ssid": "passphrase"})"},
      {R"({"passphrases": "kept"})", R"({"passphrases": "kept"})"},
      {R"({"passphrase": "cut off)", R"({"passphrase": "********")"},
      {"no json at all", "no json at all"},
  };
  for (const auto& [text, masked] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ws::mask_secrets(text), masked);
  }
}

}  // namespace

}  // namespace secret_mask_test
