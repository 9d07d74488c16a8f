// The test-suite handlers: refusals that end the client thread without a
// reply, suite runs and bundle uploads against the fake device.

#include "test_suite_handlers.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"

namespace test_suite_handlers_test {

namespace {

namespace err = velto_client::error;
using velto_test::TempDir;

// How a handler failed: a client error's message and line.
struct Failure {
  // Empty both when the handler succeeded and when it failed with an error that is not a client
  // error, so the tests' checks against "" cover both.
  std::string message;
  // The client error's location_sub_code; it stays 0 unless a client error was captured.
  std::uint16_t line = 0;
};

}  // namespace

// ---- Handler refusals that end the client thread without a reply ------------

namespace {

namespace requests = velto_client::api_requests;
namespace shared = velto_client::shared;
namespace channel = velto_client::channel;

// What one handler call showed from outside: the client failure it returned, if any, and whether
// it put anything on the response channel.
struct Handled {
  Failure failure;
  // Looked at only after the handler has returned, with one non-blocking receive, so only a reply
  // sent before the return counts.
  bool replied = false;
};

// Runs a handler with fresh channels and no HTTP client: a handler that got
// as far as an exchange would reply with the missing-client error.
template <class Payload, class Handler>
Handled handle(Handler handler, Payload payload) {
  // Each call gets its own unbounded channels, so a reply from an earlier call cannot show up in a
  // later one. The senders stay in scope until this function returns.
  auto [request_sender, request_receiver] = channel::unbounded<requests::ApiRequest>();
  auto [response_sender, response_receiver] = channel::unbounded<velto_client::api_responses::ApiResponse>();
  auto [event_sender, event_receiver] = channel::unbounded<velto_client::events::Event>();
  // The context gets the receiving end for requests and the sending ends for responses and events.
  // The shared client data is freshly default-built for each call.
  velto_client::handler_context::HandlerContext context{request_receiver, response_sender, event_sender,
                                                        std::make_shared<shared::Mutex<shared::VeltoClientData>>()};
  // The context and payload are moved in; nothing of the call survives except the result and what
  // reached the response channel.
  auto result = handler(std::move(context), std::move(payload));
  Handled out;
  out.replied = response_receiver.try_recv().has_value();
  // Only a Client error is unpacked into the failure. Any other error kind leaves message and line
  // at their defaults.
  if (!result) {
    const auto& e = result.error();
    if (e.kind() == err::VeltoClientError::Kind::Client) {
      out.failure = {std::get<err::Client>(e.value).message, std::get<err::Client>(e.value).location_sub_code};
    }
  }
  return out;
}

// Every row of the table is refused before any exchange. The handler returns a client error whose
// message ends with the payload's debug text, logs that message, and sends no reply. One accepted
// combination then shows the contrast.
TEST(TestSuiteHandlers, GetRefusesCombinationsOutsideItsTable) {
  const auto uuid = velto_types::Uuid::parse("7c000000-0000-4000-8000-00000000000c").value();
  // Each row is a combination of fields that the get handler's table does not accept. The trailing
  // notes name the case.
  const requests::TestSuiteGet refused[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // all absent
      {uuid, std::nullopt, std::nullopt, true},                  // all absent, with a UUID
      {std::nullopt, std::nullopt, false, false},                // nothing selected
      {std::nullopt, "t", true, false},                          // a tag and all
      {uuid, std::nullopt, true, true},                          // a UUID and all
      {uuid, "t", false, false},                                 // a UUID and a tag
  };
  for (const auto& payload : refused) {
    // A fresh capture per row, so a log line from an earlier row cannot satisfy this row's check.
    velto_test::LogCapture log;
    const Handled got = handle(velto_client::test_suite_handlers::get, payload);
    // Built from to_debug of the same payload, so the expectation follows whatever text to_debug
    // gives for it.
    const std::string message = "Invalid argument combination: " + velto_types::to_debug(payload);
    EXPECT_EQ(got.failure.message, message);
    EXPECT_EQ(got.failure.line, 483);
    EXPECT_FALSE(got.replied);
    // The leading ": " and trailing newline make the match cover the whole message as one log
    // entry, not the prefix of a longer line.
    EXPECT_TRUE(log.contains(": " + message + "\n"));
  }
  // A row of the table goes on to its exchange, which answers itself.
  const Handled listed = handle(velto_client::test_suite_handlers::get,
                                requests::TestSuiteGet{std::nullopt, std::nullopt, true, std::nullopt});
  // An empty message with a reply means the accepted row got as far as its exchange. That exchange
  // answered on the channel rather than returning an error.
  EXPECT_EQ(listed.failure.message, "");
  EXPECT_TRUE(listed.replied);
}

// With the first field absent, whether or not the second is set, add returns Unimplemented without
// replying.
TEST(TestSuiteHandlers, AddWithoutABundleIsUnimplemented) {
  for (const auto& payload :
       {requests::TestSuiteAdd{std::nullopt, "spec.json"}, requests::TestSuiteAdd{std::nullopt, std::nullopt}}) {
    const Handled got = handle(velto_client::test_suite_handlers::add, payload);
    EXPECT_EQ(got.failure.message, "Unimplemented");
    EXPECT_EQ(got.failure.line, 104);
    EXPECT_FALSE(got.replied);
  }
}

// The first build writes its bundle to b.tar in the temporary directory and replies. The second
// differs only in a last field holding "/", and it fails without a reply.
TEST(TestSuiteHandlers, BuildRepliesOnlyWhenTheBundleIsWritten) {
  TempDir dir;
  const Handled built = handle(velto_client::test_suite_handlers::build,
                               requests::TestSuiteBuild{"s", dir / "b.tar", std::nullopt, {}, {}});
  EXPECT_EQ(built.failure.message, "");
  EXPECT_TRUE(built.replied);
  const Handled failed = handle(velto_client::test_suite_handlers::build,
                                requests::TestSuiteBuild{"s", dir / "b.tar", std::nullopt, {}, {"/"}});
  // Only the location is pinned here, not the failure's message.
  EXPECT_EQ(failed.failure.line, 531);
  EXPECT_FALSE(failed.replied);
}

}  // namespace

// ---- Suite runs and bundle uploads against the fake device ------------------

namespace {

namespace ev = velto_types::events;
using velto_client::api_responses::ApiResponse;
using velto_test::HandlerHarness;

// The requestUuid that the fake device's accepted answer hands back. Events carrying it are the
// handler's own.
const std::string req = "7a000000-0000-4000-8000-000000000001";
// The requestUuid of some other command. Events carrying it must be passed over.
const std::string other = "7b000000-0000-4000-8000-00000000000b";
// Serves both as the path segment of the run route and as the suite named in every event body.
const std::string suite = "7c000000-0000-4000-8000-00000000000c";
const std::string run_uuid = "7e000000-0000-4000-8000-00000000000e";
// The device's error body. It is used as the result of a failed command, and error_reply is its
// debug form.
const std::string bad_argument = R"({"statusCode": 400, "reason": "Bad Request", "message": "no"})";

// Builds a one-route config for the fake device. device_route("POST", "v1/x", 202, R"("json":
// {})") gives {"routes": [{"method": "POST", "path": "/v1/x", "status": 202, "json": {}}]}. An
// empty rest adds no comma, so the object stays valid JSON. The doubled braces are fmt's escapes
// for literal braces.
std::string device_route(std::string_view method, std::string_view path, int status, std::string_view rest) {
  return fmt::format(R"({{"routes": [{{"method": "{}", "path": "/{}", "status": {}{}{}}}]}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}
// The route fragment that makes the device answer with this requestUuid, which the handler then
// waits on.
std::string accepted_as(const std::string& uuid) { return fmt::format(R"("json": {{"requestUuid": "{}"}})", uuid); }

// A testSuiteRunStarted event for the given request. The suite and run UUIDs are fixed.
std::string started(const std::string& request) {
  return fmt::format(R"({{"eventType": "testSuiteRunStarted", "requestUuid": "{}", "testSuiteLabel": "smoke",
                        "testSuiteUuid": "{}", "testSuiteRunUuid": "{}"}})",
                     request, suite, run_uuid);
}
// A testSuiteRunCompleted event for the given request, with result as given, for example "pass" or
// "fail".
std::string finished(const std::string& request, std::string_view result) {
  return fmt::format(R"({{"eventType": "testSuiteRunCompleted", "requestUuid": "{}", "testSuiteUuid": "{}",
                        "testSuiteRunUuid": "{}", "result": "{}"}})",
                     request, suite, run_uuid, result);
}
// A testSuitesAdded event for the given request naming one suite UUID.
std::string added(const std::string& request, const std::string& uuid) {
  return fmt::format(R"({{"eventType": "testSuitesAdded", "requestUuid": "{}", "testSuiteUuids": ["{}"]}})", request,
                     uuid);
}
// A commandCompleted event whose command key chooses the inner payload. TestSuitesStartRun gets a
// testSuiteUuid and note, and any other command gets a filename. The result is raw JSON such as
// success or failed.
std::string done(std::string_view command, const std::string& request, const std::string& result) {
  return fmt::format(R"({{"eventType": "commandCompleted", "command": {{"{}": {{"requestUuid": "{}", {}}}}},
                        "result": {}}})",
                     command, request,
                     command == "TestSuitesStartRun" ? fmt::format(R"("testSuiteUuid": "{}", "note": "")", suite)
                                                     : std::string(R"("filename": "b.tar")"),
                     result);
}
const std::string success = R"({"success": "ok"})";
// A failed completion carrying bad_argument as its error; the handlers answer it with error_reply.
const std::string failed = R"({"error": )" + bad_argument + "}";

