// The system family's handlers against the fake device, each run the way the
// request loop runs it, with a fresh context.

#include "system_handlers.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"
#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"

namespace system_handlers_test {

namespace {

namespace sys = velto_client::system_handlers;
namespace ws = velto_client::websocket;
using velto_client::handler_context::HandlerContext;
using velto_client::handler_context::HandlerResult;
using velto_test::Exchange;
using velto_test::HandlerHarness;
using velto_test::LogCapture;

const std::string request_uuid = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const std::string other_uuid = "0b0b0b0b-0000-4000-8000-00000000000b";

// Builds a fake-device script with a single route; rest is appended after ", " only when
// non-empty, so route("GET", "v1/system/state", 500) gives {"routes": [{"method": "GET", "path":
// "/v1/system/state", "status": 500}]}, with no dangling comma. The doubled braces are fmt's
// escapes for literal braces.
std::string route(std::string_view method, std::string_view path, int status, std::string_view rest = "") {
  return fmt::format(R"({{"routes": [{{"method": "{}", "path": "/{}", "status": {}{}{}}}]}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}

// The lines logged under a target, without their time stamps.
std::vector<std::string> lines_of(const LogCapture& log, std::string_view target) {
  // Each kept line becomes "LEVEL message" with the level's padding kept, which is why
  // expectations read "WARN  ..." with two spaces and "DEBUG ..." with one. Lines without the "
  // target] " tag are skipped.
  std::vector<std::string> out;
  const std::string tag = fmt::format(" {}] ", target);
  for (const auto& line : log.lines()) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    // "LEVEL message", the level as padded in the line.
    const auto open = line.find(' ');
    // The first space in the line is taken as the end of the time stamp. The level runs from there
    // up to the tag, and the message runs from after the tag to the end, less its final character,
    // the newline.
    out.push_back(line.substr(open + 1, at - open - 1) + " " +
                  line.substr(at + tag.size(), line.size() - at - tag.size() - 1));
  }
  return out;
}

// Every test needs the shared fake device, so each test fails at once with the device's own
// failure text when it could not be started.
class ClientSystemHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

// ---------------------------------------------------------------------------
// The five queries

using Handler = std::function<HandlerResult(HandlerContext)>;

// The path is kept without its leading slash; route() and the exchange checks each add it.
struct Query {
  std::string name;
  Handler handler;
  std::string method;
  std::string path;
};

// get_request_status takes a request id besides the context, so a lambda binds request_uuid to it
// and gives all five entries the same Handler shape. The expected path then ends in that same id.
const std::vector<Query> queries = {
    {"get_info", sys::get_info, "GET", "v1/system/info"},
    {"get_requests", sys::get_requests, "GET", "v1/system/requests"},
    {"get_request_status",
     [](HandlerContext c) { return sys::get_request_status(c, {velto_types::Uuid::parse(request_uuid).value()}); },
     "GET", "v1/system/requests/" + request_uuid},
    {"get_state", sys::get_state, "GET", "v1/system/state"},
    {"send_logs", sys::send_logs, "POST", "v1/system/send-logs"},
};

// Throws for an unknown name, so a misspelt query in a case table fails the test instead of being
// skipped.
const Query& query(std::string_view name) {
  for (const auto& q : queries) {
    if (q.name == name) return q;
  }
  throw std::logic_error("no such query");
}

// One harness is reused for every case and reloaded with that case's route. Each case checks the
// exact replies, the single exchange with the device, and the error-level lines from the handlers'
// target.
TEST_F(ClientSystemHandlers, QueriesAnswerEachOutcomeOnce) {
  // A 404 body in the device's error record format, and the reply that query handlers are expected
  // to pass along for it.
  const std::string not_found = R"("json": {"error": {"statusCode": 404, "reason": "Not Found", "message": "gone"}})";
  const std::string not_found_reply =
      R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "gone" }) }) }))";
  const std::string completed = fmt::format(
      R"("json": {{"requestStatus": {{"eventType": "commandCompleted", "command": {{"SystemCommand": {{"requestUuid": "{}", "runCommand": "pause"}}}}, "result": {{"success": "paused"}}}}}})",
      request_uuid);
  struct Case {
    std::string query;
    int status;
    std::string rest;                  // the route's body and options
    std::vector<std::string> replies;  // exactly these, in order
    std::string error_line = {};       // logged by the handler at error level, if any
  };
  // Replies containing "<set below>" are compared only up to that marker, since the rest is the
  // JSON reader's own text. Statuses outside success and the 404 refusal become client failures
  // naming the status. get_state logs a different text for an empty reply than the other four.
  const std::vector<Case> cases = {
      {"get_info",
       200,
       R"("json": {"version": "1.2", "buildVersion": "b7", "lastCommitTime": "2026-01-01T00:00:00Z", "serialNumber": "SN1", "extra": 1})",
       {R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemInfoResponse(SystemInfoResponse { version: "1.2", build_version: "b7", last_commit_time: "2026-01-01T00:00:00Z", serial_number: "SN1" }) }))"}},
      {"get_info",
       202,
       R"("json": {"version": "1.2", "buildVersion": "b7", "lastCommitTime": "t", "serialNumber": "SN1"})",
       {R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemInfoResponse(SystemInfoResponse { version: "1.2", build_version: "b7", last_commit_time: "t", serial_number: "SN1" }) }))"}},
      {"get_requests",
       200,
       R"("json": {"requestList": []})",
       {R"(HTTPSuccessResponse(HTTPSuccessResponse { response: GetRequestsResponse(GetRequestsResponse { request_list: {} }) }))"}},
      {"get_request_status",
       200,
       completed,
       {fmt::format(
           R"(HTTPSuccessResponse(HTTPSuccessResponse {{ response: GetRequestStatusResponse(GetRequestStatusResponse {{ request_status: CommandCompleted {{ event_type: "commandCompleted", command: SystemCommand(Command {{ request_uuid: {}, run_command: Pause }}), result: Success("paused") }} }}) }}))",
           request_uuid)}},
      {"get_state",
       200,
       R"("json": {"systemState": "paused"})",
       {R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Paused }) }))"}},
      {"get_state", 200, R"("json": {"systemState": "sleeping"})", {"ErrorResponse(Http: <set below>)"}},
      {"send_logs", 200, R"("json": {})", {"EmptyResponse(EmptyResponse)"}},
      {"send_logs", 201, R"("json": {"anything": [1, 2]})", {"EmptyResponse(EmptyResponse)"}},
      {"send_logs", 202, R"("json": [])", {"EmptyResponse(EmptyResponse)"}},
      {"send_logs", 200, R"("body": "")", {"ErrorResponse(Http: <set below>)"}},
      // A reply without content where a record was expected: no answer.
      {"get_info", 204, "", {}, "Unexpected empty http response"},
      {"get_requests", 204, "", {}, "Unexpected empty http response"},
      {"get_request_status", 204, "", {}, "Unexpected empty http response"},
      {"get_state", 204, "", {}, "Unexpected empty response"},
      {"send_logs", 204, "", {}, "Unexpected empty http response"},
      // Refusals carry the device's record; other statuses are client failures.
      {"get_info", 404, not_found, {not_found_reply}},
      {"get_state", 404, not_found, {not_found_reply}},
      {"send_logs", 404, not_found, {not_found_reply}},
      {"get_request_status", 404, R"("body": "no such request")", {"ErrorResponse(Client: Error: <set below>)"}},
      {"get_requests",
       500,
       R"("json": {"error": {"statusCode": 500}})",
       {"ErrorResponse(Client: Other HTTP (500 Internal Server Error) failure)"}},
      {"send_logs", 503, "", {"ErrorResponse(Client: Other HTTP (503 Service Unavailable) failure)"}},
  };
  HandlerHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} answered {} {}", c.query, c.status, c.rest));
    const Query& q = query(c.query);
    h.load(route(q.method, q.path, c.status, c.rest));
    LogCapture log;
    // An empty failure message means the handler itself returned success. Device and client errors
    // are answered as replies, not as handler failures.
    EXPECT_EQ(velto_test::failure_message(q.handler(h.context())), "");
    auto replies = h.replies();
    // Reader failures are checked by their start; the reader's own text follows.
    for (std::size_t i = 0; i < replies.size() && i < c.replies.size(); ++i) {
      // For example, with "ErrorResponse(Http: <set below>)" the cut falls after "Http: ". Any
      // reply starting with that prefix is replaced by the expected text so the comparison passes;
      // a reply with any other prefix is left untouched and shows up in the mismatch. The loop
      // stops at the shorter list, so a count mismatch still reaches the EXPECT below.
      const auto cut = c.replies[i].find("<set below>");
      if (cut != std::string::npos && replies[i].starts_with(c.replies[i].substr(0, cut))) replies[i] = c.replies[i];
    }
    EXPECT_EQ(replies, c.replies);
    // Every case, whatever the status, makes exactly one call to the device, for the query's
    // method and its path with the leading slash.
    EXPECT_EQ(h.exchanges(), (std::vector<Exchange>{{q.method, "/" + q.path, "", "", "application/json"}}));
    std::vector<std::string> errors;
    // Only error-level lines count here; debug and info lines from the same target are ignored.
    for (const auto& line : lines_of(log, "velto_client::system_handlers")) {
      if (line.starts_with("ERROR")) errors.push_back(line);
    }
    EXPECT_EQ(errors,
              c.error_line.empty() ? std::vector<std::string>{} : std::vector<std::string>{"ERROR " + c.error_line});
  }
}

