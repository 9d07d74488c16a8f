/*
 * Checks mask_secrets, which takes JSON text and returns it with each passphrase value replaced by
 * a quoted run of eight asterisks, every other byte kept as it was. A value is hidden whatever its
 * type, string, number or whole nested object, and also when the text breaks off inside it; the
 * third element of a three-element SystemConnectWifi array is hidden the same way. Text that is
 * not JSON, a null value, a key with no value, and the word used as a value or inside a longer key
 * pass through unchanged.
 */
#include <utility>

#include <gtest/gtest.h>

#include <velto_client/secret_mask.hpp>

namespace secret_mask_test {

namespace {

namespace ws = velto_client::websocket;

TEST(ClientWebsocketMask, HidesEveryPassphraseInEveryForm) {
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
      // A null hides nothing; a key without a value neither.
      {R"({"passphrase": null, "x": 1})", R"({"passphrase": null, "x": 1})"},
      {R"({"passphrase":})", R"({"passphrase":})"},
      // The array form of the Wi-Fi command: its third element.
      {R"({"SystemConnectWifi":["6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b","lab","hunter2"]})",
       R"({"SystemConnectWifi":["6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b","lab","********"]})"},
      {R"({"eventType":"commandCompleted","command":{ "System\u0043onnectWifi" : [ "u" , "a,\"]" ,)"
       R"( "x\"y" ] },"result":{"success":"ok"}})",
       R"({"eventType":"commandCompleted","command":{ "System\u0043onnectWifi" : [ "u" , "a,\"]" ,)"
       R"( "********" ] },"result":{"success":"ok"}})"},
      {R"({"SystemConnectWifi":[{"passphrase":"a"},[1,2],12345],"n":3})",
       R"({"SystemConnectWifi":[{"passphrase":"********"},[1,2],"********"],"n":3})"},
      {R"({"SystemConnectWifi":{"requestUuid":"u","ssid":"lab","passphrase":"hunter2"}})",
       R"({"SystemConnectWifi":{"requestUuid":"u","ssid":"lab","passphrase":"********"}})"},
      // Arrays the command reader refuses, and other commands, keep their bytes.
      {R"({"SystemConnectWifi":["u","lab"]})", R"({"SystemConnectWifi":["u","lab"]})"},
      {R"({"SystemSetTime":["u","lab","noon"]})", R"({"SystemSetTime":["u","lab","noon"]})"},
      {R"(["SystemConnectWifi",["u","lab","kept"]])", R"(["SystemConnectWifi",["u","lab","kept"]])"},
      {R"({"SystemConnectWifi":["u","lab","cut off)", R"({"SystemConnectWifi":["u","lab","********")"},
  };
  for (const auto& [text, masked] : cases) {
    // All cases run in one test, so the trace tags any failure with the input that caused it.
    SCOPED_TRACE(text);
    EXPECT_EQ(velto_client::secret_mask::mask_secrets(text), masked);
  }
}

}  // namespace

}  // namespace secret_mask_test
