#pragma once
// Deadlines from time-outs, without overflow: a time-out too long to add to
// the clock is no practical deadline, never one wrapped round into the past.

#include <chrono>
#include <optional>

namespace velto_client::deadline {

// The instant `timeout` after `now`, or none when it lies beyond what the
// steady clock can hold. A negative time-out gives `now`.
template <class Rep, class Period>
std::optional<std::chrono::steady_clock::time_point> deadline_after(
    std::chrono::duration<Rep, Period> timeout,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
  using Clock = std::chrono::steady_clock;
  using Given = std::chrono::duration<Rep, Period>;
  if (timeout <= Given::zero()) return now;
  // Counted in the time-out's own unit, rounded down: anything below it fits.
  const auto room = std::chrono::duration_cast<Given>(Clock::time_point::max() - now);
  if (timeout >= room) return std::nullopt;
  return now + std::chrono::ceil<Clock::duration>(timeout);
}

// The deadline of a wait of `timeout` begun at `start` that starts afresh at
// each progress after it (`progress`: the last one, if any): `timeout` after
// the later of the two. None when that lies beyond the clock.
template <class Rep, class Period>
std::optional<std::chrono::steady_clock::time_point> deadline_after_progress(
    std::chrono::duration<Rep, Period> timeout, std::chrono::steady_clock::time_point start,
    std::optional<std::chrono::steady_clock::time_point> progress) {
  return deadline_after(timeout, progress && *progress > start ? *progress : start);
}

}  // namespace velto_client::deadline
