// The client thread's request loop: start-up, dispatch of every kind to its
// handler with the kind's log line, order, and how it ends.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/events.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/request_loop.hpp>
#include <velto_client/worker.hpp>

#include "support/client_http.hpp"
#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"
#include "support/tar_reading.hpp"

namespace request_loop_test {

namespace {

namespace ch = velto_client::channel;
namespace rq = velto_client::api_requests;
using namespace std::chrono_literals;
using rq::ApiRequest;
using velto_client::VeltoClient;
using velto_client::api_responses::ApiResponse;
using velto_client::events::Event;
using velto_client::worker::JoinHandle;
using velto_test::LogCapture;
using Kind = ApiRequest::Kind;

// A fixed UUID, so the paths and log lines that hold it can be written out in full.
const velto_types::Uuid uuid = velto_types::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value();

// A client thread fed with `requests`, all queued before it starts; the
// request channel closes right after them unless `keep_open`.
struct Loop {
  // `http_client` false leaves the client without an HTTP client, so handlers that need one answer
  // at once.
  explicit Loop(bool http_client) : client(config()) {
    if (http_client) client.client_data->lock()->http_client = velto_test::device_http_client();
  }

  static velto_client::shared::Config config() {
    auto* device = velto_test::shared_device();
    // Without a shared device the host falls back to a fixed local address; the fixture's SetUp
    // fails such tests before they run.
    return {device ? device->hostname() : "localhost:1", "test-token", velto_test::shared_device_ca().string()};
  }

  // Runs the thread over the requests to its end (bounded) and gives its
  // result: "" for success, else the error's debug text or the fatal end.
  std::string run(std::vector<ApiRequest> requests) {
    auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
    auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
    auto [event_tx, event_rx] = ch::unbounded<Event>();
    // All requests are queued before the thread starts, so the loop finds them waiting in order.
    for (auto& request : requests) EXPECT_TRUE(request_tx.send(std::move(request)));
    velto_client::worker::JoinHandle thread =
        client.run(std::move(response_tx), std::move(event_tx), std::move(request_rx));
    { auto gone = std::move(request_tx); }
    // The join is bounded, so a loop that never ends fails the test instead of hanging it.
    auto end = thread.join_for(60s);
    while (auto reply = response_rx.try_recv()) replies.push_back(velto_test::describe(*reply));
    while (auto event = event_rx.try_recv()) events.push_back(velto_test::describe(*event));
    // A timed-out join gives "still running", a fatal end gives its message, a Client error its
    // bare message, and any other error its debug text.
    if (!end) return "still running";
    if (!*end) return "fatal: " + end->error().message.value_or("");
    if (!end->value()) {
      const auto& e = end->value().error();
      return e.kind() == velto_client::error::VeltoClientError::Kind::Client
                 ? std::get<velto_client::error::Client>(e.value).message
                 : velto_types::to_debug(e);
    }
    return "";
  }

