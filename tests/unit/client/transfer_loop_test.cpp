// The turns of a transfer, in a time of the test's own: when what a streamed
// body's sink holds back goes on, and when a refusal ends the transfer.

#include "transfer_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace transfer_loop_test {

namespace {

namespace loop = velto_client::transfer_loop;
using namespace std::chrono_literals;
// An instant of the test's time, counted from the start of the body.
using Time = std::chrono::microseconds;

struct FakeClock {
  const Time* at;
  Time now() const { return *at; }
};

struct Arrival {
  Time at;
  std::size_t size;
};

// What reached the body's reader, and when.
struct Write {
  Time at;
  std::size_t size;
  bool operator==(const Write&) const = default;
};

void PrintTo(const Write& write, std::ostream* out) { *out << write.size << " bytes at " << write.at.count() << " us"; }

// `count` pieces of `size` bytes, `gap` apart from `first` on.
std::vector<Arrival> every(Time gap, int count, std::size_t size, Time first = 0us) {
  std::vector<Arrival> arrivals;
  for (int i = 0; i < count; ++i) arrivals.push_back({first + i * gap, size});
  return arrivals;
}

std::vector<Arrival> operator+(std::vector<Arrival> a, const std::vector<Arrival>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A piped body as the transfer sees it, in the test's time: pieces arrive
// at their instants; its sink holds them back until a batch has gathered or
// it is told to flush; its reader refuses the body at the first bytes it
// gets, or takes them all. Time passes only while the transfer waits.
class FakeTransfer {
 public:
  static constexpr std::size_t batch = 256 * 1024;

  FakeTransfer(std::vector<Arrival> arrivals, bool refuses) : arrivals_(std::move(arrivals)), refuses_(refuses) {}

  loop::Holding<FakeClock> holding{FakeClock{&now_}};

  bool step() {
    for (; next_ < arrivals_.size() && arrivals_[next_].at <= now_; ++next_) {
      if (refused_) return false;  // the sink says no to the piece after a refusal
      held_ += arrivals_[next_].size;
      if (held_ >= batch) write();
      holding.took(held_ > 0);
    }
    return next_ < arrivals_.size();
  }

  bool wait(std::chrono::milliseconds timeout) {
    if (refused_) return false;  // the stop descriptor is readable
    const Time deadline = now_ + timeout;
    const Time before = now_;
    now_ = next_ < arrivals_.size() ? std::min(deadline, arrivals_[next_].at) : deadline;
    if (now_ == before) ++spins_;
    return spins_ < 1000;
  }

  void flush() {
    if (held_ > 0) write();
  }

  // After the transfer: the rest goes on unless the body was refused.
  void finish() {
    if (!refused_ && held_ > 0) write();
  }

  Time now() const { return now_; }
  bool refused() const { return refused_; }
  int spins() const { return spins_; }
  const std::vector<Write>& writes() const { return writes_; }

 private:
  void write() {
    writes_.push_back({now_, held_});
    held_ = 0;
    refused_ = refused_ || refuses_;
  }

  std::vector<Arrival> arrivals_;
  bool refuses_;
  std::size_t next_ = 0;
  Time now_{0};
  std::size_t held_ = 0;
  bool refused_ = false;
  int spins_ = 0;
  std::vector<Write> writes_;
};

// A fast body: 16 KiB pieces 50 us apart (about 330 MB/s), 41 batches and
// a half, each batch going on as its last piece arrives.
constexpr std::size_t fast_piece = 16 * 1024;
constexpr int fast_pieces = 16 * 41 + 8;
std::vector<Write> fast_writes() {
  std::vector<Write> writes;
  for (int batch = 1; batch * 16 <= fast_pieces; ++batch) writes.push_back({(batch * 16 - 1) * 50us, 16 * fast_piece});
  writes.push_back({(fast_pieces - 1) * 50us, 8 * fast_piece});  // the rest, at the end
  return writes;
}

// Held bytes go on once the oldest has been held 10 ms, however the rest
// arrive: a trickle a millisecond apart, never quiet for 10 ms, is read 10 ms
// after its first byte and refused there, not once a batch has gathered or
// the body has ended. A fast body fills its batches long before and goes on
// in whole batches only; a quiet one still goes on 10 ms after it paused.
TEST(TransferLoop, HeldBytesGoOnOnceTheOldestHasBeenHeldTenMilliseconds) {
  struct Case {
    std::string name;
    std::vector<Arrival> arrivals;
    bool refuses;
    std::vector<Write> writes;
    Time ended;
  };
  const std::vector<Case> cases = {
      {"a trickle, refused", every(1ms, 2000, 50), true, {{10ms, 500}}, 10ms},
      {"a trickle, taken", every(3ms, 10, 50), false, {{10ms, 200}, {22ms, 200}, {27ms, 100}}, 27ms},
      {"a fast body", every(50us, fast_pieces, fast_piece), false, fast_writes(), (fast_pieces - 1) * 50us},
      {"a quiet body", every(1ms, 3, 100) + every(1ms, 2, 100, 50ms), false, {{10ms, 300}, {51ms, 200}}, 51ms},
      {"a stalled body, refused", every(1ms, 2, 50) + every(1ms, 2, 50, 600s), true, {{10ms, 100}}, 10ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransfer transfer(c.arrivals, c.refuses);
    loop::run(transfer, transfer.holding);
    const Time ended = transfer.now();
    transfer.finish();
    EXPECT_EQ(transfer.writes(), c.writes);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(transfer.refused(), c.refuses);
    EXPECT_EQ(transfer.spins(), 0);  // every wait lets time pass
  }
}

// While nothing is held the transfer still looks in once a second (for the
// exit flag), and while bytes are held it waits only for what remains of
// their 10 ms, never longer.
TEST(TransferLoop, WaitsForWhatRemainsOfTheOldestHeldBytesTime) {
  Time now{0};
  loop::Holding<FakeClock> holding{FakeClock{&now}};
  EXPECT_EQ(holding.wait(), loop::idle_wait);
  holding.took(true);
  now = 3500us;
  holding.took(true);  // a later piece does not restart the count
  EXPECT_EQ(holding.wait(), 7ms);
  EXPECT_FALSE(holding.due());
  now = 9999us;
  EXPECT_EQ(holding.wait(), 1ms);
  EXPECT_FALSE(holding.due());
  now = 10ms;
  EXPECT_EQ(holding.wait(), 0ms);
  EXPECT_TRUE(holding.due());
  EXPECT_EQ(holding.wait(), loop::idle_wait);  // nothing counts as held once it went on
  EXPECT_FALSE(holding.due());
  holding.took(true);
  now = 15ms;
  holding.took(false);  // the sink passed everything on
  EXPECT_EQ(holding.wait(), loop::idle_wait);
  now = 30ms;
  EXPECT_FALSE(holding.due());
}

}  // namespace

}  // namespace transfer_loop_test
