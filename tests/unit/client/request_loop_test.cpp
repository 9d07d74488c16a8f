// The client thread's request loop: start-up, dispatch of every kind to its
// handler with the kind's log line, order, and how it ends.

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/events.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/worker.hpp>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"

namespace request_loop_test {

namespace {

namespace ch = velto_client::channel;
namespace rq = velto_client::api_requests;
using namespace std::chrono_literals;
using rq::ApiRequest;
using velto_client::JoinHandle;
using velto_client::VeltoClient;
using velto_client::api_responses::ApiResponse;
using velto_client::events::Event;
using velto_test::LogCapture;
using Kind = ApiRequest::Kind;

const velto_types::Uuid uuid = velto_types::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value();

// A client thread fed with `requests`, all queued before it starts; the
// request channel closes right after them unless `keep_open`.
struct Loop {
  explicit Loop(bool http_client) : client(config()) {
    if (http_client) client.client_data->lock()->http_client = velto_test::device_http_client();
  }

  static velto_client::shared::Config config() {
    auto* device = velto_test::shared_device();
    return {device ? device->hostname() : "localhost:1", "test-token", velto_test::shared_device_ca().string()};
  }

  // Runs the thread over the requests to its end (bounded) and gives its
  // result: "" for success, else the error's debug text or the fatal end.
  std::string run(std::vector<ApiRequest> requests) {
    auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
    auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
    auto [event_tx, event_rx] = ch::unbounded<Event>();
    for (auto& request : requests) EXPECT_TRUE(request_tx.send(std::move(request)));
    JoinHandle thread = client.run(std::move(response_tx), std::move(event_tx), std::move(request_rx));
    { auto gone = std::move(request_tx); }
    auto end = thread.join_for(60s);
    while (auto reply = response_rx.try_recv()) replies.push_back(velto_test::describe(*reply));
    while (auto event = event_rx.try_recv()) events.push_back(velto_test::describe(*event));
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
  std::vector<std::string> out;
  const std::string tag = "INFO  velto_client] ";
  for (const auto& line : log.lines()) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    std::string message = line.substr(at + tag.size(), line.size() - at - tag.size() - 1);
    if (message != "Velto client is running" && message != "Velto client is exiting") out.push_back(message);
  }
  return out;
}

class ClientRequestLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

TEST_F(ClientRequestLoop, StartupReplyFirstThenRequestsServedInOrder) {
  const velto_test::HandlerHarness device;
  device.load(R"({"routes": [
      {"path": "/v1/system/info", "json": {"version": "1", "buildVersion": "2", "lastCommitTime": "3", "serialNumber": "4"}},
      {"path": "/v1/system/state", "json": {"systemState": "busy"}}]})");
  Loop loop(true);
  LogCapture log;
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::SystemGetInfo>(),
                      ApiRequest::make<Kind::SystemGetRequestStatus>(rq::SystemGetRequestStatus{uuid}),
                      ApiRequest::make<Kind::SystemGetState>()}),
            "");
  EXPECT_EQ(
      loop.replies,
      (std::vector<std::string>{
          "EmptyResponse(EmptyResponse)",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemInfoResponse(SystemInfoResponse { version: "1", build_version: "2", last_commit_time: "3", serial_number: "4" }) }))",
          R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "fake device: no route for GET /v1/system/requests/67e55044-10b1-426f-9247-bb680e5fe0c8" }) }) }))",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Busy }) }))",
      }));
  EXPECT_EQ(loop.events, std::vector<std::string>{"Startup"});
  std::vector<std::string> paths;
  for (const auto& exchange : device.exchanges()) paths.push_back(exchange.method + " " + exchange.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /v1/system/info", "GET /v1/system/requests/" + uuid.to_string(),
                                             "GET /v1/system/state"}));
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
    EXPECT_EQ(loop.run({c.request}), c.failure);
    EXPECT_EQ(dispatch_lines(log), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST_F(ClientRequestLoop, HandlerFailureEndsTheThreadWithoutReply) {
  const velto_test::HandlerHarness device;
  device.load(R"({"routes": []})");
  Loop loop(true);
  // A download by UUID without a file to write to is refused by its handler.
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::BinaryImageGet>(
                          rq::BinaryImageGet{uuid, std::nullopt, false, false, std::nullopt}),
                      ApiRequest::make<Kind::SystemGetInfo>()}),
            "File argument missing");
  // Only the start-up reply; the request behind the failing one is never taken.
  EXPECT_EQ(loop.replies, std::vector<std::string>{"EmptyResponse(EmptyResponse)"});
  EXPECT_TRUE(device.exchanges().empty());
  // The WebSocket thread is not told to stop.
  EXPECT_FALSE(loop.client.exit_flag->is_set());
}

TEST_F(ClientRequestLoop, RequestWithoutReplyLetsTheLoopGoOn) {
  const velto_test::HandlerHarness device;
  device.load(R"({"routes": [{"path": "/v1/system/info", "status": 204},
      {"path": "/v1/system/state", "json": {"systemState": "idle"}}]})");
  Loop loop(true);
  LogCapture log;
  EXPECT_EQ(loop.run({ApiRequest::make<Kind::SystemGetInfo>(), ApiRequest::make<Kind::SystemGetState>()}), "");
  EXPECT_EQ(
      loop.replies,
      (std::vector<std::string>{
          "EmptyResponse(EmptyResponse)",
          R"(HTTPSuccessResponse(HTTPSuccessResponse { response: SystemStateResponse(SystemStateResponse { system_state: Idle }) }))",
      }));
  EXPECT_TRUE(log.contains("ERROR velto_client::system_handlers] Unexpected empty http response\n"));
}

}  // namespace

}  // namespace request_loop_test
