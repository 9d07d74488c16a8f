// How the listing handler picks its operation from the request's fields.
// No HTTP client is set, so every request that does go out is answered with
// the "HTTP client is not set" error and nothing reaches a network.

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/test_script_handlers.hpp>

#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ch = velto_client::channel;
namespace err = velto_client::error;
namespace sh = velto_client::shared;
using velto_client::api_requests::ApiRequest;
using velto_client::api_requests::TestScriptGet;
using velto_client::api_responses::ApiResponse;
using velto_client::handlers::HandlerContext;
using velto_types::Uuid;
using velto_test::LogCapture;

const Uuid script = Uuid::parse("5c000000-0000-4000-8000-00000000000c").value();

struct Channels {
  Channels() {
    auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
    auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
    auto [event_tx, event_rx] = ch::unbounded<velto_client::events::Event>();
    requests.emplace(std::move(request_tx));
    responses.emplace(std::move(response_rx));
    events.emplace(std::move(event_rx));
    context.emplace(HandlerContext{std::move(request_rx), std::move(response_tx), std::move(event_tx),
                                   std::make_shared<sh::Mutex<sh::VeltoClientData>>()});
  }
  std::vector<ApiResponse> replies() const {
    std::vector<ApiResponse> out;
    while (auto r = responses->try_recv()) out.push_back(std::move(r).value());
    return out;
  }

  std::optional<ch::Sender<ApiRequest>> requests;
  std::optional<ch::Receiver<ApiResponse>> responses;
  std::optional<ch::Receiver<velto_client::events::Event>> events;
  std::optional<HandlerContext> context;
};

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
    Channels channels;
    auto result = velto_client::test_script_handlers::get(*channels.context, c.payload);
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    const auto& record = std::get<err::Client>(result.error().value);
    const std::string message =
        c.file_missing ? "File argument missing" : "Invalid argument combination: " + velto_types::to_debug(c.payload);
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.location_sub_code, c.site.line);
    EXPECT_EQ(record.location_code, velto_types::error::hash_string(c.site.source));
    EXPECT_TRUE(channels.replies().empty());
    EXPECT_TRUE(log.contains("ERROR velto_client::test_script_handlers] " + record.to_string())) << log.text();
    EXPECT_EQ(log.contains("Single script file download"), c.file_missing);
  }
}

TEST(ClientTestScriptGet, RefusalNamesTheFieldsInItsMessage) {
  Channels channels;
  auto result = velto_client::test_script_handlers::get(
      *channels.context, get_request(std::nullopt, "a \"b\"", true, std::nullopt, std::nullopt));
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
    Channels channels;
    auto result = velto_client::test_script_handlers::get(*channels.context, c.payload);
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    EXPECT_TRUE(log.contains(std::string("INFO  velto_client::test_script_handlers] ") + c.line)) << log.text();
    const auto replies = channels.replies();
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].kind(), ApiResponse::Kind::ErrorResponse);
    const auto& failure = std::get<velto_client::api_responses::ErrorResponse>(replies[0].value).error;
    ASSERT_EQ(failure.kind(), err::VeltoClientError::Kind::Client);
    EXPECT_EQ(std::get<err::Client>(failure.value).message, "HTTP client is not set");
  }
}

}  // namespace
