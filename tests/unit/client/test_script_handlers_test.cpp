// The test-script handlers. The listing handler: how it picks its operation
// from the request's fields (no HTTP client is set, so every request that
// does go out is answered with the "HTTP client is not set" error). The
// upload, check, run and replacement handlers against the fake device, run
// the way the request loop runs them: what they send, what they answer and
// how they end.

#include "test_script_handlers.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error_sites.hpp>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"
#include "support/tar_reading.hpp"

namespace test_script_handlers_test {

namespace {

namespace err = velto_client::error;
using velto_client::api_requests::TestScriptGet;
using velto_client::api_responses::ApiResponse;
using velto_test::LogCapture;
using velto_types::Uuid;

// parse's result is unwrapped with value(), so this literal must stay a valid UUID.
const Uuid script = Uuid::parse("5c000000-0000-4000-8000-00000000000c").value();

// The arguments follow TestScriptGet's field order: UUID, tag, all, long form, file.
TestScriptGet get_request(std::optional<Uuid> uuid, std::optional<std::string> tag, std::optional<bool> all,
                          std::optional<bool> long_form, std::optional<std::string> file) {
  return TestScriptGet{uuid, std::move(tag), all, long_form, std::move(file)};
}

// Each refused payload must come back as a Client error at its error site, log that error, and
// send no reply.
TEST(ClientTestScriptGet, RefusedCombinationsSendNothing) {
  struct Case {
    const char* name;
    TestScriptGet payload;
    const err::ErrorSite& site;
    bool file_missing;
  };
  const auto& invalid = err::sites::test_script_get_invalid_combination;
  // The cases show the rule: the all flag must be present; a UUID or a tag needs all to be false;
  // UUID and tag together are refused; nothing selected is refused. The last case passes those
  // checks, picks the download, and only then fails for lack of a file, which is why the
  // download's info line is logged for it alone.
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
    // Neither an HTTP client nor an event stream is set, so an empty replies list proves that
    // nothing was attempted.
    velto_test::HandlerHarness h({.http_client = false, .event_stream = false});
    auto result = velto_client::test_script_handlers::get(h.context(), c.payload);
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    const auto& record = std::get<err::Client>(result.error().value);
    const std::string message =
        c.file_missing ? "File argument missing" : "Invalid argument combination: " + velto_types::to_debug(c.payload);
    EXPECT_EQ(record.message, message);
    // The error site is identified by two numbers: its line and a hash of its source name.
    EXPECT_EQ(record.location_sub_code, c.site.line);
    EXPECT_EQ(record.location_code, velto_types::error::hash_string(c.site.source));
    EXPECT_TRUE(h.replies().empty());
    // "ERROR" followed by the logger name is the capture's line format; the record's text must
    // appear in full.
    EXPECT_TRUE(log.contains("ERROR velto_client::test_script_handlers] " + record.to_string())) << log.text();
    EXPECT_EQ(log.contains("Single script file download"), c.file_missing);
  }
}

// The message embeds the payload's debug form, field names and Some/None included, with the tag's
// quotes escaped.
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
  // Combinations accepted: all=true lists every script and ignores the file; a tag, even an empty
  // one, lists matches; a UUID alone gives details when long is set, in which case the file is
  // ignored, and otherwise downloads to the file. The long flag switches each list between bare
  // UUIDs and metadata.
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
    // Level names are padded to a fixed width, hence two spaces after INFO.
    EXPECT_TRUE(log.contains(std::string("INFO  velto_client::test_script_handlers] ") + c.line)) << log.text();
    // Without an HTTP client the handler still succeeds; the failure goes to the command line as
    // its only reply.
    EXPECT_EQ(h.replies(), std::vector<std::string>{"ErrorResponse(Client: HTTP client is not set)"});
  }
}

// ---------------------------------------------------------------------------
// add, check, run and set against the device

namespace rq = velto_client::api_requests;
namespace ts = velto_client::test_script_handlers;
using velto_client::handler_context::HandlerContext;
using velto_client::handler_context::HandlerResult;
using velto_test::HandlerHarness;

