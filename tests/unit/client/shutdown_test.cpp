// What the program's shutdown relies on: a bounded join, the exit flag, HTTP
// transfers that end once the flag is set, and deadlines that never wrap.

#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <velto_client/deadline.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/worker.hpp>

#include "support/handler_harness.hpp"
#include "system_handlers.hpp"

namespace shutdown_test {

namespace {

namespace ch = velto_client::channel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velto_client::deadline::deadline_after;
using velto_client::shared::ExitFlag;
using velto_client::worker::JoinHandle;
using velto_client::worker::WorkerResult;

TEST(ClientDeadline, SaturatesInsteadOfWrapping) {
  const auto now = Clock::now();
  EXPECT_EQ(velto_client::deadline::deadline_after(1500ms, now), now + 1500ms);
  EXPECT_EQ(velto_client::deadline::deadline_after(0s, now), now);
  EXPECT_EQ(velto_client::deadline::deadline_after(-5ms, now), now);
  // A century still fits the clock.
  EXPECT_EQ(velto_client::deadline::deadline_after(std::chrono::hours(24 * 365 * 100), now),
            now + std::chrono::hours(24 * 365 * 100));
  // Time-outs near the end of their type: no practical deadline.
  using Seconds64 = std::chrono::duration<std::uint64_t>;
  EXPECT_EQ(velto_client::deadline::deadline_after(Seconds64(std::numeric_limits<std::uint64_t>::max()), now),
            std::nullopt);
  EXPECT_EQ(velto_client::deadline::deadline_after(Seconds64(std::numeric_limits<std::uint64_t>::max() - 1), now),
            std::nullopt);
  EXPECT_EQ(velto_client::deadline::deadline_after(std::chrono::milliseconds::max(), now), std::nullopt);
  EXPECT_EQ(
      velto_client::deadline::deadline_after(std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 2), now),
      std::nullopt);
  EXPECT_EQ(velto_client::deadline::deadline_after(Clock::duration::max(), now), std::nullopt);
}

TEST(ClientExitFlag, IsSetAndLongWaits) {
  ExitFlag flag;
  EXPECT_FALSE(flag.is_set());
  std::thread setter([&flag] {
    std::this_thread::sleep_for(20ms);
    flag.set();
  });
  // A wait far beyond the clock's range waits for the flag, not for ever
  // (and not zero time, as a wrapped deadline would).
  EXPECT_TRUE(flag.wait_for(std::chrono::milliseconds::max()));
  setter.join();
  EXPECT_TRUE(flag.is_set());
  EXPECT_TRUE(flag.wait_for(std::chrono::milliseconds::max()));
}

TEST(ClientWorker, JoinForGivesTheEndOrLetsTheThreadGo) {
  // Ended in time: its own result.
  auto ended = velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult {
                 return velto_types::Ok{};
               }).join_for(60s);
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(ended->has_value());
  EXPECT_TRUE(ended->value().has_value());

  // A fatal end is reported the same way as by join.
  auto fatal = velto_client::worker::JoinHandle::spawn([]() -> velto_client::worker::WorkerResult {
                 throw velto_client::worker::FatalError("Failed to send startup");
               }).join_for(std::chrono::milliseconds::max());
  ASSERT_TRUE(fatal.has_value());
  ASSERT_FALSE(fatal->has_value());
  EXPECT_EQ(fatal->error().message, "Failed to send startup");

  // Still running: nothing, and the thread runs on by itself to its end.
  auto [go_tx, go_rx] = ch::unbounded<int>();
  auto [done_tx, done_rx] = ch::unbounded<int>();
  velto_client::worker::JoinHandle stuck =
      velto_client::worker::JoinHandle::spawn([go = go_rx, done = done_tx]() -> velto_client::worker::WorkerResult {
        (void)done.send(go.recv().value() + 1);
        return velto_types::Ok{};
      });
  EXPECT_FALSE(stuck.join_for(30ms).has_value());
  EXPECT_FALSE(stuck.joinable());
  ASSERT_TRUE(go_tx.send(1));
  EXPECT_EQ(done_rx.recv_timeout(10s).value(), 2);
}

TEST(ClientShutdown, ExitFlagEndsATransferTheDeviceNeverAnswers) {
  velto_test::HandlerHarness h({.event_stream = false});
  ASSERT_TRUE(h.ready()) << velto_test::shared_device_failure();
  h.load(R"({"routes": [{"path": "/v1/system/info", "delay": 120, "json": {}}]})");
  auto flag = std::make_shared<ExitFlag>();
  h.data->lock()->http_client = velto_test::device_http_client(flag);

  velto_client::worker::JoinHandle handler =
      velto_client::worker::JoinHandle::spawn([context = h.context()]() -> velto_client::worker::WorkerResult {
        return velto_client::system_handlers::get_info(context);
      });
  // Once the device holds the request, the flag is set.
  const auto held = velto_test::shared_device()->record_when([](const velto_types::json::Value&) { return true; });
  ASSERT_FALSE(held.as_array().empty()) << "the request never reached the device";
  const auto set_at = Clock::now();
  flag->set();

  // Far below the device's delay: the transfer ended because of the flag.
  auto end = handler.join_for(30s);
  std::cout << "transfer ended " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - set_at).count()
            << " ms after the flag\n";
  ASSERT_TRUE(end.has_value()) << "the transfer did not end";
  ASSERT_TRUE(end->has_value());
  EXPECT_TRUE(end->value().has_value());
  const auto replies = h.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("ErrorResponse(Http: ")) << replies[0];

  // Later transfers of the client end as well, before anything is sent.
  h.load(R"({"routes": [{"path": "/v1/system/state", "json": {"systemState": "idle"}}]})");
  ASSERT_TRUE(velto_client::system_handlers::get_state(h.context()));
  const auto later = h.replies();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_TRUE(later[0].starts_with("ErrorResponse(Http: ")) << later[0];
}

}  // namespace

}  // namespace shutdown_test
