/*
 * Exercises an unbounded channel whose Sender and Receiver ends can both be copied. It checks the
 * fixed error texts and first-in-first-out delivery through the four ways of receiving: recv,
 * recv_timeout, recv_deadline and try_recv. It covers time-outs and deadlines on both steady and
 * system clocks, and shows that disconnection is reported only after the last copy of an end is
 * gone and the queue is drained. A failed send hands its value back. The threaded tests at the end
 * check wake-ups and check that no message is lost, duplicated or reordered per producer under
 * concurrent senders and receivers.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/channel.hpp>

namespace channel_test {

namespace {

namespace ch = velto_client::channel;
using namespace std::chrono_literals;

// SendError carries the rejected value yet has a fixed text, and RecvError's message is called
// without an instance; the two enums are worded through the free function message.
TEST(Channel, ErrorTexts) {
  EXPECT_EQ(ch::SendError<int>(1).message(), "sending on a disconnected channel");
  EXPECT_EQ(ch::RecvError::message(), "receiving on an empty and disconnected channel");
  EXPECT_EQ(ch::message(ch::RecvTimeoutError::Timeout), "timed out waiting on channel");
  EXPECT_EQ(ch::message(ch::RecvTimeoutError::Disconnected), "channel is empty and disconnected");
  EXPECT_EQ(ch::message(ch::TryRecvError::Empty), "receiving on an empty channel");
  EXPECT_EQ(ch::message(ch::TryRecvError::Disconnected), "receiving on an empty and disconnected channel");
}

// All four receive calls take from one queue in sending order; a zero time-out still returns a
// message already queued. Once the queue is empty, try_recv reports Empty rather than Disconnected
// because tx is still alive.
TEST(Channel, MessagesArriveInOrder) {
  auto [tx, rx] = ch::unbounded<std::string>();
  ASSERT_TRUE(tx.send("one"));
  ASSERT_TRUE(tx.send("two"));
  ASSERT_TRUE(tx.send("three"));
  EXPECT_EQ(rx.recv().value(), "one");
  EXPECT_EQ(rx.recv_timeout(0ms).value(), "two");
  EXPECT_EQ(rx.try_recv().value(), "three");
  EXPECT_EQ(rx.try_recv().error(), ch::TryRecvError::Empty);
}

TEST(Channel, OpenEmptyChannelTimesOut) {
  auto [tx, rx] = ch::unbounded<int>();

  const auto start = std::chrono::steady_clock::now();
  // The elapsed time is measured around the call, so an early return would show up as waited under
  // 50ms.
  auto timed = rx.recv_timeout(50ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), ch::RecvTimeoutError::Timeout);
  EXPECT_GE(waited, 50ms);

  // The deadline form takes an absolute steady_clock point; 20ms ahead on an empty, open channel
  // must end in Timeout.
  auto by_deadline = rx.recv_deadline(std::chrono::steady_clock::now() + 20ms);
  ASSERT_FALSE(by_deadline);
  EXPECT_EQ(by_deadline.error(), ch::RecvTimeoutError::Timeout);
}

// recv_deadline accepts time points from both steady_clock and system_clock, and both are set one
// second in the past.
TEST(Channel, DeadlineInThePast) {
  const auto past_steady = std::chrono::steady_clock::now() - 1s;
  const auto past_system = std::chrono::system_clock::now() - 1s;

  auto [tx, rx] = ch::unbounded<int>();
  // Open and empty: the time is already up.
  EXPECT_EQ(rx.recv_deadline(past_steady).error(), ch::RecvTimeoutError::Timeout);
  EXPECT_EQ(rx.recv_deadline(past_system).error(), ch::RecvTimeoutError::Timeout);
  // A negative duration counts as time already up, not as a wait.
  EXPECT_EQ(rx.recv_timeout(-5s).error(), ch::RecvTimeoutError::Timeout);

  // A queued message is still taken.
  ASSERT_TRUE(tx.send(7));
  ASSERT_TRUE(tx.send(8));
  // With messages queued, an expired deadline still returns the next one: 7 first, then 8.
  EXPECT_EQ(rx.recv_deadline(past_steady).value(), 7);
  EXPECT_EQ(rx.recv_deadline(past_system).value(), 8);

  // Empty and without senders: disconnection, not a time-out.
  { auto gone = std::move(tx); }
  // Moving tx into a scope that ends destroys the only sender, so the empty queue reports
  // Disconnected even though the deadline has also passed.
  EXPECT_EQ(rx.recv_deadline(past_steady).error(), ch::RecvTimeoutError::Disconnected);
  EXPECT_EQ(rx.recv_deadline(past_system).error(), ch::RecvTimeoutError::Disconnected);
}

// Each copy of a Sender keeps the channel connected, including copies of copies; only destroying
// all three disconnects it.
TEST(Channel, DisconnectedOnlyWhenEverySenderIsGone) {
  auto [tx, rx] = ch::unbounded<int>();
  std::optional<ch::Sender<int>> original(std::move(tx));
  std::optional<ch::Sender<int>> copy(*original);
  std::optional<ch::Sender<int>> copy_of_copy(*copy);

  // The init-capture is needed because a structured binding such as rx cannot be captured by name
  // in a C++17 lambda.
  const auto expect_open = [&rx = rx] {
    EXPECT_EQ(rx.try_recv().error(), ch::TryRecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(1ms).error(), ch::RecvTimeoutError::Timeout);
  };
  original.reset();
  expect_open();
  copy.reset();
  expect_open();
  // The message is sent by the last remaining copy just before it is destroyed.
  ASSERT_TRUE(copy_of_copy->send(1));
  copy_of_copy.reset();

  // What was sent before the last sender went is still delivered.
  EXPECT_EQ(rx.try_recv().value(), 1);
  // After the queue drains, every receive method reports disconnection, and the 1s time-out ends
  // with Disconnected rather than Timeout.
  EXPECT_EQ(rx.try_recv().error(), ch::TryRecvError::Disconnected);
  EXPECT_EQ(rx.recv_timeout(1s).error(), ch::RecvTimeoutError::Disconnected);
  EXPECT_FALSE(rx.recv());
  EXPECT_EQ(rx.recv().error(), ch::RecvError{});
}

// Running the same script once per receive method checks that each one drains all three queued
// values before failing.
TEST(Channel, QueuedMessagesAreDrainedAfterDisconnection) {
  // Each way of receiving drains the queue first, then reports disconnection.
  enum class Way { Recv, Timeout, Deadline, Try };
  for (const Way way : {Way::Recv, Way::Timeout, Way::Deadline, Way::Try}) {
    // The enum's integer value is printed with any failure, so a failing method can be told apart.
    SCOPED_TRACE(static_cast<int>(way));
    auto [tx, rx] = ch::unbounded<int>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
    { auto gone = std::move(tx); }

    // The message, or nothing after checking that the failure is disconnection.
    const auto receive = [&rx = rx, way]() -> std::optional<int> {
      // take accepts any of the four result types; a failed result must hold that method's own
      // disconnection value, otherwise the EXPECT fails.
      const auto take = [](auto r, auto disconnected) -> std::optional<int> {
        if (r) return *r;
        EXPECT_EQ(r.error(), disconnected);
        return std::nullopt;
      };
      switch (way) {
        case Way::Recv: return take(rx.recv(), ch::RecvError{});
        case Way::Timeout: return take(rx.recv_timeout(1s), ch::RecvTimeoutError::Disconnected);
        case Way::Deadline:
          return take(rx.recv_deadline(std::chrono::steady_clock::now() + 1s), ch::RecvTimeoutError::Disconnected);
        case Way::Try: return take(rx.try_recv(), ch::TryRecvError::Disconnected);
      }
      // Unreachable for the four listed enumerators; it gives the lambda a return on every path.
      return std::nullopt;
    };
    EXPECT_EQ(receive(), 0);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(receive(), 2);
    // The second empty call checks that disconnection keeps being reported and does not change
    // after the first time.
    EXPECT_EQ(receive(), std::nullopt);
    EXPECT_EQ(receive(), std::nullopt);
  }
}

// A move-only payload shows that a refused send returns ownership of the value inside the error
// rather than dropping it.
TEST(Channel, SendFailsOnceEveryReceiverIsGoneAndGivesTheValueBack) {
  auto [tx, rx] = ch::unbounded<std::unique_ptr<int>>();
  std::optional<ch::Receiver<std::unique_ptr<int>>> first(std::move(rx));
  // A Receiver copy keeps the channel open after the original is reset, so the first send
  // succeeds.
  std::optional<ch::Receiver<std::unique_ptr<int>>> second(*first);

  first.reset();
  ASSERT_TRUE(tx.send(std::make_unique<int>(1)));
  EXPECT_EQ(*second->recv().value(), 1);

  second.reset();
  auto sent = tx.send(std::make_unique<int>(42));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(), "sending on a disconnected channel");
  // The rvalue error is taken apart to move the unique_ptr out; the value 42 comes back intact.
  std::unique_ptr<int> back = std::move(sent).error().value();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, 42);

  // A copy of the sender made afterwards fails the same way.
  auto copy = tx;
  // A sender copied after all receivers are gone is disconnected from the start.
  EXPECT_FALSE(copy.send(std::make_unique<int>(1)));
}

TEST(Channel, LastReceiverGoingReleasesUnreadMessages) {
  auto [tx, rx] = ch::unbounded<std::shared_ptr<int>>();
  auto message = std::make_shared<int>(5);
  ASSERT_TRUE(tx.send(message));
  // use_count 2 means the local handle plus the copy held in the queue; destroying the last
  // receiver drops the queued copy, leaving 1.
  EXPECT_EQ(message.use_count(), 2);
  { auto gone = std::move(rx); }
  EXPECT_EQ(message.use_count(), 1);
}

TEST(Channel, MovedFromEndsAreClosed) {
  auto [tx, rx] = ch::unbounded<int>();
  auto tx2 = std::move(tx);
  auto rx2 = std::move(rx);
  // A moved-from Sender refuses sends, and a moved-from Receiver reports Disconnected, while the
  // moved-to ends keep working.
  EXPECT_FALSE(tx.send(1));  // NOLINT(bugprone-use-after-move): defined to be closed
  EXPECT_EQ(rx.try_recv().error(), ch::TryRecvError::Disconnected);            // NOLINT
  EXPECT_EQ(rx.recv_timeout(1s).error(), ch::RecvTimeoutError::Disconnected);  // NOLINT
  ASSERT_TRUE(tx2.send(2));
  EXPECT_EQ(rx2.recv().value(), 2);
}

TEST(Channel, BlockedReceiverWakesOnMessageAndOnDisconnection) {
  auto [tx, rx] = ch::unbounded<int>();
  std::optional<ch::Sender<int>> sender(std::move(tx));

  // The helper thread sends after about 30ms, then destroys the last sender about 30ms later, so
  // the main thread blocks twice.
  std::thread later([&sender] {
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(sender->send(1));
    std::this_thread::sleep_for(30ms);
    sender.reset();
  });
  // A time-out too long to add to the clock must wait, not end at once.
  EXPECT_EQ(rx.recv_timeout(std::chrono::hours::max()).value(), 1);
  // The blocked recv wakes when the sender is destroyed and returns an error instead of waiting
  // forever.
  EXPECT_FALSE(rx.recv());
  later.join();
}

TEST(Channel, BlockedTimedReceiverWakesOnDisconnection) {
  auto [tx, rx] = ch::unbounded<int>();
  std::optional<ch::Sender<int>> sender(std::move(tx));
  std::thread later([&sender] {
    std::this_thread::sleep_for(30ms);
    sender.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  // The 10s time-out must end early through disconnection; the 5s bound only leaves slack for a
  // slow machine.
  EXPECT_EQ(rx.recv_timeout(10s).error(), ch::RecvTimeoutError::Disconnected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  later.join();
}

// producer names the sending thread, and seq is that thread's running count, used to check order
// and uniqueness.
struct Stamp {
  int producer;
  int seq;
};

// Six producers times 5000 gives 30000 messages in each stress test.
constexpr int kProducers = 6;
constexpr int kPerProducer = 5000;

// Each producer sends its own sequence through its own copy of the sender,
// then drops it; the channel disconnects once all have finished.
std::vector<std::thread> start_producers(ch::Sender<Stamp> tx) {
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread owns a copy of the sender; the parameter tx is destroyed when this function
    // returns, so the channel disconnects once every thread's copy has been destroyed after its
    // loop.
    producers.emplace_back([p, mine = tx] {
      // ASSERT_TRUE inside a void lambda only returns from that thread's body when it fails.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(mine.send(Stamp{p, i}));
    });
  }
  return producers;
}

TEST(Channel, ManyProducersKeepCountAndPerProducerOrder) {
  auto [tx, rx] = ch::unbounded<Stamp>();
  auto producers = start_producers(std::move(tx));

  std::vector<int> next(kProducers, 0);
  int total = 0;
  // Mix the ways of receiving so that each meets concurrent sends.
  for (;;) {
    std::optional<Stamp> got;
    // The receive method rotates with the count of messages taken: a total of 0 uses recv, 1 uses
    // recv_timeout, 2 uses try_recv, then the cycle repeats.
    switch (total % 3) {
      case 0:
        if (auto r = rx.recv()) got = *r;
        break;
      case 1:
        if (auto r = rx.recv_timeout(1s)) {
          got = *r;
        } else {
          // With a 1s time-out during active sending, the only accepted failure is disconnection.
          ASSERT_EQ(r.error(), ch::RecvTimeoutError::Disconnected);
        }
        break;
      default:
        if (auto r = rx.try_recv()) {
          got = *r;
        } else if (r.error() == ch::TryRecvError::Empty) {
          // Empty loops back with total unchanged, so try_recv is retried until a message arrives
          // or the channel disconnects.
          continue;
        }
        break;
    }
    // Any disconnection leaves got empty and ends the drain.
    if (!got) break;
    // next holds the sequence number expected from each producer; a gap or reordering fails here.
    ASSERT_EQ(got->seq, next[got->producer]) << "producer " << got->producer;
    ++next[got->producer];
    ++total;
  }
  // Joining before the totals are checked ensures every producer has finished.
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kPerProducer);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kPerProducer);
}

// Three consumer threads, each holding its own Receiver copy, compete for messages; each one's
// loop stops on disconnection or after 5s of silence.
TEST(Channel, CompetingReceiversGetEachMessageOnce) {
  auto [tx, rx] = ch::unbounded<Stamp>();
  auto producers = start_producers(std::move(tx));

  constexpr int kConsumers = 3;
  std::vector<std::vector<Stamp>> seen(kConsumers);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([mine = rx, &out = seen[c]] {
      while (auto r = mine.recv_timeout(5s)) out.push_back(*r);
    });
  }
  { auto gone = std::move(rx); }
  for (auto& t : producers) t.join();
  for (auto& t : consumers) t.join();

  // count[p][i] records how often message i of producer p was seen across all consumers; exactly 1
  // means no message was lost or duplicated.
  std::vector<std::vector<int>> count(kProducers, std::vector<int>(kPerProducer, 0));
  for (const auto& out : seen) {
    // One consumer still sees each producer's messages in sending order.
    std::vector<int> last(kProducers, -1);
    for (const Stamp& s : out) {
      // Within one consumer, a producer's sequence numbers must strictly increase, though gaps are
      // expected where other consumers took messages.
      ASSERT_GT(s.seq, last[s.producer]);
      last[s.producer] = s.seq;
      ++count[s.producer][s.seq];
    }
  }
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(count[p][i], 1) << p << "/" << i;
  }
}

}  // namespace

}  // namespace channel_test