// A successful answer logs one debug line with the rendered response wrapped in Some, after "error
// response=None".
TEST_F(ClientSystemHandlers, QueryLogsTheOutcomeUnderItsOwnTarget) {
  HandlerHarness h;
  h.load(route("GET", "v1/system/state", 200, R"("json": {"systemState": "idle"})"));
  LogCapture log;
  ASSERT_EQ(velto_test::failure_message(sys::get_state(h.context())), "");
  EXPECT_EQ(lines_of(log, "velto_client::system_handlers"),
            (std::vector<std::string>{"DEBUG Got response (error response=None), passing along: "
                                      "Some(SystemStateResponse { system_state: Idle })"}));

  // Reloading the same harness with a bare 500 route turns the next call into a client failure.
  h.load(route("GET", "v1/system/state", 500));
  LogCapture failed;
  ASSERT_EQ(velto_test::failure_message(sys::get_state(h.context())), "");
  const auto lines = lines_of(failed, "velto_client::system_handlers");
  ASSERT_EQ(lines.size(), 1u);
  // The client error carries an error_id that differs from run to run, so only the line's start is
  // compared.
  EXPECT_TRUE(lines[0].starts_with("DEBUG Got error response, passing along: Client(Client { error_id: ")) << lines[0];
  h.replies();
}