  VeltoClient client;
  std::vector<std::string> replies;
  std::vector<std::string> events;
};

// The loop's own info lines, but for its start and end.
std::vector<std::string> dispatch_lines(const LogCapture& log) {
  // Keeps only the loop's INFO lines, stripped of the tag and the trailing newline.
  std::vector<std::string> out;
  const std::string tag = "INFO  velto_client] ";
  for (const auto& line : log.lines()) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    // The length excludes the tag and the final character, the newline each captured line ends
    // with.
    std::string message = line.substr(at + tag.size(), line.size() - at - tag.size() - 1);
    if (message != "Velto client is running" && message != "Velto client is exiting") out.push_back(message);
  }
  return out;
}

class ClientRequestLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here needs the shared device, even those that run without an HTTP client, since
    // the config reads its host and CA.
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

TEST_F(ClientRequestLoop, StartupReplyFirstThenRequestsServedInOrder) {
  const velto_test::HandlerHarness device;
  // Only info and state have routes; the request-status path has none, so the device answers it
  // with 404.
  device.load(R"({"routes": [
      {"path": "/v1/system/info", "json": {"version": "1", "buildVersion": "2", "lastCommitTime": "3", "serialNumber": "4"}},
      {"path": "/v1/system/state", "json": {"systemState": "busy"}}]})");
  Loop loop(true);
  LogCapture log;
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::SystemGetInfo>(),
                      ApiRequest::make<Kind::SystemGetRequestStatus>(rq::SystemGetRequestStatus{uuid}),
                      ApiRequest::make<Kind::SystemGetState>()}),
            "");
  // The start-up reply comes first; the refused status request is passed along as a failure reply,
  // and the loop goes on to the next request.
  EXPECT_EQ(
      loop.replies,
      (std::vector<std::string>{
          "EmptyResponse(EmptyResponse)",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemInfoResponse(SystemInfoResponse { version: "1", build_version: "2", last_commit_time: "3", serial_number: "4" }) }))",
          R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "fake device: no route for GET /v1/system/requests/67e55044-10b1-426f-9247-bb680e5fe0c8" }) }) }))",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Busy }) }))",
      }));
  // The start-up is also reported once on the event channel.
  EXPECT_EQ(loop.events, std::vector<std::string>{"Startup"});
  std::vector<std::string> paths;
  // The device saw the requests in the order they were queued.
  for (const auto& exchange : device.exchanges()) paths.push_back(exchange.method + " " + exchange.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /v1/system/info", "GET /v1/system/requests/" + uuid.to_string(),
                                             "GET /v1/system/state"}));
  // Each kind's own info line is logged, the status request with its payload's debug text.
  EXPECT_EQ(dispatch_lines(log),
            (std::vector<std::string>{
                "Get system info request",
                "Get System request status: SystemGetRequestStatus { uuid: " + uuid.to_string() + " }",
                "Get System state",
            }));
  // Found closed once the requests were served: the normal end.
  EXPECT_TRUE(loop.client.exit_flag->is_set());
  EXPECT_TRUE(log.contains("WARN  velto_client] Channel disconnected, quitting\n"));
}

