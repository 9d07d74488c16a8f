#pragma once
// The configuration record and the state that the command line, the client
// thread and the WebSocket thread share.
//
// `VeltoClientData` lives behind one mutex. The rule for taking it: an HTTP
// exchange copies what it needs (`http_context`) and lets go of the lock
// before any I/O; the WebSocket thread takes it once, briefly, to install its
// receiver; only the event waits hold it for their whole length.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <velto_client/channel.hpp>
#include <velto_client/websocket_message.hpp>
#include <velto_types/json/codec.hpp>

namespace velto_client::http_client {
// The HTTP client of the process: connection pool, default headers and cookie
// store. Shared through `std::shared_ptr`, so every copy of the handle uses the
// same ones.
class HttpClient;
}  // namespace velto_client::http_client

namespace velto_client::shared {

struct Config {
  // Host name or address of the device, without scheme or path.
  std::string hostname;
  // The API token; a secret, shown masked in every printed form.
  std::optional<std::string> access_token;
  // An extra root certificate (PEM) to trust besides the usual ones.
  std::optional<std::string> root_ca_path;

  VELTO_RECORD(Config, (hostname, "hostname"), (access_token, "access_token", velto_types::json::masked),
               (root_ca_path, "root_ca_path"))
};

struct VeltoClientData {
  Config config;
  // Absent until the command line stores it, before any worker thread starts.
  std::shared_ptr<http_client::HttpClient> http_client;
  // Installed by the WebSocket thread; reports the channel disconnected once
  // that thread has ended.
  std::optional<channel::Receiver<websocket_message::Message>> ws_receiver;
};

// A value that is reached only through its lock.
template <class T>
class Mutex {
 public:
  // Holds the lock for its whole life.
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Mutex;
    Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}

    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... A>
  explicit Mutex(A&&... args) : value_(std::forward<A>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

using ClientData = std::shared_ptr<Mutex<VeltoClientData>>;

// What an HTTP exchange needs from the shared state, copied under the lock.
struct HttpContext {
  std::shared_ptr<http_client::HttpClient> http_client;  // null when none was stored
  Config config;
};

// Takes the lock just long enough to copy the HTTP client handle and the
// configuration.
HttpContext http_context(Mutex<VeltoClientData>& data);

// The stop signal of the WebSocket thread: false until the request loop finds
// its channel closed, then true for good.
class ExitFlag {
 public:
  // Stores true and wakes every waiter.
  void set();
  // Waits at most `timeout` for the flag to be set (a flag set earlier ends
  // the wait at once) and gives the flag. A time-out too long for the clock
  // waits until the flag is set.
  bool wait_for(std::chrono::milliseconds timeout);
  // The flag now, without waiting; cheap enough to ask on every turn of a
  // transfer.
  bool is_set() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace velto_client::shared