// With no HTTP client, every query answers with the same client error and never contacts the
// device; the empty route list would refuse any call anyway.
TEST_F(ClientSystemHandlers, QueriesWithoutHttpClientOrListener) {
  {
    HandlerHarness h({.http_client = false});
    h.load(R"({"routes": []})");
    for (const Query& q : queries) {
      SCOPED_TRACE(q.name);
      EXPECT_EQ(velto_test::failure_message(q.handler(h.context())), "");
      EXPECT_EQ(h.replies(), (std::vector<std::string>{"ErrorResponse(Client: HTTP client is not set)"}));
    }
    EXPECT_TRUE(h.exchanges().empty());
  }
  // The command line has dropped its reply receiver: the handler fails with
  // the converted send error, which ends the client thread.
  HandlerHarness h;
  // A 404 route gives the handler a reply to send, which then fails on the dropped receiver.
  h.load(route("GET", "v1/system/info", 404));
  h.drop_replies();
  EXPECT_EQ(velto_test::failure_message(sys::get_info(h.context())),
            "Send API response error: sending on a disconnected channel");
}

// ---------------------------------------------------------------------------
// System commands

std::string accepted(const std::string& uuid = request_uuid) {
  // The device's acceptance body: the request id the command wait will then look for among the
  // stream's completions.
  return fmt::format(R"("json": {{"requestUuid": "{}"}})", uuid);
}

