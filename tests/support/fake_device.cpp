#include "support/fake_device.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <velto_types/json/value.hpp>

#include "support/test_paths.hpp"

extern char** environ;

namespace velto_test {

namespace fs = std::filesystem;
namespace json = velto_types::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* python = "/usr/bin/python3";

// The curl write callback appends each chunk to the std::string given as `out`; returning the full
// size tells curl that all of it was taken.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

fs::path fake_device_scripts() { return velto_test::path_from_environment("VELTO_FAKE_DEVICE_DIR"); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawn(const std::vector<std::string>& args, int stdin_fd, const fs::path& output) {
  std::vector<char*> argv;
  // The pointers point into `args`, which outlives the synchronous posix_spawn call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  if (!output.empty()) {
    // Standard output opens the log file for appending, and stderr is then duplicated from it, so
    // both streams land in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a full path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_certs(const fs::path& scripts, const fs::path& certdir) {
  // The log sits beside the certificate directory, for example certs becomes certs.log.
  const fs::path log = certdir.string() + ".log";
  const pid_t pid = spawn({python, (scripts / "certs.py").string(), certdir.string()}, -1, log);
  if (pid < 0 || wait_exit(pid) != 0) return "certs.py failed: " + read_file(log);
  return {};
}

HttpReply https(const std::string& method, const std::string& url, const fs::path& ca, const std::string& body,
                const std::string& resolve) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_slist* resolved = resolve.empty() ? nullptr : curl_slist_append(nullptr, resolve.c_str());
  if (resolved != nullptr) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolved);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  // status stays 0 when the transfer itself fails.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(resolved);
  return reply;
}

FakeDevice::FakeDevice(const Options& options)
    : ca_(options.certdir / "ca.crt"),
      control_host_(options.server_cert == "wronghost" ? "wrong-host.invalid" : "localhost") {
  const fs::path& work = options.workdir;
  fs::create_directories(work);
  // The scenario file is written before spawning, because server.py is given its path.
  std::ofstream(work / "scenario.json") << options.scenario;
  const fs::path port_file = work / "port";
  const fs::path log = work / "server.log";
  int fds[2];
  // O_CLOEXEC keeps later children from inheriting the write end; the read end still reaches the
  // child's stdin through dup2, which clears the flag on descriptor 0.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = "no pipe for the fake device";
    return;
  }
  // The write end stays open while the device should run.
  stdin_write_ = fds[1];
  pid_ = spawn({python, (options.scripts / "server.py").string(), "--scenario", (work / "scenario.json").string(),
                "--certdir", options.certdir.string(), "--server-cert", options.server_cert, "--port-file",
                port_file.string(), "--record", (work / "record.jsonl").string(), "--lifetime", "900", "--watch-stdin"},
               fds[0], log);
  // The parent does not read from the pipe, so it closes the read end.
  close(fds[0]);
  // The port file appears (whole) once the device accepts connections.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    std::ifstream in(port_file);
    // The read fails while the file is missing or empty; port_ is reset so that a failed read
    // cannot leave a stale value.
    if (in >> port_ && port_ != 0) return;
    port_ = 0;
    if (pid_ < 0) break;
    // A nonzero result from WNOHANG means the child has ended and has been reaped.
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;  // it ended (and is reaped)
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  // Only the failure paths reach this line; the log explains why the device did not start.
  failure_ = "fake device did not start: " + read_file(log);
}

FakeDevice::~FakeDevice() {
  // SIGTERM followed by wait_exit reaps the child, so no zombie is left behind.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
  if (stdin_write_ >= 0) close(stdin_write_);
}

HttpReply FakeDevice::control(const std::string& method, std::string_view what, const std::string& body) const {
  const std::string host_port = control_host_ + ":" + std::to_string(port_);
  return https(method, "https://" + host_port + "/__control/" + std::string(what), ca_, body, host_port + ":127.0.0.1");
}

void FakeDevice::load(const std::string& scenario) const {
  const HttpReply reply = control("PUT", "scenario", scenario);
  // ASSERT_EQ in a void function returns only from load, not from the calling test.
  ASSERT_EQ(reply.status, 200) << reply.body;
}

json::Value FakeDevice::record() const {
  const HttpReply reply = control("GET", "record");
  EXPECT_EQ(reply.status, 200) << reply.body;
  auto parsed = json::parse_value(reply.body);
  EXPECT_TRUE(parsed.has_value()) << reply.body;
  // A body that fails to parse gives a default Value after the expectation has failed.
  return parsed ? std::move(parsed).value() : json::Value();
}

std::vector<json::Value> FakeDevice::record_entries() const {
  json::Value value = record();
  if (value.kind() != json::Value::Kind::Array) return {};
  return value.as_array();
}

// The zeroed address asks for port 0, so the kernel picks a free port, and getsockname then reads
// it back.
LoopbackListener::LoopbackListener(int backlog) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd_, backlog) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // port_ stays 0 after any failed step, so up() reports false.
    port_ = ntohs(address.sin_port);
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velto_test
