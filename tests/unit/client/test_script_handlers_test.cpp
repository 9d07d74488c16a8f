// How the listing handler picks its operation from the request's fields.
// No HTTP client is set, so every request that does go out is answered with
// the "HTTP client is not set" error and nothing reaches the device.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/test_script_handlers.hpp>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"

namespace test_script_handlers_test {

namespace {

namespace err = velto_client::error;
using velto_client::api_requests::TestScriptGet;
using velto_client::api_responses::ApiResponse;
using velto_test::LogCapture;
using velto_types::Uuid;

const Uuid script = Uuid::parse("5c000000-0000-4000-8000-00000000000c").value();

TestScriptGet get_request(std::optional<Uuid> uuid, std::optional<std::string> tag, std::optional<bool> all,
                          std::optional<bool> long_form, std::optional<std::string> file) {
  return TestScriptGet{uuid, std::move(tag), all, long_form, std::move(file)};
}

TEST(ClientTestScriptGet, RefusedCombinationsSendNothing) {
  struct Case {
    const char* name;
    TestScriptGet payload;
    const err::ErrorSite& site;
    bool file_missing;
  };
  const auto& invalid = err::sites::test_script_get_invalid_combination;
  const std::vector<Case> cases = {
      {"no all, even with a UUID", get_request(script, std::nullopt, std::nullopt, true, std::nullopt), invalid, false},
      {"nothing selected", get_request(std::nullopt, std::nullopt, false, false, std::nullopt), invalid, false},
      {"a tag and all", get_request(std::nullopt, "x", true, std::nullopt, std::nullopt), invalid, false},
      {"a UUID and all", get_request(script, std::nullopt, true, true, std::nullopt), invalid, false},
      {"a UUID and a tag", get_request(script, "x", false, true, std::nullopt), invalid, false},
      {"a download without a file", get_request(script, std::nullopt, false, false, std::nullopt),
       err::sites::test_script_get_file_missing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    velto_test::HandlerHarness h({.http_client = false, .event_stream = false});
    auto result = velto_client::test_script_handlers::get(h.context(), c.payload);
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    const auto& record = std::get<err::Client>(result.error().value);
    const std::string message =
        c.file_missing ? "File argument missing" : "Invalid argument combination: " + velto_types::to_debug(c.payload);
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.location_sub_code, c.site.line);
    EXPECT_EQ(record.location_code, velto_types::error::hash_string(c.site.source));
    EXPECT_TRUE(h.replies().empty());
    EXPECT_TRUE(log.contains("ERROR velto_client::test_script_handlers] " + record.to_string())) << log.text();
    EXPECT_EQ(log.contains("Single script file download"), c.file_missing);
  }
}

TEST(ClientTestScriptGet, RefusalNamesTheFieldsInItsMessage) {
  velto_test::HandlerHarness h({.http_client = false, .event_stream = false});
  auto result = velto_client::test_script_handlers::get(
      h.context(), get_request(std::nullopt, "a \"b\"", true, std::nullopt, std::nullopt));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(std::get<err::Client>(result.error().value).message,
            R"(Invalid argument combination: TestScriptGet { maybe_uuid: None, maybe_tag: Some("a \"b\""), )"
            R"(maybe_all: Some(true), maybe_long: None, maybe_file: None })");
}

TEST(ClientTestScriptGet, EachValidCombinationMakesItsRequest) {
  struct Case {
    TestScriptGet payload;
    const char* line;  // the operation's info line
  };
  const std::vector<Case> cases = {
      {get_request(std::nullopt, std::nullopt, true, std::nullopt, "ignored"), "List of all scripts as uuids"},
      {get_request(std::nullopt, std::nullopt, true, true, std::nullopt), "List of all scripts with metadata"},
      {get_request(std::nullopt, "", false, false, std::nullopt), "List of matching scripts as uuids"},
      {get_request(std::nullopt, "t", false, true, std::nullopt), "List of matching scripts details with metadata"},
      {get_request(script, std::nullopt, false, true, "ignored"), "Single script details with metadata"},
      {get_request(script, std::nullopt, false, false, "out.py"), "Single script file download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    velto_test::HandlerHarness h({.http_client = false, .event_stream = false});
    auto result = velto_client::test_script_handlers::get(h.context(), c.payload);
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    EXPECT_TRUE(log.contains(std::string("INFO  velto_client::test_script_handlers] ") + c.line)) << log.text();
    EXPECT_EQ(h.replies(), std::vector<std::string>{"ErrorResponse(Client: HTTP client is not set)"});
  }
}

}  // namespace

}  // namespace test_script_handlers_test
