// The request exchange's deadline, the device error report with its exit code,
// and the watch's event printing.

#include "handlers/exchange.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <velto_types/error.hpp>
#include <velto_types/json/codec.hpp>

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

// An error record as a completion event carries it (read without a tag) to
// its report on standard error and its exit code.
TEST(AppExchange, DeviceErrorReportAndCodeByKind) {
  const std::string unauthorized =
      "\n   Renew token and/or verify login information\n"
      "   Use 'velto config --login' or generate using the web interface\n\n";
  struct Case {
    std::string record;
    std::string kind;
    std::string report;
    std::uint32_t code;
  };
  const Case cases[] = {
      {R"({"statusCode":400,"reason":"Bad Request","message":"m"})", "BadArgument",
       "Error: 400 Bad Request: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":401,"reason":"Unauthorized","message":"m"})", "Unauthorized",
       "Error: 401 Unauthorized: m\n" + unauthorized, 4},
      {R"({"statusCode":403,"reason":"Forbidden","message":"m"})", "ResourceLimit", "Error: 403 Forbidden: m\n", 4},
      {R"({"statusCode":404,"reason":"Not Found","message":"m"})", "NotFound", "Error: 404 Not Found: m\n", 4},
      {R"({"statusCode":409,"reason":"Conflict","message":"m"})", "Conflict", "Error: 409 Conflict: m\n", 4},
      {R"({"message":"big","reason":"Content Too Large","statusCode":413})", "PayloadTooLarge",
       "Error: 413 Content Too Large: big\n", 4},
      {R"({"statusCode":424,"reason":"Failed Dependency","message":"m"})", "FailedDependency",
       "Error: 424 Failed Dependency: m\n", 4},
      {R"({"statusCode":501,"reason":"Not Implemented","message":"m"})", "NotImplemented",
       "Error: 501 Not Implemented: m\n", 5},
      {R"({"statusCode":503,"reason":"Service Unavailable","message":"busy","extra":[1]})", "ServiceUnavailable",
       "Error: 503 Service Unavailable: busy\n", 5},
      // A status the HTTP standard gives no kind of here stays a bad argument,
      // server-side or not.
      {R"({"statusCode":500,"reason":"Internal Server Error","message":"m"})", "BadArgument",
       "Error: 500 Internal Server Error: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":418,"reason":"I'm a teapot","message":"m"})", "BadArgument",
       "Error: 418 I'm a teapot: m\nInvalid argument or parameter provided\n", 4},
      {R"([502,"Bad Gateway","m"])", "BadArgument",
       "Error: 502 Bad Gateway: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":503,"reason":"Service Unavailable","errorId":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
       R"("moduleCode":1,"locationCode":2,"locationSubCode":3,"version":"1.0","versionSha":"abc",)"
       R"("composite":"c","reportToUrl":"https://r/b","message":"say \"hi\""})",
       "General",
       "Error: 503 Service Unavailable: say \"hi\"\n"
       "\nAn error internal to the Velto itself occurred:\n"
       "   message: \"say \\\"hi\\\"\"\n"
       "   id:      67e55044-10b1-426f-9247-bb680e5fe0c8\n"
       "Visit here in order to report this failure or to find out more about it:\n"
       "   https://r/b\n\n",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto error = velto_types::json::from_str<velto_types::error::VeltoError>(c.record);
    ASSERT_TRUE(error) << error.error().to_string();
    EXPECT_EQ(error->variant_name(), c.kind);
    testing::internal::CaptureStderr();
    const std::uint32_t code = velto::shared::determine_return_code(*error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(code, c.code);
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
