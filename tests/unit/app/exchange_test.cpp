// The request exchange's deadline and the watch's event printing.

#include "handlers/exchange.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "handlers/system_handlers.hpp"

namespace exchange_test {

namespace {

constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();

TEST(AppExchange, ReplyWaitFromTimeout) {
  struct Case {
    std::optional<std::uint64_t> timeout;
    std::uint64_t seconds;
    std::uint64_t millis;
  };
  const Case cases[] = {
      {std::nullopt, 60, 60000},
      {0, 10, 10000},
      {5, 6, 6000},
      // Saturates instead of wrapping into a short deadline.
      {max / 1000, max / 1000 + 1, max},
      {max - 1, max, max},
      {max, max, max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout ? std::to_string(*c.timeout) : "none");
    EXPECT_EQ(velto::shared::reply_wait_seconds(c.timeout), c.seconds);
    EXPECT_EQ(velto::shared::reply_wait_millis(c.timeout), c.millis);
  }
}

TEST(AppWatch, EventsPrintSortedWithPassphrasesMasked) {
  auto printed = velto::system_handlers::pretty_event(
      R"({"b":[1,-2,2.5,{}],"a":{"passphrase":"hunter2","z":null,"passphrase2":"x"},"c":[],)"
      R"("d":{"passphrase":null},"e":{"passphrase":{"x":1}}})");
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed,
            "{\n"
            "  \"a\": {\n    \"passphrase\": \"********\",\n    \"passphrase2\": \"x\",\n    \"z\": null\n  },\n"
            "  \"b\": [\n    1,\n    -2,\n    2.5,\n    {}\n  ],\n"
            "  \"c\": [],\n"
            "  \"d\": {\n    \"passphrase\": null\n  },\n"
            "  \"e\": {\n    \"passphrase\": \"********\"\n  }\n"
            "}");
  EXPECT_FALSE(velto::system_handlers::pretty_event("not json"));
}

TEST(AppWatch, WifiCommandsPrintMaskedInEitherPayloadForm) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"command":{"SystemConnectWifi":["6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b","lab","hunter2"]},"result":{}})",
       "{\n  \"command\": {\n    \"SystemConnectWifi\": [\n      \"6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b\",\n"
       "      \"lab\",\n      \"********\"\n    ]\n  },\n  \"result\": {}\n}"},
      {R"({"SystemConnectWifi":{"ssid":"lab","passphrase":"hunter2"}})",
       "{\n  \"SystemConnectWifi\": {\n    \"passphrase\": \"********\",\n    \"ssid\": \"lab\"\n  }\n}"},
  };
  for (const auto& [text, printed] : cases) {
    auto pretty = velto::system_handlers::pretty_event(text);
    ASSERT_TRUE(pretty) << text;
    EXPECT_EQ(*pretty, printed);
  }
  // A text that is no JSON fails as it reads, not as it was masked.
  auto broken = velto::system_handlers::pretty_event(R"({"passphrase":"a very long secret" x})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_string(), "expected `,` or `}` at line 1 column 36");
}

}  // namespace

}  // namespace exchange_test