TEST_F(ClientRequestLoop, EachKindLogsItsLineBeforeItsHandler) {
  struct Case {
    ApiRequest request;
    std::string line;     // "" for none
    std::string failure;  // the thread's end, "" for success
  };
  // One row per kind from the listed set, with the info line the loop logs for it and how the
  // thread ends.
  const std::vector<Case> cases = {
      {ApiRequest::make<Kind::SystemGetInfo>(), "Get system info request", ""},
      {ApiRequest::make<Kind::SystemGetRequests>(), "Get System requests", ""},
      {ApiRequest::make<Kind::SystemGetRequestStatus>(rq::SystemGetRequestStatus{uuid}),
       "Get System request status: SystemGetRequestStatus { uuid: 67e55044-10b1-426f-9247-bb680e5fe0c8 }", ""},
      {ApiRequest::make<Kind::SystemWatch>(), "Watch System", ""},
      {ApiRequest::make<Kind::SystemGetState>(), "Get System state", ""},
      {ApiRequest::make<Kind::SystemPause>(), "Pause System", ""},
      {ApiRequest::make<Kind::SystemResume>(), "Resume System", ""},
      {ApiRequest::make<Kind::SystemStop>(), "Stop System", ""},
      {ApiRequest::make<Kind::SystemAbort>(), "Abort System", ""},
      {ApiRequest::make<Kind::SystemSendLogs>(), "Send logs", ""},
      {ApiRequest::make<Kind::DutRestart>(), "Restart DUT", ""},
      {ApiRequest::make<Kind::FixtureSetGpioDirection>(rq::FixtureSetGpioDirection{2, true}),
       "Set fixture GPIO direction: FixtureSetGpioDirection { index: 2, direction_out: true }", ""},
      {ApiRequest::make<Kind::FixtureGetGpioDirection>(rq::FixtureGetGpioDirection{3}),
       "Get fixture GPIO direction: FixtureGetGpioDirection { index: 3 }", ""},
      {ApiRequest::make<Kind::FixtureSetGpio>(rq::FixtureSetGpio{0, false}),
       "Set fixture GPIO: FixtureSetGpio { index: 0, state: false }", ""},
      {ApiRequest::make<Kind::FixtureGetGpio>(rq::FixtureGetGpio{1}), "Get fixture GPIO: FixtureGetGpio { index: 1 }",
       ""},
      {ApiRequest::make<Kind::FixtureRestart>(), "Restart fixture", ""},
      // From here on the loop logs nothing of its own.
      {ApiRequest::make<Kind::TestScriptAdd>(rq::TestScriptAdd{"l", std::nullopt, "print(1)", std::nullopt}), "", ""},
      {ApiRequest::make<Kind::BinaryImageAdd>(rq::BinaryImageAdd{"l", "image.bin", std::nullopt}), "", ""},
      // A payload that selects nothing ends the thread with its refusal.
      {ApiRequest::make<Kind::BinaryImageGet>(rq::BinaryImageGet{}), "",
       "Invalid argument combination: BinaryImageGet { maybe_uuid: None, maybe_tag: None, maybe_all: None, "
       "maybe_long: None, maybe_file: None }"},
      {ApiRequest::make<Kind::TestSuiteRunRemove>(rq::TestSuiteRunRemove{}), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.variant_name());
    // No HTTP client and no event stream: every served handler answers at once.
    Loop loop(false);
    LogCapture log;
    // Each case runs in its own thread with only its one request.
    EXPECT_EQ(loop.run({c.request}), c.failure);
    // A kind the loop logs for gives exactly one line; the rest give none.
    EXPECT_EQ(dispatch_lines(log), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST_F(ClientRequestLoop, HandlerFailureEndsTheThreadWithoutReply) {
  const velto_test::HandlerHarness device;
  // No routes at all, so any request that reached the device would show in its exchanges.
  device.load(R"({"routes": []})");
  Loop loop(true);
  // A download by UUID without a file to write to is refused by its handler.
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::BinaryImageGet>(
                          rq::BinaryImageGet{uuid, std::nullopt, false, false, std::nullopt}),
                      ApiRequest::make<Kind::SystemGetInfo>()}),
            "File argument missing");
  // Only the start-up reply; the request behind the failing one is never taken.
  EXPECT_EQ(loop.replies, std::vector<std::string>{"EmptyResponse(EmptyResponse)"});
  // The handler refuses before sending, and the system-info request behind it is never sent.
  EXPECT_TRUE(device.exchanges().empty());
  // The WebSocket thread is not told to stop.
  EXPECT_FALSE(loop.client.exit_flag->is_set());
}

TEST_F(ClientRequestLoop, RequestWithoutReplyLetsTheLoopGoOn) {
  const velto_test::HandlerHarness device;
  // A 204 with no body gives system info nothing to decode.
  device.load(R"({"routes": [{"path": "/v1/system/info", "status": 204},
      {"path": "/v1/system/state", "json": {"systemState": "idle"}}]})");
  Loop loop(true);
  LogCapture log;
  // The empty answer is not an error for the thread: it ends normally.
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::SystemGetInfo>(), ApiRequest::make<Kind::SystemGetState>()}), "");
  EXPECT_EQ(
      loop.replies,
      (std::vector<std::string>{
          "EmptyResponse(EmptyResponse)",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Idle }) }))",
      }));
  // The handler logs the empty answer under its own target.
  EXPECT_TRUE(log.contains("ERROR velto_client::system_handlers] Unexpected empty http response\n"));
}

