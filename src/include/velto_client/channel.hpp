#pragma once
// Unbounded first-in first-out channels between threads.
//
// A channel has sending and receiving ends; both can be copied (a copy is one
// more end of the same channel) and moved. Sends never block. A send fails, and
// hands its value back, once every receiving end is gone; a receive reports the
// channel as disconnected once every sending end is gone and nothing is left in
// the queue, so messages sent before the last sender went are still delivered.
// Each message goes to exactly one receiver. Closing an end (destroying it) is
// how one side tells the other to stop.
//
// An end may be used from several threads at once. A moved-from end is closed:
// sends through it fail and receives report a disconnected channel.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <velto_types/result.hpp>

namespace velto_client::channel {

// A send that found no receiver; it gives the value back.
template <class T>
class SendError {
 public:
  explicit SendError(T value) : value_(std::move(value)) {}

  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }

  static constexpr std::string_view message() { return "sending on a disconnected channel"; }

 private:
  T value_;
};

// A blocking receive found the channel empty with every sender gone.
struct RecvError {
  static constexpr std::string_view message() { return "receiving on an empty and disconnected channel"; }
  friend bool operator==(const RecvError&, const RecvError&) = default;
};

enum class RecvTimeoutError {
  Timeout,       // nothing came before the time ran out; the channel is still open
  Disconnected,  // the channel is empty and every sender is gone
};

enum class TryRecvError {
  Empty,         // nothing queued now; the channel is still open
  Disconnected,  // the channel is empty and every sender is gone
};

constexpr std::string_view message(RecvTimeoutError e) {
  return e == RecvTimeoutError::Timeout ? "timed out waiting on channel" : "channel is empty and disconnected";
}

constexpr std::string_view message(TryRecvError e) {
  return e == TryRecvError::Empty ? "receiving on an empty channel" : "receiving on an empty and disconnected channel";
}

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;  // a message arrived or the last sender went
  std::deque<T> queue;
  std::size_t senders = 0;
  std::size_t receivers = 0;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // Queues the value; fails, giving it back, when no receiver is left.
  velto_types::Result<velto_types::Ok, SendError<T>> send(T value) const {
    if (!state_) return velto_types::Unexpected{SendError<T>(std::move(value))};
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return velto_types::Unexpected{SendError<T>(std::move(value))};
      state_->queue.push_back(std::move(value));
    }
    state_->changed.notify_all();
    return velto_types::Ok{};
  }

 private:
  friend class Receiver<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void close() noexcept {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    // Waiting receivers must learn that nothing more will come.
    if (last) state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // Waits without a time limit for a message.
  velto_types::Result<T, RecvError> recv() const {
    Waited got = wait(std::nullopt);
    if (got.outcome != Outcome::Message) return velto_types::Unexpected{RecvError{}};
    return std::move(*got.message);
  }

  // Waits at most `timeout` for a message. A non-positive time-out still takes
  // a message that is already queued.
  template <class Rep, class Period>
  velto_types::Result<T, RecvTimeoutError> recv_timeout(std::chrono::duration<Rep, Period> timeout) const {
    using Steady = std::chrono::steady_clock;
    using Wait = std::chrono::duration<Rep, Period>;
    const auto now = Steady::now();
    // A time-out too long to add to the clock waits without a limit.
    const auto room = std::chrono::duration_cast<Wait>(Steady::time_point::max() - now);
    if (timeout >= room) return wait_result(wait(std::nullopt));
    return wait_result(wait(now + std::chrono::ceil<Steady::duration>(timeout)));
  }

  // Waits until `deadline` for a message. A deadline in the past still takes a
  // message that is already queued.
  template <class Clock, class Duration>
  velto_types::Result<T, RecvTimeoutError> recv_deadline(std::chrono::time_point<Clock, Duration> deadline) const {
    if (deadline == std::chrono::time_point<Clock, Duration>::max()) {
      return wait_result(wait(std::nullopt));
    }
    return recv_timeout(deadline - Clock::now());
  }

  // Takes a message if one is queued, without waiting.
  velto_types::Result<T, TryRecvError> try_recv() const {
    if (!state_) return velto_types::Unexpected{TryRecvError::Disconnected};
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) return pop_front();
    if (state_->senders == 0) return velto_types::Unexpected{TryRecvError::Disconnected};
    return velto_types::Unexpected{TryRecvError::Empty};
  }

 private:
  // Why wait() returned.
  enum class Outcome { Message, Timeout, Disconnected };
  struct Waited {
    Outcome outcome;
    std::optional<T> message;
  };

  friend class Sender<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->receivers;
  }

  static velto_types::Result<T, RecvTimeoutError> wait_result(Waited got) {
    switch (got.outcome) {
      case Outcome::Message: return std::move(*got.message);
      case Outcome::Timeout: return velto_types::Unexpected{RecvTimeoutError::Timeout};
      case Outcome::Disconnected: break;
    }
    return velto_types::Unexpected{RecvTimeoutError::Disconnected};
  }

  // Waits for a message or for the last sender to go, until `deadline` when
  // one is given. The queue is looked at before the deadline, so a queued
  // message wins over a time-out.
  Waited wait(std::optional<std::chrono::steady_clock::time_point> deadline) const {
    if (!state_) return {Outcome::Disconnected, std::nullopt};
    std::unique_lock lock(state_->mutex);
    const auto ready = [this] { return !state_->queue.empty() || state_->senders == 0; };
    if (deadline) {
      if (!state_->changed.wait_until(lock, *deadline, ready)) return {Outcome::Timeout, std::nullopt};
    } else {
      state_->changed.wait(lock, ready);
    }
    if (state_->queue.empty()) return {Outcome::Disconnected, std::nullopt};
    return {Outcome::Message, pop_front()};
  }

  // Caller holds the lock and has checked that the queue is not empty.
  T pop_front() const {
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  void close() noexcept {
    if (!state_) return;
    std::deque<T> unread;
    {
      std::lock_guard lock(state_->mutex);
      // Nobody can read what is left once the last receiver goes; free it now
      // rather than when the last sender goes. Destroyed after the lock is
      // released, since a message may own ends of other channels.
      if (--state_->receivers == 0) unread.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// Creates a channel and gives its first sending and receiving ends.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velto_client::channel