// A commandCompleted event for the given request id, with result as raw JSON. The command is
// always pause, whatever handler is run.
std::string completion(const std::string& uuid, const std::string& result) {
  return fmt::format(
      R"({{"eventType": "commandCompleted", "command": {{"SystemCommand": {{"requestUuid": "{}", "runCommand": "pause"}}}}, "result": {}}})",
      uuid, result);
}
// A success result, a refusal carrying a 409 error record, and a completion whose command has no
// request id at all.
const std::string succeeded = R"({"success": "done"})";
const std::string refused = R"({"error": {"statusCode": 409, "reason": "Conflict", "message": "busy"}})";
const std::string uuidless_completion =
    R"({"eventType": "commandCompleted", "command": {"Noop": {}}, "result": {"success": "ok"}})";

// Each of the four commands is a POST with no body to its own path, then a wait on the event
// stream for the accepted id. Every one is expected to log the same "Waiting for pause to be
// complete" line.
TEST_F(ClientSystemHandlers, EachCommandPostsItsPathWithoutBody) {
  const std::vector<std::pair<Handler, std::string>> commands = {
      {sys::pause, "v1/system/pause"},
      {sys::resume, "v1/system/resume"},
      {sys::stop, "v1/system/stop"},
      {sys::abort, "v1/system/abort"},
  };
  for (const auto& [handler, path] : commands) {
    SCOPED_TRACE(path);
    HandlerHarness h;
    h.load(route("POST", path, 200, accepted()));
    // Queued before the handler runs, so the wait finds the completion already on the stream.
    h.stream_text(completion(request_uuid, succeeded));
    LogCapture log;
    EXPECT_EQ(velto_test::failure_message(handler(h.context())), "");
    EXPECT_EQ(h.replies(), std::vector<std::string>{"EmptyResponse(EmptyResponse)"});
    EXPECT_EQ(h.exchanges(), (std::vector<Exchange>{{"POST", "/" + path, "", "", "application/json"}}));
    EXPECT_TRUE(log.contains("INFO  velto_client::system_handlers] Waiting for pause to be complete\n"));
  }
}

