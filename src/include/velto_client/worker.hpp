#pragma once
// Worker threads and how they end.
//
// A worker's body returns success or a `VeltoClientError`. An exception that
// escapes the body is a fatal end: the thread stops there, and whoever joins
// it learns that, with the exception's text when it had one. `FatalError` is
// what code throws to end its thread that way on purpose.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <velto_client/deadline.hpp>
#include <velto_client/error.hpp>
#include <velto_types/result.hpp>

namespace velto_client::worker {

// What a worker's body gives back.
using WorkerResult = velto_types::Result<velto_types::Ok, error::VeltoClientError>;

// A worker that ended by an escaped exception.
struct Fatal {
  // The exception's text; none when it carried none.
  std::optional<std::string> message;
};

// What joining a worker gives: its own result, or the fatal end.
using JoinResult = velto_types::Result<WorkerResult, Fatal>;

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one running worker thread. Dropping a handle that was not joined lets
// the thread run on by itself.
class JoinHandle {
 public:
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(other.thread_);
    end_ = std::move(other.end_);
    return *this;
  }
  ~JoinHandle() {
    if (thread_.joinable()) thread_.detach();
  }

  // Waits for the thread to end; once only.
  JoinResult join() {
    thread_.join();
    return std::move(*end_->result);
  }

  // Waits at most `timeout` for the thread to end, then joins it. Empty when
  // it is still running: the thread is then let go (detached) to run on by
  // itself, and the handle is spent either way. A time-out too long for the
  // clock waits without a limit.
  std::optional<JoinResult> join_for(std::chrono::milliseconds timeout) {
    {
      std::unique_lock lock(end_->mutex);
      const auto ended = [this] { return end_->result.has_value(); };
      if (const auto deadline = deadline::deadline_after(timeout)) {
        end_->changed.wait_until(lock, *deadline, ended);
      } else {
        end_->changed.wait(lock, ended);
      }
      if (!end_->result) {
        lock.unlock();
        thread_.detach();
        return std::nullopt;
      }
    }
    // The thread has stored its result: all it has left to do is return.
    return join();
  }

  bool joinable() const { return thread_.joinable(); }

  // Starts `body` (callable as `WorkerResult()`) on a new thread. A failure to
  // start the thread throws, like any failure to create one.
  template <class F>
  static JoinHandle spawn(F body) {
    auto end = std::make_shared<End>();
    std::thread thread([end, body = std::move(body)]() mutable {
      JoinResult result = guarded(body);
      {
        std::lock_guard lock(end->mutex);
        end->result.emplace(std::move(result));
      }
      end->changed.notify_all();
    });
    return JoinHandle(std::move(thread), std::move(end));
  }

 private:
  // Written by the thread as its last act (under the mutex, with a wake-up
  // for `join_for`), read by the joiner.
  struct End {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<JoinResult> result;
  };

  JoinHandle(std::thread thread, std::shared_ptr<End> end) : thread_(std::move(thread)), end_(std::move(end)) {}

  template <class F>
  static JoinResult guarded(F& body) {
    try {
      return WorkerResult(body());
    } catch (const std::exception& e) {
      return velto_types::Unexpected{Fatal{std::string(e.what())}};
    } catch (...) {
      return velto_types::Unexpected{Fatal{std::nullopt}};
    }
  }

  std::thread thread_;
  std::shared_ptr<End> end_;
};

}  // namespace velto_client::worker
