// The watch's event printing.

#include "handlers/system_handlers.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace system_handlers_test {

namespace {

// pretty_event reparses the text and prints it with keys sorted and a two-space indent, keeping
// empty {} and [] on one line. Only a key named exactly "passphrase" with a non-null value is
// masked as eight asterisks, whether that value is a string or an object. "passphrase2" and a null
// passphrase print unchanged.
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
  // Text that is not JSON yields an error, not a printed string.
  EXPECT_FALSE(velto::system_handlers::pretty_event("not json"));
}

// In the positional form the third array element is masked; in the object form the passphrase
// field is.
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
  // Column 36 is the x in the unmasked text; with the secret masked to eight asterisks the x would
  // sit at column 26.
  EXPECT_EQ(broken.error().to_string(), "expected `,` or `}` at line 1 column 36");
}

}  // namespace

}  // namespace system_handlers_test
