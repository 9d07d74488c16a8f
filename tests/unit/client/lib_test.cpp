/*
 * Exercises the client library's worker threads, exit flag, shared client record and run loop
 * through gtest. Workers are started with JoinHandle::spawn and observed through unbounded
 * channels. The tests feed requests, read responses and events, and end the run loop by dropping
 * the request sender. The ClientLib fixture redirects logging into an in-memory list so tests can
 * check which lines the client wrote. The websocket test points the client at a loopback port
 * where nothing listens.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/events.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket.hpp>
#include <velto_client/worker.hpp>

#include "support/fake_device.hpp"

namespace lib_test {

namespace {

namespace ch = velto_client::channel;
namespace lg = velto_client::log;
using namespace std::chrono_literals;
using velto_client::VeltoClient;
using velto_client::api_requests::ApiRequest;
using velto_client::api_responses::ApiResponse;
using velto_client::events::Event;
using velto_client::shared::Config;
using velto_client::shared::ExitFlag;
using velto_client::worker::Fatal;
using velto_client::worker::FatalError;
using velto_client::worker::JoinHandle;
using velto_client::worker::WorkerResult;

// join yields a value when the worker function returns, whether its result is Ok or an error, and
// yields an error only when the function throws.
TEST(ClientWorker, JoinTellsTheThreeEndsApart) {
  auto ok = velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult {
              return velto_types::Ok{};
            }).join();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->has_value());

  // A returned error is still a normal end: the outer result holds a value whose inner result is
  // that error.
  auto failed = velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult {
                  return velto_types::Unexpected{
                      velto_client::error::VeltoClientError(velto_client::error::Http{"Websocket connect failed: x"})};
                }).join();
  ASSERT_TRUE(failed);
  ASSERT_FALSE(failed->has_value());
  EXPECT_EQ(velto_types::to_debug(failed->error()), R"(Http(Http { message: "Websocket connect failed: x" }))");

  // A thrown FatalError is the fatal end, so the outer result itself is an error carrying the
  // thrown message.
  auto fatal = velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult {
                 throw velto_client::worker::FatalError("Failed to send startup");
               }).join();
  ASSERT_FALSE(fatal);
  EXPECT_EQ(fatal.error().message, "Failed to send startup");

  // Any other thrown value, here an int, is also a fatal end but leaves the message empty.
  auto unknown =
      velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult { throw 42; }).join();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, std::nullopt);
}

TEST(ClientWorker, DroppedHandleLeavesTheThreadRunning) {
  // go carries the input to the worker and done carries its answer, so the test can see the worker
  // run after its handle is gone.
  auto [go_tx, go_rx] = ch::unbounded<int>();
  auto [done_tx, done_rx] = ch::unbounded<int>();
  {
    // The handle is destroyed at the end of this block while the worker is still blocked in
    // go.recv(); the test can only finish if destruction neither waits for the worker nor stops
    // it.
    velto_client::worker::JoinHandle handle =
        velto_client::worker::JoinHandle::spawn([go = go_rx, done = done_tx]() -> velto_client::worker::WorkerResult {
          (void)done.send(go.recv().value() + 1);
          return velto_types::Ok{};
        });
  }
  ASSERT_TRUE(go_tx.send(1));
  // The worker adds one to what it receives, so sending 1 must bring back 2 within the timeout.
  EXPECT_EQ(done_rx.recv_timeout(5s).value(), 2);
}

TEST(ClientExitFlag, WaitsUntilSetOrTimedOut) {
  ExitFlag flag;
  const auto start = std::chrono::steady_clock::now();
  // An unset flag makes wait_for return false, and only after the full timeout has passed.
  EXPECT_FALSE(flag.wait_for(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  // A setter on another thread ends a long wait early.
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    flag.set();
  });
  const auto woken = std::chrono::steady_clock::now();
  // The setter sleeps 20 ms and then sets the flag, so the 10 s wait returns true long before its
  // limit; the 5 s bound leaves room for a slow machine.
  EXPECT_TRUE(flag.wait_for(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - woken, 5s);
  setter.join();

  // Once set it stays set, and a later wait sees it at once.
  EXPECT_TRUE(flag.wait_for(0ms));
}

TEST(ClientState, NewClientHoldsTheConfigurationAlone) {
  const Config config{"velto.local", "token", "/ca.pem"};
  const VeltoClient client(config);
  {
    // lock() returns a guard over the shared record; the block ends the guard before the record is
    // used again below.
    auto data = client.client_data->lock();
    EXPECT_EQ(data->config, config);
    EXPECT_EQ(data->http_client, nullptr);
    EXPECT_FALSE(data->ws_receiver.has_value());
  }
  EXPECT_FALSE(client.exit_flag->wait_for(0ms));

  // Copies taken for requests are independent of the shared record.
  auto context = velto_client::shared::http_context(*client.client_data);
  EXPECT_EQ(context.http_client, nullptr);
  context.config.hostname = "elsewhere";
  // Reading through a fresh lock shows the original hostname still in place.
  EXPECT_EQ(client.client_data->lock()->config.hostname, "velto.local");
}

// Logging is global: capture at the most detailed level, then restore.
class ClientLib : public ::testing::Test {
 protected:
  void SetUp() override {
    lg::set_level_from_verbosity(3);
    // The part up to the first space is cut off each line: "[1970-01-01T00:00:00Z INFO
    // velto_client] x\n" is stored as "INFO  velto_client] x\n".
    lg::set_sink([this](std::string_view line) {
      // The mutex is needed because the client's threads write through the sink while the test
      // thread reads lines_ in logged().
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line.substr(line.find(' ') + 1));
    });
  }
  void TearDown() override {
    // Verbosity 0 and an empty sink put the global logger back to its default, so later tests do
    // not inherit this capture.
    lg::set_level_from_verbosity(0);
    lg::set_sink({});
  }
  bool logged(const std::string& line) {
    std::lock_guard lock(mutex_);
    for (const std::string& l : lines_) {
      // Stored lines keep their line end, so the wanted text is compared with "\n" appended, and a
      // match must be whole, not a prefix.
      if (l == line + "\n") return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(ClientLib, StartupHandshakeThenStopWhenRequestsEnd) {
  auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
  auto [event_tx, event_rx] = ch::unbounded<Event>();
  const VeltoClient client(Config{"velto.local", std::nullopt, std::nullopt});

  // run starts the client loop on its own thread and takes ownership of the response sender, the
  // event sender and the request receiver.
  velto_client::worker::JoinHandle thread =
      client.run(std::move(response_tx), std::move(event_tx), std::move(request_rx));
  // The running line is expected as soon as run returns, with no wait.
  EXPECT_TRUE(logged("INFO  velto_client] Velto client is running"));

  // The startup handshake is an EmptyResponse on the response channel followed by a Startup event,
  // and the exit flag is still unset while the loop waits for requests.
  auto first = response_rx.recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), ApiResponse::Kind::EmptyResponse);
  auto startup = event_rx.recv_timeout(5s);
  ASSERT_TRUE(startup);
  EXPECT_EQ(startup->kind(), Event::Kind::Startup);
  EXPECT_FALSE(client.exit_flag->wait_for(0ms));

  // Dropping the last request sender is the stop signal.
  { auto gone = std::move(request_tx); }
  const auto stopping = std::chrono::steady_clock::now();
  auto end = thread.join();
  // The loop must notice the disconnect within 3 s of the sender being dropped, and join then
  // reports a normal, successful end.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->has_value());
  // A normal end sets the exit flag, unlike the fatal end in the next test.
  EXPECT_TRUE(client.exit_flag->wait_for(0ms));
  EXPECT_TRUE(logged("WARN  velto_client] Channel disconnected, quitting"));
  EXPECT_TRUE(logged("INFO  velto_client] Velto client is exiting"));

  // The thread has let go of its sending ends.
  EXPECT_EQ(response_rx.recv_timeout(0ms).error(), ch::RecvTimeoutError::Disconnected);
  EXPECT_EQ(event_rx.recv_timeout(0ms).error(), ch::RecvTimeoutError::Disconnected);
}

TEST_F(ClientLib, StartupWithoutListenerIsFatal) {
  auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
  auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
  auto [event_tx, event_rx] = ch::unbounded<Event>();
  { auto gone = std::move(response_rx); }
  const VeltoClient client(Config{"velto.local", std::nullopt, std::nullopt});

  auto end = client.run(std::move(response_tx), std::move(event_tx), std::move(request_rx)).join();
  // That failure is fatal: join returns an error with the FatalError message, and the exit flag
  // stays unset.
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "Failed to send startup");
  EXPECT_FALSE(client.exit_flag->wait_for(0ms));
}

// A port on 127.0.0.1 where nothing listens: connecting there is refused at once.
int closed_port() {
  const velto_test::LoopbackListener listener;
  // The listener is destroyed on return, releasing the loopback port it held; port 1 is the
  // fallback when up() is false.
  return listener.up() ? listener.port() : 1;
}

TEST_F(ClientLib, WebsocketChannelIsInstalledBeforeTheThreadRuns) {
  const VeltoClient client(Config{"127.0.0.1:" + std::to_string(closed_port()), "token", std::nullopt});
  // initialize_websocket_client starts the websocket thread and returns its join handle together
  // with a handshake whose state a caller can wait on.
  auto started = client.initialize_websocket_client("token");
  EXPECT_TRUE(logged("INFO  velto_client] Websocket thread started"));
  // A reader finds the channel as soon as the call returns, not once the
  // thread gets round to it.
  const std::optional<ch::Receiver<velto_client::websocket_message::Message>> receiver =
      client.client_data->lock()->ws_receiver;
  ASSERT_TRUE(receiver.has_value());

  // The refused connection is reported to a waiter, to the joiner, and to
  // readers of the channel, which closes.
  EXPECT_EQ(started.handshake->wait_for(10s), velto_client::websocket::Handshake::State::Failed);
  auto end = started.thread.join();
  ASSERT_TRUE(end) << "fatal end";
  ASSERT_FALSE(end->has_value());
  ASSERT_EQ(end->error().kind(), velto_client::error::VeltoClientError::Kind::Http);
  const std::string message = std::get<velto_client::error::Http>(end->error().value).message;
  // rfind from position 0 only tests for the prefix, so the test fixes only the start of the
  // message.
  EXPECT_EQ(message.rfind("Websocket connect failed: ", 0), 0u) << message;
  EXPECT_EQ(receiver->recv_timeout(0ms).error(), ch::RecvTimeoutError::Disconnected);
}

}  // namespace

}  // namespace lib_test