TEST_F(ClientSystemHandlers, CommandOutcomes) {
  struct Case {
    std::string name;
    int status;
    std::string rest;
    std::vector<std::string> stream;  // texts queued on the event stream
    bool stream_ends = false;         // the WebSocket thread has ended after them
    bool no_stream = false;           // no event stream at all
    bool requests_closed = false;     // the command line has gone
    std::vector<std::string> replies;
    std::string failure = {};  // the handler's error, if it fails
  };
  const std::string conflict_reply =
      R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: Conflict(Conflict { status_code: 409, reason: "Conflict", message: "busy" }) }) }))";
  // The first case mixes non-JSON text, a completion for another id, an id-less completion and
  // another event type; all are passed over, and the first matching completion decides the
  // outcome, so the later refusal is never read. A matching refusal becomes a WebSocket error
  // reply. A stream ending first is a handler failure with no reply. Having no stream, or a gone
  // command line, still yields the empty reply. A 409 refusal or a 500 reply never waits on the
  // stream. A 204 gives neither a reply nor a failure.
  const std::vector<Case> cases = {
      {"success after other texts",
       200,
       accepted(),
       {"not json", completion(other_uuid, refused), uuidless_completion, R"({"eventType": "systemStateChanged"})",
        completion(request_uuid, succeeded), completion(request_uuid, refused)},
       false,
       false,
       false,
       {"EmptyResponse(EmptyResponse)"}},
      {"device error",
       200,
       accepted(),
       {completion(request_uuid, refused)},
       false,
       false,
       false,
       {R"(WebsocketErrorResponse(WebsocketErrorResponse { error: Conflict(Conflict { status_code: 409, reason: "Conflict", message: "busy" }) }))"}},
      {"stream ends first",
       200,
       accepted(),
       {completion(other_uuid, succeeded)},
       true,
       false,
       false,
       {},
       "The event stream closed before the command completed"},
      {"no event stream", 200, accepted(), {}, false, true, false, {"EmptyResponse(EmptyResponse)"}},
      {"command line gone", 200, accepted(), {}, false, false, true, {"EmptyResponse(EmptyResponse)"}},
      {"refused",
       409,
       R"("json": )" + refused,
       {completion(request_uuid, succeeded)},
       false,
       false,
       false,
       {conflict_reply}},
      {"no content", 204, "", {completion(request_uuid, succeeded)}, false, false, false, {}},
      {"server failure",
       500,
       "",
       {},
       false,
       false,
       false,
       {"ErrorResponse(Client: Other HTTP (500 Internal Server Error) failure)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, because whether an event stream exists is fixed when the
    // harness is built.
    HandlerHarness h({.event_stream = !c.no_stream});
    h.load(route("POST", "v1/system/pause", c.status, c.rest));
    for (const auto& text : c.stream) h.stream_text(text);
    // Ending the stream after its texts makes the wait see them first and then the close.
    if (c.stream_ends) h.end_stream();
    if (c.requests_closed) h.close_requests();
    EXPECT_EQ(velto_test::failure_message(sys::pause(h.context())), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    // Whatever the outcome, each command makes exactly one call to the device.
    EXPECT_EQ(h.exchanges().size(), 1u);
  }
}

// The skipped texts are logged under the shared target, not the handlers' own. Non-JSON is tossed
// at debug level, and a completion for another id is logged as not ours.
TEST_F(ClientSystemHandlers, CommandWaitLogsWhatItSkips) {
  HandlerHarness h;
  h.load(route("POST", "v1/system/pause", 200, accepted()));
  h.stream_text("not json");
  h.stream_text(completion(other_uuid, succeeded));
  h.stream_text(completion(request_uuid, succeeded));
  LogCapture log;
  ASSERT_EQ(velto_test::failure_message(sys::pause(h.context())), "");
  EXPECT_TRUE(log.contains("DEBUG velto_client::shared] tossing event\n"));
  EXPECT_TRUE(log.contains("INFO  velto_client::shared] Not our request, ignoring\n"));
  EXPECT_TRUE(log.contains("INFO  velto_client::shared] Request UUID matched\n"));
  EXPECT_TRUE(log.contains(
      fmt::format("INFO  velto_client::shared] Request uuid is {}, waiting for command complete...\n", request_uuid)));
}

TEST_F(ClientSystemHandlers, CommandWaitDropsRequestsThatArriveMeanwhile) {
  HandlerHarness h;
  h.load(route("POST", "v1/system/pause", 200, accepted()));
  // Queued before the wait looks at the request channel: taken and dropped.
  h.queue_request(
      velto_client::api_requests::ApiRequest::make<velto_client::api_requests::ApiRequest::Kind::SystemGetInfo>());
  LogCapture log;
  // The thread polls for the wait's "Waiting for event..." line every 10 ms, up to 1000 times (ten
  // seconds), then sends the completion regardless. It captures by reference, so it is joined
  // before the harness is examined.
  std::thread completer([&h, &log] {
    // The completion comes only once the wait has had a quiet turn, in which
    // it took the queued request.
    for (int i = 0; i < 1000 && !log.contains("Waiting for event..."); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    h.stream_text(completion(request_uuid, succeeded));
  });
  EXPECT_EQ(velto_test::failure_message(sys::pause(h.context())), "");
  completer.join();
  EXPECT_EQ(h.replies(), std::vector<std::string>{"EmptyResponse(EmptyResponse)"});
  // Zero left queued shows the wait took the request, and the single reply shows it answered
  // nothing for it.
  EXPECT_EQ(h.queued_requests(), 0u);
}

// ---------------------------------------------------------------------------
// Watch

TEST_F(ClientSystemHandlers, WatchForwardsTextsInOrderThenShutdown) {
  // Watch forwards every text event in order, including an empty text and text that is not JSON.
  // It skips the binary and ping messages with one warning each, and sends Shutdown once the
  // stream ends. It never sends replies.
  HandlerHarness h;
  const std::string secret = R"({"eventType": "x", "passphrase": "hunter2"})";
  h.stream_text(R"({"eventType": "first"})");
  h.stream(velto_client::websocket_message::Binary{"\x01\x02"});
  h.stream_text("");
  h.stream(velto_client::websocket_message::Ping{"p"});
  h.stream_text("not json at all");
  h.stream_text(secret);
  h.end_stream();
  LogCapture log;
  ASSERT_EQ(velto_test::failure_message(sys::watch(h.context())), "");
  EXPECT_EQ(h.events(), (std::vector<std::string>{
                            R"(WebsocketText("{\"eventType\": \"first\"}"))",
                            R"(WebsocketText(""))",
                            R"(WebsocketText("not json at all"))",
                            R"(WebsocketText("{\"eventType\": \"x\", \"passphrase\": \"hunter2\"}"))",
                            "Shutdown",
                        }));
  EXPECT_TRUE(h.replies().empty());
  const auto lines = lines_of(log, "velto_client::system_handlers");
  // The two warnings are for the binary and the ping message. The last line logged is the stream's
  // disconnection.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARN  Unexpected non-textual event data"), 2);
  EXPECT_EQ(lines.back(), "WARN  Channel disconnected, quitting");
  // The log never shows a passphrase.
  EXPECT_FALSE(log.contains("hunter2"));
}

// Watch ends quietly with no stream, fails when its event receiver is gone, and outlives a closed
// request channel until the stream itself ends.
TEST_F(ClientSystemHandlers, WatchEnds) {
  {
    // No event stream: nothing to relay, nothing sent.
    HandlerHarness h({.event_stream = false});
    EXPECT_EQ(velto_test::failure_message(sys::watch(h.context())), "");
    EXPECT_TRUE(h.events().empty());
    EXPECT_TRUE(h.replies().empty());
  }
  {
    // The command line has dropped its event receiver.
    HandlerHarness h;
    h.stream_text("{}");
    // A text is queued first so the watch has an event to send into the dropped receiver.
    h.drop_events();
    EXPECT_EQ(velto_test::failure_message(sys::watch(h.context())),
              "Send event error: sending on a disconnected channel");
  }
  {
    // A closed request channel does not end a watch; the stream's end does.
    HandlerHarness h;
    h.close_requests();
    std::thread ender([&h] {
      // The delay keeps the watch running with the request channel already closed before any text
      // arrives. Only then come the "late" text and the stream's end, which are forwarded and
      // followed by Shutdown.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      h.stream_text("late");
      h.end_stream();
    });
    EXPECT_EQ(velto_test::failure_message(sys::watch(h.context())), "");
    ender.join();
    EXPECT_EQ(h.events(), (std::vector<std::string>{R"(WebsocketText("late"))", "Shutdown"}));
  }
}

}  // namespace

}  // namespace system_handlers_test