// req is the request UUID of the first accepted step and req2 that of the second; events for other
// must be ignored because they belong to another request.
const std::string req = "5a000000-0000-4000-8000-000000000001";
const std::string req2 = "5a000000-0000-4000-8000-000000000002";
const std::string other = "0b000000-0000-4000-8000-00000000000b";
const std::string added_a = "5d000000-0000-4000-8000-00000000000a";
const std::string scripts = "/v1/fixture/test-scripts";
// The path of the one script that the run and set handlers act on.
const std::string one = scripts + "/" + script.to_string();

// One fake-device route as JSON; rest adds extra keys after a comma, so route("POST", p, 204) is
// {"method": "POST", "path": p, "status": 204}. Doubled braces are literal braces for fmt.
std::string route(std::string_view method, std::string_view path, int status, std::string_view rest = "") {
  return fmt::format(R"({{"method": "{}", "path": "{}", "status": {}{}{}}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}
// A 202 whose body carries the request UUID the handler then matches against events.
std::string accepted(std::string_view method, std::string_view path, const std::string& uuid = req) {
  return route(method, path, 202, fmt::format(R"("json": {{"requestUuid": "{}"}})", uuid));
}
// A commandCompleted event whose command object is keyed by the command name and holds requestUuid
// plus any extra text; extra must start with ", ". The default result is success.
std::string done(std::string_view command, const std::string& uuid, std::string_view extra,
                 std::string_view result = R"({"success": "ok"})") {
  return fmt::format(
      R"({{"eventType": "commandCompleted", "command": {{"{}": {{"requestUuid": "{}"{}}}}}, "result": {}}})", command,
      uuid, extra, result);
}
// The device's refusal body, seen two ways: as the reply to a 400 HTTP answer, and as the reply
// when a completion event carries it as its error.
const std::string bad_argument = R"({"statusCode": 400, "reason": "Bad Request", "message": "bad script"})";
const std::string refused_reply =
    R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "bad script" }) }) }))";
const std::string failed_reply =
    R"(WebsocketErrorResponse(WebsocketErrorResponse { error: BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "bad script" }) }))";

// An event naming one script for a request; the type decides whether it reads as added or changed.
std::string scripts_event(std::string_view type, const std::string& uuid, const std::string& script_uuid) {
  return fmt::format(R"({{"eventType": "{}", "requestUuid": "{}", "testScriptUuids": ["{}"]}})", type, uuid,
                     script_uuid);
}
std::string check_event(const std::string& uuid, std::string_view error) {
  return fmt::format(
      R"({{"eventType": "testScriptCheckCompleted", "requestUuid": "{}", "errorString": "{}", "lineNumber": 3, "bytesUsed": 10, "bytesTotal": 100}})",
      uuid, error);
}
std::string run_started(const std::string& uuid) {
  return fmt::format(R"({{"eventType": "testScriptRunStarted", "requestUuid": "{}", "testCaseScriptUuid": "{}"}})",
                     uuid, script.to_string());
}
// type can be set to testScriptRunStarted, giving a completed run's fields under the started name.
std::string run_completed(const std::string& uuid, std::string_view stdout_text,
                          std::string_view type = "testScriptRunCompleted") {
  return fmt::format(
      R"({{"eventType": "{}", "requestUuid": "{}", "testCaseScriptUuid": "{}", "testScriptRunResult": "pass", "stdout": "{}"}})",
      type, uuid, script.to_string(), stdout_text);
}

// The reply that passes along the event read from `text` by `reader`.
template <class Reader>
std::string reply_of(Reader reader, const std::string& text) {
  // The expected reply is built by reading the same text with the event reader the handler should
  // use, so the case states which kind of event it becomes.
  return velto_test::event_reply(reader(text));
}

// One handler run against the device: routes it answers, events queued on the stream beforehand,
// the handler, and what must result.
struct Scenario {
  std::string name;
  std::vector<std::string> routes;
  std::vector<std::string> stream;
  std::function<HandlerResult(const HandlerContext&)> handler;
  std::vector<std::string> sent;     // "METHOD path" in order
  std::vector<std::string> replies;  // exactly these, in order
  std::string failure = {};          // how the handler ended; "" for success
  // When set, the stream ends after the queued events, so the handler sees a closed stream rather
  // than a wait.
  bool stream_ends = false;
};