// The reply's debug text when the command completed with success but none of the handler's own
// events was kept.
const std::string empty_reply = "EmptyResponse(EmptyResponse)";
// The reply's debug text for a failed completion. Its fields are those of bad_argument.
const std::string error_reply =
    R"(WebsocketErrorResponse(WebsocketErrorResponse { error: BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "no" }) }))";

// One scenario: how the device answers the POST, what the event stream holds before the handler
// runs, and the replies and failure the handler must end with. The cases are built by position, so
// the field order matters.
struct WaitCase {
  std::string name;
  std::optional<std::uint64_t> timeout;  // of the run; unused by the upload
  // The status of the POST answer. 204 comes with no body, 404 (run only) with an error body, and
  // any other with accepted_as(req).
  int status = 202;
  // Event texts queued before the handler runs; the handler reads them in this order after its
  // POST.
  std::vector<std::string> stream;
  bool stream_ends = false;
  // The harness is built without an event stream at all.
  bool no_stream = false;
  // The request channel is closed before the handler runs.
  bool requests_closed = false;
  // Debug texts of the replies, in order. Empty means the handler must send none.
  std::vector<std::string> replies;
  // The expected failure_message of the handler's result. Empty means no failure.
  std::string failure = {};
};

// Every test needs the process-wide fake device. If it could not start, SetUp fails with the
// reason it recorded.
class TestSuiteDeviceHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body.
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

