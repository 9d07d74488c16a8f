#pragma once
// The turns of a transfer: move what is ready, wait for more, and pass on
// what a streamed body's sink holds back once its oldest byte has waited
// long enough.
//
// A sink may hold pieces back to pass them on in fewer, larger writes. Held
// bytes go on once the oldest of them has been held `hold_limit`, however
// the device paces the rest: a device that keeps sending small pieces a
// millisecond apart is never quiet, yet its first bytes still reach the
// reader within about that long. A fast body fills the sink's batches long
// before that and goes through in whole batches.
//
// The transport and the clock are parameters, so the timing can be driven
// with a clock and pieces of one's own; the library runs it on libcurl and
// the steady clock, without any call through a pointer.

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace velto_client::transfer_loop {

// How long a held byte may wait before it goes on.
inline constexpr std::chrono::milliseconds hold_limit{10};
// The longest wait between two turns while nothing is held: how soon a
// transfer sees the exit flag while nothing moves.
inline constexpr std::chrono::milliseconds idle_wait{1000};

// Since when the body's sink holds bytes back. `Clock` has `now()`.
template <class Clock>
class Holding {
 public:
  using TimePoint = decltype(std::declval<Clock&>().now());

  explicit Holding(Clock clock = {}) : clock_(std::move(clock)) {}

  // A piece went to the sink, which now holds part of the body back, or
  // none of it (it passed everything on).
  void took(bool holds) {
    if (!holds) {
      since_.reset();
    } else if (!since_) {
      since_ = clock_.now();
    }
  }

  // How long the transfer may wait for its next turn: what remains of the
  // oldest held byte's `hold_limit`, rounded up so that the wait never ends
  // before it (and never spins), or `idle_wait` while nothing is held.
  std::chrono::milliseconds wait() {
    if (!since_) return idle_wait;
    const auto left = *since_ + hold_limit - clock_.now();
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds{0}, hold_limit);
  }

  // Whether the held bytes must go on now; once it says so, nothing counts
  // as held until the sink holds a piece again.
  bool due() {
    if (!since_ || clock_.now() - *since_ < hold_limit) return false;
    since_.reset();
    return true;
  }

 private:
  Clock clock_;
  std::optional<TimePoint> since_;
};

// Runs a transfer to its end. The transport gives:
//   bool step()      moves what is ready (pieces of the body go to the sink,
//                    and `holding.took` is told what it keeps); false once
//                    the transfer has ended, however it ended
//   bool wait(std::chrono::milliseconds)
//                    waits at most that long for more to move; false when the
//                    transfer must end now (the body was refused meanwhile,
//                    or the wait itself failed)
//   void flush()     the sink passes on what it holds
template <class Transport, class Clock>
void run(Transport& transport, Holding<Clock>& holding) {
  while (transport.step()) {
    if (!transport.wait(holding.wait())) return;
    if (holding.due()) transport.flush();
  }
}

}  // namespace velto_client::transfer_loop