// Every event is queued before the handler starts, and the handler runs on this thread, so it must
// decide from the queued events and any end of stream alone.
void play(const Scenario& c) {
  SCOPED_TRACE(c.name);
  HandlerHarness h;
  h.load(fmt::format(R"({{"routes": [{}]}})", fmt::join(c.routes, ", ")));
  for (const auto& text : c.stream) h.stream_text(text);
  if (c.stream_ends) h.end_stream();
  // Only the method and path of each exchange are compared, in order, which also proves that no
  // unexpected request went out.
  auto result = c.handler(h.context());
  EXPECT_EQ(velto_test::failure_message(result), c.failure);
  EXPECT_EQ(h.replies(), c.replies);
  std::vector<std::string> sent;
  for (const auto& e : h.exchanges()) sent.push_back(e.method + " " + e.path);
  EXPECT_EQ(sent, c.sent);
}

class ClientTestScriptHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test that uses the device fails with the reason it could not be started, instead of
    // passing without checks.
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

TEST_F(ClientTestScriptHandlers, AddOutcomes) {
  namespace ev = velto_types::events;
  const auto add = [](const HandlerContext& context) {
    return ts::add(context, rq::TestScriptAdd{"l", std::nullopt, "print(1)", std::nullopt});
  };
  // The add completion carries the label; it ends the handler's wait.
  const std::string add_done = done("FixtureAddTestScript", req, R"(, "label": "l")");
  // In order: another request's event is skipped and the own one replied; an own changed event is
  // replied as an added event; a failed completion replaces the own event as the sole reply; a 400
  // is refused with no events needed; a 204 fails the handler; and a stream that ends after the
  // own event still succeeds.
  const std::vector<Scenario> cases = {
      {"the own added event, then the completion",
       {accepted("POST", scripts)},
       {scripts_event("testScriptsAdded", other, added_a), scripts_event("testScriptsAdded", req, added_a), add_done},
       add,
       {"POST " + scripts},
       {reply_of(ev::read_test_scripts_added_text, scripts_event("testScriptsAdded", req, added_a))}},
      {"an own changed text is kept as the added event",
       {accepted("POST", scripts)},
       {scripts_event("testScriptsChanged", req, added_a), add_done},
       add,
       {"POST " + scripts},
       {reply_of(ev::read_test_scripts_added_text, scripts_event("testScriptsAdded", req, added_a))}},
      {"a failed completion is the only reply",
       {accepted("POST", scripts)},
       {scripts_event("testScriptsAdded", req, added_a),
        done("FixtureAddTestScript", req, R"(, "label": "l")", fmt::format(R"({{"error": {}}})", bad_argument))},
       add,
       {"POST " + scripts},
       {failed_reply}},
      {"refused",
       {route("POST", scripts, 400, R"("json": {"error": )" + bad_argument + "}")},
       {},
       add,
       {"POST " + scripts},
       {refused_reply}},
      {"answered without content",
       {route("POST", scripts, 204)},
       {},
       add,
       {"POST " + scripts},
       {},
       "Unexpected empty response"},
      {"the stream ends after the own event",
       {accepted("POST", scripts)},
       {scripts_event("testScriptsAdded", req, added_a)},
       add,
       {"POST " + scripts},
       {reply_of(ev::read_test_scripts_added_text, scripts_event("testScriptsAdded", req, added_a))},
       "",
       true},
  };
  for (const auto& c : cases) play(c);
}