TEST_F(ClientRequestLoop, FirstRequestAfterLongQuietIsServed) {
  const velto_test::HandlerHarness device;
  device.load(R"({"routes": [{"path": "/v1/system/state", "json": {"systemState": "idle"}}]})");
  Loop loop(true);
  // Channels are wired by hand so the request sender stays open while the loop sits idle.
  auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
  auto [event_tx, event_rx] = ch::unbounded<Event>();
  velto_client::worker::JoinHandle thread =
      loop.client.run(std::move(response_tx), std::move(event_tx), std::move(request_rx));
  // Waits for the start-up reply, so the loop is known to be in its polling loop before the pause.
  ASSERT_TRUE(response_rx.recv_timeout(30s).has_value()) << "the start-up reply";
  // Several of the loop's one-second polls pass without a request.
  std::this_thread::sleep_for(2500ms);
  // The send must still reach the loop after the quiet polls.
  ASSERT_TRUE(request_tx.send(ApiRequest::make<Kind::SystemGetState>()));
  auto reply = response_rx.recv_timeout(30s);
  ASSERT_TRUE(reply.has_value()) << "the loop ended while idle";
  EXPECT_EQ(
      velto_test::describe(*reply),
      R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Idle }) }))");
  { auto gone = std::move(request_tx); }
  // Closing the sender lets the loop end; the bounded join checks that it does.
  auto end = thread.join_for(60s);
  ASSERT_TRUE(end.has_value());
}