TEST_F(TestSuiteDeviceHandlers, RunWaitsForItsStartOrItsCompletion) {
  // Written without a leading slash, because device_route adds one. The exchange check puts it
  // back with "/" + path.
  const std::string path = "v1/test-suites/" + suite + "/run";
  // The reply expected when the handler takes its own start event: the started event for req, read
  // back and put in reply form.
  const std::string own_start = velto_test::event_reply(ev::read_test_suite_run_started_text(started(req)));
  const std::string own_pass = velto_test::event_reply(ev::read_test_suite_run_completed_text(finished(req, "pass")));
  // A timeout of 0 makes the run answer with its own start event. In the first case the unparsable
  // text, its own completed event and the other request's events are all passed over before it. A
  // failed completion of its own comes first and wins over a later start. With a timeout, or none,
  // the latest completed event of its own is the answer once its command completes. A stream that
  // ends is a failure unless such an event was kept.
  const std::vector<WaitCase> cases = {
      {"start: own event after others",
       0,
       202,
       {"not json", finished(req, "pass"), started(other), done("TestSuitesStartRun", other, failed), started(req)},
       false,
       false,
       false,
       {own_start}},
      {"start: own failed completion",
       0,
       202,
       {done("TestSuitesStartRun", req, failed), started(req)},
       false,
       false,
       false,
       {error_reply}},
      {"start: no event stream", 0, 202, {}, false, true, false, {}},
      {"start: command line gone", 0, 202, {}, false, false, true, {}},
      {"start: stream ends",
       0,
       202,
       {started(other)},
       true,
       false,
       false,
       {},
       "Errored out on something else, cleaning up"},
      {"finish: the later completed event",
       30,
       202,
       {started(req), finished(other, "fail"), finished(req, "fail"), finished(req, "pass"),
        done("TestSuitesStartRun", other, success), done("TestSuitesStartRun", req, success)},
       false,
       false,
       false,
       {own_pass}},
      {"finish without time-out",
       std::nullopt,
       200,
       {finished(req, "pass"), done("TestSuitesStartRun", req, success)},
       false,
       false,
       false,
       {own_pass}},
      {"finish: completed without its event",
       5,
       202,
       {finished(other, "pass"), done("TestSuitesStartRun", req, success)},
       false,
       false,
       false,
       {empty_reply}},
      {"finish: failed completion",
       5,
       202,
       {finished(req, "pass"), done("TestSuitesStartRun", req, failed)},
       false,
       false,
       false,
       {error_reply}},
      {"finish: the stream ends after the own completed run, which is the outcome",
       5,
       202,
       {finished(req, "pass")},
       true,
       false,
       false,
       {own_pass}},
      {"finish: the stream ends with nothing kept",
       5,
       202,
       {finished(other, "pass")},
       true,
       false,
       false,
       {},
       "The event stream closed before the command completed"},
      {"no content", 5, 204, {done("TestSuitesStartRun", req, success)}, false, false, false, {}},
      {"refused",
       0,
       404,
       {},
       false,
       false,
       false,
       {R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "no" }) }) }))"}},
  };
  // Each case gets its own harness, so no queued event, reply or exchange carries over to the next
  // case.
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h({.event_stream = !c.no_stream});
    // For 404 the device returns an error body, for 204 nothing, and otherwise accepted_as(req),
    // so the handler's own request UUID is req.
    const std::string rest = c.status == 404
                                 ? R"("json": {"error": {"statusCode": 404, "reason": "Not Found", "message": "no"}})"
                             : c.status == 204 ? ""
                                               : accepted_as(req);
    h.load(device_route("POST", path, c.status, rest));
    // The events are queued before the handler runs, so it finds them as soon as it starts
    // waiting.
    for (const auto& text : c.stream) h.stream_text(text);
    if (c.stream_ends) h.end_stream();
    if (c.requests_closed) h.close_requests();
    // The capture starts just before the call, so the empty-response check sees only this case's
    // log lines.
    velto_test::LogCapture log;
    const auto result =
        velto_client::test_suite_handlers::run(h.context(), {velto_types::Uuid::parse(suite).value(), c.timeout});
    EXPECT_EQ(velto_test::failure_message(result), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    const auto exchanges = h.exchanges();
    // Exactly one exchange in every case, including the refused and empty ones: waiting for events
    // never sends a second request.
    ASSERT_EQ(exchanges.size(), 1u);
    // Compared whole, so any change to what the POST carries shows up here.
    EXPECT_EQ(exchanges[0], (velto_test::Exchange{"POST", "/" + path, "", "", "application/json"}));
    // The error line about an empty response is logged exactly when the device answered 204, and
    // in no other case.
    EXPECT_EQ(log.contains("ERROR velto_client::test_suite_handlers] Unexpected empty http response"), c.status == 204);
  }
}