TEST_F(ClientTestScriptHandlers, CheckAndRunOutcomes) {
  namespace ev = velto_types::events;
  const std::string check_path = "/v1/fixture/test-script/check";
  const std::string ad_hoc_path = "/v1/fixture/test-script/run";
  const auto check = [](const HandlerContext& context) {
    return ts::check(context, rq::TestScriptCheck{"print(1)", std::nullopt});
  };
  const auto run_stored = [](std::optional<std::uint64_t> timeout) {
    return [timeout](const HandlerContext& context) {
      return ts::run(context, rq::TestScriptRun{script, std::nullopt, std::nullopt, timeout});
    };
  };
  const auto run_ad_hoc = [](const HandlerContext& context) {
    return ts::run(context, rq::TestScriptRun{std::nullopt, "print(1)", std::nullopt, std::nullopt});
  };
  // Each command's completion event ends that handler's wait; the stored run's also names the
  // script.
  const std::string check_done = done("FixtureCheckAdHocTestScript", req, "");
  const std::string stored_done =
      done("FixtureRunTestScript", req, fmt::format(R"(, "uuid": "{}")", script.to_string()));
  const std::string ad_hoc_done = done("FixtureRunAdHocTestScript", req, "");
  // A 204 answer gives no reply and no failure. For the stored run the last completed event is
  // kept, so "last" is replied and not "first". With time-out 0 the handler stops at its own
  // start, and a completed event counts as one, while another request's start is passed over. A
  // stream that ends leaves the handler successful only if it already kept an event.
  const std::vector<Scenario> cases = {
      {"check: the own result",
       {accepted("POST", check_path)},
       {check_event(other, "theirs"), check_event(req, "SyntaxError"), check_done},
       check,
       {"POST " + check_path},
       {reply_of(ev::read_test_script_check_completed_text, check_event(req, "SyntaxError"))}},
      {"check: completed without its result",
       {accepted("POST", check_path)},
       {check_done},
       check,
       {"POST " + check_path},
       {"EmptyResponse(EmptyResponse)"}},
      {"check: answered 204", {route("POST", check_path, 204)}, {check_done}, check, {"POST " + check_path}, {}},
      {"run: the stored run's completed event",
       {accepted("POST", one + "/run")},
       {run_started(req), run_completed(req, "first"), run_completed(req, "last"), stored_done},
       run_stored(std::nullopt),
       {"POST " + one + "/run"},
       {reply_of(ev::read_test_script_run_completed_text, run_completed(req, "last"))}},
      {"run: a completed run named as started is still the run",
       {accepted("POST", one + "/run")},
       {run_completed(req, "named", "testScriptRunStarted"), stored_done},
       run_stored(5),
       {"POST " + one + "/run"},
       {reply_of(ev::read_test_script_run_completed_text, run_completed(req, "named"))}},
      {"run, time-out 0: the start, which a completed event also is",
       {accepted("POST", one + "/run")},
       {run_started(other), run_completed(req, "x")},
       run_stored(0),
       {"POST " + one + "/run"},
       {reply_of(ev::read_test_script_run_started_text, run_completed(req, "x"))}},
      {"run, ad hoc: its completed event",
       {accepted("POST", ad_hoc_path)},
       {run_completed(req, "ad hoc"), ad_hoc_done},
       run_ad_hoc,
       {"POST " + ad_hoc_path},
       {reply_of(ev::read_test_script_run_completed_text, run_completed(req, "ad hoc"))}},
      {"run: the stream ends after the own completed event",
       {accepted("POST", one + "/run")},
       {run_completed(req, "kept")},
       run_stored(std::nullopt),
       {"POST " + one + "/run"},
       {reply_of(ev::read_test_script_run_completed_text, run_completed(req, "kept"))},
       "",
       true},
      {"run: the stream ends with nothing kept",
       {accepted("POST", one + "/run")},
       {run_completed(other, "theirs")},
       run_stored(std::nullopt),
       {"POST " + one + "/run"},
       {},
       "The event stream closed before the command completed",
       true},
      {"run: answered 204",
       {route("POST", one + "/run", 204)},
       {stored_done},
       run_stored(std::nullopt),
       {"POST " + one + "/run"},
       {}},
      {"run: refused",
       {route("POST", ad_hoc_path, 400, R"("json": {"error": )" + bad_argument + "}")},
       {},
       run_ad_hoc,
       {"POST " + ad_hoc_path},
       {refused_reply}},
  };
  // Exactly two names end in "204", the check and run cases answered without content; only those
  // must log the empty response.
  for (const auto& c : cases) {
    LogCapture log;
    play(c);
    // An answer without content is logged, and nothing else happens.
    EXPECT_EQ(log.contains("ERROR velto_client::test_script_handlers] Unexpected empty http response"),
              c.name.ends_with("204"))
        << c.name;
  }
}

