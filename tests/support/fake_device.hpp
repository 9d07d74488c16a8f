#pragma once
// The fake device (tests/fake_device/server.py) as a child process of a test
// program: its TLS material made for the run, its start-up, its control API
// and the record of what it received; with the process and HTTPS helpers
// beneath them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <velto_types/json/value.hpp>

namespace velto_test {

// The directory holding server.py and certs.py.
std::filesystem::path fake_device_scripts();

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Starts `args[0]` with the arguments `args`. `stdin_fd`, when not negative,
// becomes its standard input; `output`, when given, takes its standard output
// and error (appended). The process id, or -1 when it did not start.
pid_t spawn(const std::vector<std::string>& args, int stdin_fd = -1, const std::filesystem::path& output = {});

// Waits for the process to end: its exit code, or -1 when it did not exit.
int wait_exit(pid_t pid);

// Makes the throw-away CA and the device's certificates in `certdir` with
// certs.py from `scripts`. Empty when that worked, else what went wrong with
// the script's output (kept in `certdir` + ".log").
std::string make_certs(const std::filesystem::path& scripts, const std::filesystem::path& certdir);

struct HttpReply {
  long status = 0;  // 0: no reply
  std::string body;
};

// One HTTPS request verified with the CA in `ca`. `resolve`, when given, is a
// curl resolve entry ("name:port:address") for a host name that does not
// resolve.
HttpReply https(const std::string& method, const std::string& url, const std::filesystem::path& ca,
                const std::string& body = {}, const std::string& resolve = {});

// A TCP socket listening on 127.0.0.1 at a port the system chose, closed
// when the object goes. The kernel completes connections to it even when
// nobody accepts them; once it is gone, connecting to the port is refused.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool up() const { return port_ != 0; }
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  std::string hostname() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// One device process on 127.0.0.1, stopped when the object goes. The process
// also ends by itself when the test program dies (it watches its stdin).
class FakeDevice {
 public:
  struct Options {
    std::filesystem::path scripts = fake_device_scripts();
    std::filesystem::path certdir;       // as make_certs leaves it
    std::filesystem::path workdir;       // scenario, port file, record and server.log
    std::string server_cert = "server";  // "wronghost": a certificate for another host name
    std::string scenario = "{}";         // the scenario it starts with
  };

  explicit FakeDevice(const Options& options);
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  bool up() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string hostname() const { return "localhost:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return "https://" + hostname() + std::string(path); }
  // Why the device is not up; empty while it is.
  const std::string& failure() const { return failure_; }

  // One request to the control API ("scenario", "record"), made under the
  // host name that the server's certificate holds.
  HttpReply control(const std::string& method, std::string_view what, const std::string& body = {}) const;

  // Replaces the scenario; also clears the record and drops open streams.
  void load(const std::string& scenario) const;

  // What the device received since the scenario was loaded.
  velto_types::json::Value record() const;
  // The same, as its list of entries (empty when it is not a list).
  std::vector<velto_types::json::Value> record_entries() const;

  // The record once an entry satisfying `done` is in it (or after 10 s).
  template <class P>
  velto_types::json::Value record_when(P done) const {
    using namespace std::chrono_literals;
    velto_types::json::Value got;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
      got = record();
      if (got.kind() == velto_types::json::Value::Kind::Array) {
        for (const auto& entry : got.as_array()) {
          if (done(entry)) return got;
        }
      }
    }
    return got;
  }

 private:
  std::filesystem::path ca_;
  std::string control_host_;
  pid_t pid_ = -1;
  int stdin_write_ = -1;
  std::uint16_t port_ = 0;
  std::string failure_;
};

}  // namespace velto_test