// Every kind once: the request the device receives for it, and whether its
// handler waits on the event stream, which is what marks a kind as answered
// by events (its request must not go out before the stream is open).
TEST_F(ClientRequestLoop, EveryKindReachesItsHandlerAndWaitsOnEventsOnlyWhenMarked) {
  velto_test::TempDir dir;
  // Files the add handlers read from, so their requests are built and sent.
  velto_test::write_file(dir / "image.bin", "image");
  velto_test::write_file(dir / "bundle.tar", "bundle");
  const std::string u = uuid.to_string();
  const std::string image = dir / "image.bin";
  const std::string bundle = dir / "bundle.tar";
  struct Case {
    ApiRequest request;
    // The path of `sent` is between the first space and any "?".
    std::string sent;  // "METHOD path?query" the device received; "" for none
  };
  // A kind with "" sends nothing to the device: watching reads only the event stream, and building
  // a suite writes a local file.
  const std::vector<Case> cases = {
      {ApiRequest::make<Kind::SystemGetInfo>(), "GET /v1/system/info"},
      {ApiRequest::make<Kind::SystemGetRequests>(), "GET /v1/system/requests"},
      {ApiRequest::make<Kind::SystemGetRequestStatus>(rq::SystemGetRequestStatus{uuid}),
       "GET /v1/system/requests/" + u},
      {ApiRequest::make<Kind::SystemWatch>(), ""},
      {ApiRequest::make<Kind::SystemGetState>(), "GET /v1/system/state"},
      {ApiRequest::make<Kind::SystemPause>(), "POST /v1/system/pause"},
      {ApiRequest::make<Kind::SystemResume>(), "POST /v1/system/resume"},
      {ApiRequest::make<Kind::SystemStop>(), "POST /v1/system/stop"},
      {ApiRequest::make<Kind::SystemAbort>(), "POST /v1/system/abort"},
      {ApiRequest::make<Kind::SystemSendLogs>(), "POST /v1/system/send-logs"},
      {ApiRequest::make<Kind::DutRestart>(), "POST /v1/dut/restart"},
      {ApiRequest::make<Kind::FixtureSetGpioDirection>(rq::FixtureSetGpioDirection{2, true}),
       "PUT /v1/fixture/gpio/2/direction"},
      {ApiRequest::make<Kind::FixtureGetGpioDirection>(rq::FixtureGetGpioDirection{3}),
       "GET /v1/fixture/gpio/3/direction"},
      {ApiRequest::make<Kind::FixtureSetGpio>(rq::FixtureSetGpio{0, false}), "PUT /v1/fixture/gpio/0"},
      {ApiRequest::make<Kind::FixtureGetGpio>(rq::FixtureGetGpio{1}), "GET /v1/fixture/gpio/1"},
      {ApiRequest::make<Kind::FixtureRestart>(), "POST /v1/fixture/restart"},
      {ApiRequest::make<Kind::TestScriptAdd>(rq::TestScriptAdd{"l", std::nullopt, "print(1)", std::nullopt}),
       "POST /v1/fixture/test-scripts"},
      {ApiRequest::make<Kind::TestScriptTag>(rq::TestScriptTag{uuid, {"a"}, {}}),
       "POST /v1/fixture/test-scripts/" + u + "/tags"},
      {ApiRequest::make<Kind::TestScriptGet>(
           rq::TestScriptGet{std::nullopt, std::nullopt, true, std::nullopt, std::nullopt}),
       "GET /v1/fixture/test-scripts?metadata=none"},
      {ApiRequest::make<Kind::TestScriptSet>(rq::TestScriptSet{uuid, "l", std::nullopt, std::nullopt, std::nullopt}),
       "PATCH /v1/fixture/test-scripts/" + u},
      {ApiRequest::make<Kind::TestScriptRemove>(rq::TestScriptRemove{std::nullopt, uuid, std::nullopt}),
       "DELETE /v1/fixture/test-scripts/" + u},
      {ApiRequest::make<Kind::TestScriptCheck>(rq::TestScriptCheck{"print(1)", std::nullopt}),
       "POST /v1/fixture/test-script/check"},
      {ApiRequest::make<Kind::TestScriptRun>(rq::TestScriptRun{uuid, std::nullopt, std::nullopt, std::nullopt}),
       "POST /v1/fixture/test-scripts/" + u + "/run"},
      {ApiRequest::make<Kind::TestScriptRunGet>(rq::TestScriptRunGet{std::nullopt, std::nullopt, true, std::nullopt}),
       "GET /v1/test-script-runs?metadata=none"},
      {ApiRequest::make<Kind::TestScriptRunStdout>(rq::TestScriptRunStdout{uuid}),
       "GET /v1/test-script-runs/" + u + "/stdout"},
      {ApiRequest::make<Kind::TestScriptRunResults>(rq::TestScriptRunResults{uuid, std::nullopt}),
       "GET /v1/test-script-runs/" + u + "/results"},
      {ApiRequest::make<Kind::TestScriptRunRemove>(rq::TestScriptRunRemove{uuid, std::nullopt, std::nullopt}),
       "DELETE /v1/test-script-runs/" + u},
      {ApiRequest::make<Kind::BinaryImageAdd>(rq::BinaryImageAdd{"l", image, std::nullopt}),
       "POST /v1/dut/binary-images"},
      {ApiRequest::make<Kind::BinaryImageTag>(rq::BinaryImageTag{uuid, {}, {"b"}}),
       "DELETE /v1/dut/binary-images/" + u + "/tags/b"},
      {ApiRequest::make<Kind::BinaryImageGet>(
           rq::BinaryImageGet{std::nullopt, std::nullopt, true, std::nullopt, std::nullopt}),
       "GET /v1/dut/binary-images?metadata=none"},
      {ApiRequest::make<Kind::BinaryImageSet>(rq::BinaryImageSet{uuid, "l", std::nullopt, std::nullopt}),
       "PATCH /v1/dut/binary-images/" + u},
      {ApiRequest::make<Kind::BinaryImageRemove>(rq::BinaryImageRemove{"t", std::nullopt, std::nullopt}),
       "DELETE /v1/dut/binary-images?filter-by-tag=t"},
      {ApiRequest::make<Kind::BinaryImageProgramStart>(rq::BinaryImageProgramStart{uuid, std::nullopt, std::nullopt}),
       "POST /v1/dut/binary-images/" + u + "/program"},
      {ApiRequest::make<Kind::BinaryImageProgramGet>(
           rq::BinaryImageProgramGet{std::nullopt, std::nullopt, true, std::nullopt}),
       "GET /v1/binary-image-programs?metadata=none"},
      {ApiRequest::make<Kind::BinaryImageProgramStdout>(rq::BinaryImageProgramStdout{uuid}),
       "GET /v1/binary-image-programs/" + u + "/stdout"},
      {ApiRequest::make<Kind::BinaryImageProgramRemove>(rq::BinaryImageProgramRemove{std::nullopt, std::nullopt, true}),
       "DELETE /v1/binary-image-programs"},
      {ApiRequest::make<Kind::TestSuiteAdd>(rq::TestSuiteAdd{bundle, std::nullopt}),
       "POST /v1/test-suites/from-bundle"},
      {ApiRequest::make<Kind::TestSuiteTag>(rq::TestSuiteTag{uuid, {"a"}, {}}), "POST /v1/test-suites/" + u + "/tags"},
      {ApiRequest::make<Kind::TestSuiteGet>(rq::TestSuiteGet{std::nullopt, std::nullopt, true, std::nullopt}),
       "GET /v1/test-suites?metadata=none"},
      {ApiRequest::make<Kind::TestSuiteBuild>(rq::TestSuiteBuild{"l", dir / "out.tar", std::nullopt, {}, {}}), ""},
      {ApiRequest::make<Kind::TestSuiteRemove>(rq::TestSuiteRemove{std::nullopt, uuid, std::nullopt, true}),
       "DELETE /v1/test-suites/" + u + "?keep-linked=true"},
      {ApiRequest::make<Kind::TestSuiteRunStart>(rq::TestSuiteRunStart{uuid, std::nullopt}),
       "POST /v1/test-suites/" + u + "/run"},
      {ApiRequest::make<Kind::TestSuiteRunGet>(rq::TestSuiteRunGet{std::nullopt, std::nullopt, true, true}),
       "GET /v1/test-suite-runs?metadata=extended"},
      {ApiRequest::make<Kind::TestSuiteRunRemove>(rq::TestSuiteRunRemove{std::nullopt, uuid, std::nullopt}),
       "DELETE /v1/test-suite-runs?filter-by-test-suite=" + u},
  };
  // One row per kind, in the kinds' order.
  ASSERT_EQ(cases.size(), std::variant_size_v<ApiRequest::Variant>);
  // Row i must hold the variant of index i, so a new kind cannot be left out or misplaced.
  for (std::size_t i = 0; i < cases.size(); ++i) ASSERT_EQ(cases[i].request.value.index(), i);

  const velto_test::HandlerHarness device;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.variant_name());
    // Whatever the request, the device accepts it; the method and path it
    // was sent to are what the device recorded.
    std::string routes;
    // The route takes the method and the path without the query; for "GET
    // /v1/test-suites?metadata=none" the space is at 3 and the "?" at 19, giving substr(4, 15).
    // With no "?", find returns npos and substr takes the rest.
    if (!c.sent.empty()) {
      const auto space = c.sent.find(' ');
      const std::string path = c.sent.substr(space + 1, c.sent.find('?') - space - 1);
      // Every recorded route answers 202 with a request UUID, so a handler waiting for a reply
      // gets one.
      routes = fmt::format(R"({{"method": "{}", "path": "{}", "status": 202, "json": {{"requestUuid": "{}"}}}})",
                           c.sent.substr(0, space), path, u);
    }
    // No `sent` gives an empty route table, so any request would show as an unexpected exchange.
    device.load(fmt::format(R"({{"routes": [{}]}})", routes));
    Loop loop(true);
    auto [stream_tx, stream_rx] = ch::unbounded<velto_client::websocket_message::Message>();
    // Puts the stream's receiving end into the shared client data, where handlers that wait on
    // events read from.
    loop.client.client_data->lock()->ws_receiver.emplace(stream_rx);
    // A text no wait takes: only a handler that waits on the stream reads it.
    ASSERT_TRUE(stream_tx.send(velto_client::websocket_message::Text{"{}"}));
    // The stream then ends, which ends every wait (the watch among them).
    { auto ended = std::move(stream_tx); }
    (void)loop.run({c.request});
    // The text still queued means no handler read the stream; an empty stream means one did.
    const bool read = !stream_rx.try_recv().has_value();
    // Reading the stream must agree with the loop's own mark for the kind.
    EXPECT_EQ(read, velto_client::request_loop::answered_by_events(c.request.kind()))
        << "read the event stream: " << read;
    std::vector<std::string> sent;
    for (const auto& e : device.exchanges())
      sent.push_back(e.method + " " + e.path + (e.query.empty() ? "" : "?" + e.query));
    // Each kind sends at most one request, with the expected method, path and query.
    EXPECT_EQ(sent, c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent});
  }
}

}  // namespace

}  // namespace request_loop_test