// Upload cases mirror the run's. The later added event of its own is kept, and events of the other
// request or naming another suite are passed over. An added event after the completion comes too
// late, giving empty_reply. A missing event stream still gives empty_reply. A 204 fails with
// "Unexpected empty response" and no reply.
TEST_F(TestSuiteDeviceHandlers, AddUploadsThenWaitsForItsCompletion) {
  TempDir dir;
  // The bundle must exist, because the handler reads it before its POST.
  velto_test::write_file(dir / "b.tar", "bundle bytes");
  const std::string own_added = velto_test::event_reply(ev::read_test_suites_added_text(added(req, suite)));
  const std::vector<WaitCase> cases = {
      {"the later added event",
       std::nullopt,
       202,
       {added(other, suite), added(req, other), added(req, suite), done("TestSuitesAddFromBundle", req, success)},
       false,
       false,
       false,
       {own_added}},
      {"completed without its event",
       std::nullopt,
       201,
       {added(other, suite), done("TestSuitesAddFromBundle", req, success), added(req, suite)},
       false,
       false,
       false,
       {empty_reply}},
      {"failed completion",
       std::nullopt,
       202,
       {added(req, suite), done("TestSuitesAddFromBundle", req, failed)},
       false,
       false,
       false,
       {error_reply}},
      {"no event stream", std::nullopt, 202, {}, false, true, false, {empty_reply}},
      {"no content", std::nullopt, 204, {}, false, false, false, {}, "Unexpected empty response"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h({.event_stream = !c.no_stream});
    // For 204 the route has no body; otherwise the device accepts with req. Statuses 201 and 202
    // both count as accepted.
    h.load(device_route("POST", "v1/test-suites/from-bundle", c.status, c.status == 204 ? "" : accepted_as(req)));
    for (const auto& text : c.stream) h.stream_text(text);
    const auto result =
        velto_client::test_suite_handlers::add(h.context(), {dir / "b.tar", std::string("ignored.json")});
    EXPECT_EQ(velto_test::failure_message(result), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    // One exchange per case: the upload is sent once, whatever the stream holds.
    EXPECT_EQ(h.exchanges().size(), 1u);
  }

  // Failures before anything is sent.
  HandlerHarness h;
  h.load(device_route("POST", "v1/test-suites/from-bundle", 202, accepted_as(req)));
  // A missing bundle is not returned as a failure. The handler reports it as an I/O error reply
  // and returns success.
  EXPECT_EQ(velto_test::failure_message(
                velto_client::test_suite_handlers::add(h.context(), {dir / "missing.tar", std::nullopt})),
            "");
  EXPECT_EQ(h.replies(), std::vector<std::string>{"ErrorResponse(Client: I/O error: No such file or directory)"});
  // Without an HTTP client, add also answers with a client error reply rather than a failure.
  HandlerHarness no_client({.http_client = false});
  EXPECT_EQ(velto_test::failure_message(
                velto_client::test_suite_handlers::add(no_client.context(), {dir / "b.tar", std::nullopt})),
            "");
  EXPECT_EQ(no_client.replies(), std::vector<std::string>{"ErrorResponse(Client: HTTP client is not set)"});
  // The missing bundle stopped the handler before its POST, so the device saw nothing.
  EXPECT_TRUE(h.exchanges().empty());
}

}  // namespace

}  // namespace test_suite_handlers_test