// With content, set first PUTs the text and then PATCHes the metadata, each step waiting for the
// change event of its own request UUID; a refused PUT stops it before the PATCH.
TEST_F(ClientTestScriptHandlers, SetSteps) {
  namespace ev = velto_types::events;
  const std::string sc = script.to_string();
  // "new" stays the same across cases; only the optional script text varies, and it alone decides
  // whether the PUT step happens.
  const auto set = [](std::optional<std::string> text) {
    return [text](const HandlerContext& context) {
      return ts::set(context, rq::TestScriptSet{script, "new", std::nullopt, text, std::nullopt});
    };
  };
  const auto changed = [&](const std::string& uuid, std::string_view type = "testScriptsChanged") {
    return scripts_event(type, uuid, sc);
  };
  const auto reply = [&](const std::string& uuid) {
    return reply_of(ev::read_test_scripts_changed_text, changed(uuid));
  };
  // In the second case the own event for req is typed added yet replied as a change, and only the
  // change for req2 after it ends the second wait. In the 204 case the PUT has no request UUID, so
  // the first change, even another request's, ends that wait and is replied.
  const std::vector<Scenario> cases = {
      {"metadata only",
       {accepted("PATCH", one, req2)},
       {changed(other), changed(req2)},
       set(std::nullopt),
       {"PATCH " + one},
       {reply(req2)}},
      {"content, then metadata: each step's own change, in order",
       {accepted("PUT", one, req), accepted("PATCH", one, req2)},
       {changed(req2), changed(req, "testScriptsAdded"), changed(req2)},
       set("print(2)"),
       {"PUT " + one, "PATCH " + one},
       {reply(req), reply(req2)}},
      {"content refused: no metadata step",
       {route("PUT", one, 400, R"("json": {"error": )" + bad_argument + "}"), accepted("PATCH", one, req2)},
       {changed(req)},
       set("print(2)"),
       {"PUT " + one},
       {refused_reply}},
      {"content answered 204: the first change ends its wait",
       {route("PUT", one, 204), accepted("PATCH", one, req2)},
       {changed(other), changed(req2)},
       set("print(2)"),
       {"PUT " + one, "PATCH " + one},
       {reply(other), reply(req2)}},
  };
  for (const auto& c : cases) play(c);
}

TEST_F(ClientTestScriptHandlers, SetAfterTheFirstReplyWithTheCommandLineGone) {
  // The command line takes the first reply and drops its receiving end: the
  // metadata step still goes out, after the content step, and its reply is
  // the one that cannot be delivered.
  HandlerHarness h;
  // Only the content step's change is queued; the metadata step's change is held back until the
  // receiver is gone.
  h.load(fmt::format(R"({{"routes": [{}, {}]}})", accepted("PUT", one, req), accepted("PATCH", one, req2)));
  h.stream_text(scripts_event("testScriptsChanged", req, script.to_string()));
  // Taken before the handler starts, so the first reply cannot be missed.
  auto receiver = h.response_receiver();
  // Overwritten by the thread and read only after join.
  HandlerResult result = velto_types::Ok{};
  // The context is copied into the thread by value, so the handler does not depend on the harness
  // object's copy.
  std::thread handler([&, context = h.context()] {
    result = ts::set(context, rq::TestScriptSet{script, "new", std::nullopt, "print(2)", std::nullopt});
  });
  // Blocks until the content step's reply arrives; 30 seconds only bounds a hang.
  auto first = receiver.recv_timeout(std::chrono::seconds(30));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(velto_test::describe(*first), reply_of(velto_types::events::read_test_scripts_changed_text,
                                                   scripts_event("testScriptsChanged", req, script.to_string())));
  { auto gone = std::move(receiver); }
  // Drops the harness's own view of the replies as well, so that no receiving end is left.
  h.drop_replies();
  // The metadata step's change is announced only now, so its reply always
  // meets the closed channel.
  h.stream_text(scripts_event("testScriptsChanged", req2, script.to_string()));
  handler.join();
  // The PATCH still went out; the failure is only in delivering its reply.
  EXPECT_EQ(velto_test::failure_message(result), "Send API response error: sending on a disconnected channel");
  std::vector<std::string> sent;
  for (const auto& e : h.exchanges()) sent.push_back(e.method + " " + e.path);
  EXPECT_EQ(sent, (std::vector<std::string>{"PUT " + one, "PATCH " + one}));
}

}  // namespace

}  // namespace test_script_handlers_test
