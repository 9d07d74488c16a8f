// The HTTPS layer against the fake device: the request helper and its status
// mapping, listings, downloads, uploads, login, headers, cookies and TLS.
//
// Each test process starts its own fake device (tests/fake_device/server.py)
// on 127.0.0.1 with a CA generated for it, loads a scenario through the
// device's control API, drives the client library directly and then reads
// what the device received from its record.

#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_client/login.hpp>
#include <velto_client/rfc2822_date.hpp>
#include <velto_client/shared.hpp>
#include <velto_client/shared_http.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/text.hpp>

#include "support/fake_device.hpp"
#include "support/log_capture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;
namespace http = velto_client::http;
namespace shared = velto_client::shared;
namespace login = velto_client::login;
namespace replies = velto_types::http_responses;
namespace queries = velto_types::http_queries;
namespace requests = velto_types::http_requests;
using velto_client::error::VeltoClientError;
using velto_types::json::Value;
using namespace std::chrono_literals;
using velto_test::LogCapture;
using velto_test::read_file;

// Every success reply in the scenarios carries this UUID, and the tests compare the parsed reply's
// request UUID with it as text.
constexpr std::string_view request_uuid = "6f1c2e3a-1111-4222-8333-444455556666";

// --- small helpers ------------------------------------------------------------

void write_file(const fs::path& path, std::string_view data) {
  // The stream is binary and truncating, so the file is replaced whole and NUL or CR/LF bytes are
  // written unchanged. Tests use this to reset a download target to known content before each
  // case.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The device's record carries request bodies and part data as base64. These two helpers convert
// between that form and raw bytes so the tests can compare byte for byte.
std::string base64(std::string_view data) { return velto_types::text::encode_base64(data); }

std::string unbase64(std::string_view text) { return velto_types::text::decode_base64(text).value(); }

// A JSON string literal.
std::string json_string(std::string_view text) { return velto_types::json::to_string(std::string(text)); }

// The output depends only on the seed, because mt19937 gives the same sequence on each run. One
// draw is used per byte and only its low 8 bits are kept. So size 5 with seed 7 gives the same
// five bytes every time, and each test's payload can be reproduced.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(generator() & 0xFF);
  return data;
}

// Every alternative of the error variant has a message member. Visiting reads it whatever the
// kind, so tests can compare text without first picking the alternative.
std::string message_of(const VeltoClientError& error) {
  return std::visit([](const auto& record) { return std::string(record.message); }, error.value);
}

// Returns the error record's variant name, such as "NotFound". This is the kind the client chose
// from the reply's status.
std::string error_kind(const replies::ErrorResponse& response) { return std::string(response.error.variant_name()); }

// Returns the status code written inside the error record. It can differ from the reply's own
// status: a 404 reply carrying a record that says 400 yields 400 here.
std::uint32_t error_status(const replies::ErrorResponse& response) {
  return std::visit([](const auto& record) { return record.status_code; }, response.error.value);
}

// An RFC 1123 cookie date, `offset` away from now.
std::string cookie_date(std::chrono::seconds offset) {
  // The time is floored to whole seconds because the format has no fraction. gmtime_r gives UTC,
  // so the "GMT" suffix is true, and %a and %b give English names in the default C locale. If now
  // were 07:28:00 UTC, an offset of 3600s would give a date at 08:28:00 GMT on the same day.
  const auto when = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset);
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// --- the fake device ----------------------------------------------------------

// Test material and one device process, shared by the tests of one process.
class Device {
 public:
  // This is a function-local static. The first test to call it makes the certificates and starts
  // the device, later calls in the same process get that same object, and it is torn down at
  // normal process exit.
  static Device& get() {
    static Device device;
    return device;
  }

  const fs::path& dir() const { return dir_; }
  fs::path cert(const std::string& name) const { return dir_ / "certs" / name; }
  // With no device running this returns a port-0 host name. URLs can still be formed from it, but
  // nothing answers.
  std::string hostname() const { return main_ ? main_->hostname() : "localhost:0"; }
  // Running requires both that the device object was created and that its process came up. SetUp
  // fails every fixture test when this is false.
  bool running() const { return main_ && main_->up(); }
  // Holds the reason setup or a second device failed; it is empty when all went well.
  const std::string& failure() const { return failure_; }

  // Replaces the scenario (and clears the record).
  void load(const std::string& scenario) { main_->load(scenario); }

  // The requests received since the scenario was loaded.
  std::vector<Value> record() { return main_->record_entries(); }

  // A second device process answering with another certificate; stopped
  // when the returned guard goes.
  std::shared_ptr<void> start_other(const std::string& server_cert, std::uint16_t& port) {
    // The second device shares the certificate directory but gets a work directory named after its
    // certificate, so devices started with different certificates do not share files.
    // `server_cert` chooses which server certificate it presents.
    auto other = std::make_shared<velto_test::FakeDevice>(velto_test::FakeDevice::Options{
        .certdir = dir_ / "certs", .workdir = dir_ / ("other-" + server_cert), .server_cert = server_cert});
    // The port is written out even if the device did not come up. Callers assert it is nonzero and
    // print failure() otherwise.
    port = other->port();
    if (!other->up()) failure_ = other->failure();
    // Returned as a type-erased shared_ptr guard: when the last copy is dropped, the second device
    // process is stopped.
    return other;
  }

 private:
  // The order matters. The proxy exclusions are set first, the certificates must exist before the
  // device starts, and if making them fails `main_` stays null, so running() is false and every
  // fixture test reports the reason.
  Device() {
    // Requests to the device never go through a proxy the environment names.
    ::setenv("NO_PROXY", "localhost,127.0.0.1", 1);
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/velto-http-test-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // An empty result means the certificates were made; any other text is the reason they were
    // not.
    failure_ = velto_test::make_certs(velto_test::fake_device_scripts(), dir_ / "certs");
    if (!failure_.empty()) return;
    main_ = std::make_unique<velto_test::FakeDevice>(
        velto_test::FakeDevice::Options{.certdir = dir_ / "certs", .workdir = dir_ / "main"});
    failure_ = main_->failure();
  }

  // The device is reset first so its process stops before the directory holding its work files is
  // removed. The error_code overload of remove_all keeps the destructor from throwing.
  ~Device() {
    main_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // This directory holds the certificates, each device's work directory and every temporary file
  // the tests write.
  fs::path dir_;
  // Null when certificate generation failed; hostname() and running() both check for that.
  std::unique_ptr<velto_test::FakeDevice> main_;
  std::string failure_;
};

// --- record access -----------------------------------------------------------------

std::string text(const Value& entry, std::string_view key) {
  // A missing key and a non-string value, such as null, both give an empty string. A test
  // expecting "" therefore cannot tell absent from empty.
  const Value* v = entry.find(key);
  return v && v->kind() == Value::Kind::String ? v->as_string() : std::string();
}

// The record keeps headers as an array of [name, value] pairs in the order received. Names are
// matched ignoring ASCII case and every match is collected, so a header sent twice shows up twice.
// That is how the tests check there is exactly one Content-Type.
std::vector<std::string> header_values(const Value& entry, std::string_view name) {
  std::vector<std::string> values;
  const Value* headers = entry.find("headers");
  if (!headers) return values;
  for (const Value& pair : headers->as_array()) {
    const std::string& key = pair.as_array().at(0).as_string();
    if (velto_types::text::equal_ignoring_ascii_case(key, name)) {
      values.push_back(pair.as_array().at(1).as_string());
    }
  }
  return values;
}

std::string body_of(const Value& entry) { return unbase64(text(entry, "body")); }

// --- the fixture -------------------------------------------------------------------

std::string route(std::string_view method, std::string_view path, int status, std::string_view rest = "") {
  // `rest` is spliced in raw as extra JSON members, and the comma is added only when it is
  // non-empty. For example, route("GET", "/x", 204) gives {"method": "GET", "path": "/x",
  // "status": 204}, and a rest of "body": "" adds , "body": "" before the closing brace. The
  // doubled braces are fmt's escapes for literal braces.
  return fmt::format(R"({{"method": "{}", "path": "{}", "status": {}{}{}}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}

// Routes are joined with ", ", so an empty list gives {"routes": []}, a scenario in which no route
// matches.
std::string scenario(const std::vector<std::string>& routes) {
  std::string list;
  for (const std::string& r : routes) list += (list.empty() ? "" : ", ") + r;
  return fmt::format(R"({{"routes": [{}]}})", list);
}

// The status written here is the record's own and is independent of the route's reply status.
// StatusMapping relies on that to send a 404 whose record says 400.
std::string error_body(int status, std::string_view reason, std::string_view message) {
  return fmt::format(R"("json": {{"error": {{"statusCode": {}, "reason": "{}", "message": "{}"}}}})", status, reason,
                     message);
}

// The fixture shares one device across all tests in the process. Each test loads its own scenario,
// and loading clears the record the previous test left.
class ClientHttp : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body. So if the device could not start, each test
  // fails at once with the reason instead of timing out against a missing server.
  void SetUp() override {
    Device& device = Device::get();
    if (!device.running()) GTEST_FAIL() << device.failure();
  }

  Device& device() { return Device::get(); }

  // Reads and parses the CA file again on each call. A parse failure is reported as a test failure
  // here.
  http::Certificate test_ca() {
    auto cert = http::Certificate::from_pem(read_file(device().cert("ca.crt")));
    EXPECT_TRUE(cert.has_value());
    return *cert;
  }

  // Shared client state whose HTTP client trusts the test CA.
  shared::ClientData client_data(std::optional<std::string> token = "test-token", bool with_client = true) {
    // The token goes both into the config and into the HTTP client. With nullopt no Authorization
    // header is sent. The client slot starts null, and the last member starts empty.
    auto data = std::make_shared<shared::Mutex<shared::VeltoClientData>>(shared::VeltoClientData{
        shared::Config{device().hostname(), token, device().cert("ca.crt").string()}, nullptr, std::nullopt});
    if (with_client) {
      auto client = http::HttpClient::build({token, test_ca()});
      EXPECT_TRUE(client.has_value());
      // The client is installed only if it was built. A failed build leaves the slot null, so
      // later calls report that no HTTP client is set.
      if (client) data->lock()->http_client = *client;
    }
    return data;
  }

  // Temporary files live in the device directory and are removed with it at exit.
  fs::path temp(const std::string& name) { return device().dir() / name; }

  // A pause: POST with the empty body, answered by a request UUID.
  shared::HttpResult<replies::RequestResponse> pause(const shared::ClientData& data) {
    // The body is an engaged empty request, so a JSON body goes out even for this call;
    // HeadersQueriesAndPaths sees it as "{}".
    return shared::send_recv_http_request<replies::RequestResponse>(
        data, http::Method::Post, "v1/system/pause", std::optional<requests::Empty>(requests::Empty{}),
        queries::Empty{});
  }
};

// --- the request helper -----------------------------------------------------------

TEST_F(ClientHttp, StatusMapping) {
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  struct Case {
    int status;
    std::string rest;
    std::string outcome;  // "reply", "none", an error record kind, or "failure: <message>"
    std::uint32_t record_status = 0;
  };
  // 200 to 202 parse a reply. 204 gives neither a reply nor an error even when a body is sent.
  // 400, 401, 403, 404 and 409 become error records, with 403 reported as ResourceLimit. Every
  // other status is a Client failure whose phrase comes from the status code, not from the device.
  const std::vector<Case> cases = {
      {200, ok, "reply"},
      {201, ok, "reply"},
      {202, ok, "reply"},
      {204, R"("body": "ignored")", "none"},
      {400, error_body(400, "Bad Request", "bad"), "BadArgument", 400},
      {401, error_body(401, "Unauthorized", "who"), "Unauthorized", 401},
      {403, error_body(403, "Forbidden", "no"), "ResourceLimit", 403},
      {404, error_body(404, "Not Found", "gone"), "NotFound", 404},
      {409, error_body(409, "Conflict", "busy"), "Conflict", 409},
      // The record's own status is not compared with the reply's.
      {404, error_body(400, "Bad Request", "odd"), "NotFound", 400},
      // Unknown keys of the error record are skipped.
      {401, R"("json": {"error": {"statusCode": 401, "reason": "r", "message": "m", "extra": [1]}})", "Unauthorized",
       401},
      // The phrase is ours, never the device's status line.
      {500, R"("reason": "All Good", "json": {"error": {}})", "failure: Other HTTP (500 Internal Server Error) failure"},
      {503, ok, "failure: Other HTTP (503 Service Unavailable) failure"},
      {402, ok, "failure: Other HTTP (402 Payment Required) failure"},
      {405, ok, "failure: Other HTTP (405 Method Not Allowed) failure"},
      {299, ok, "failure: Other HTTP (299 <unknown status code>) failure"},
      {203, ok, "failure: Other HTTP (203 Non-Authoritative Information) failure"},
  };
  // One set of client data serves every case, so the same client and its cookie store carry over
  // between scenario loads.
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("POST", "/v1/system/pause", c.status, c.rest)}));
    const auto result = pause(data);
    // substr(9) drops the 9-character "failure: " prefix. Every unmapped status yields the same
    // sub code.
    if (c.outcome.starts_with("failure: ")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().variant_name(), "Client");
      EXPECT_EQ(message_of(result.error()), c.outcome.substr(9));
      EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, 172);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    if (c.outcome == "reply") {
      ASSERT_TRUE(result->reply.has_value());
      EXPECT_EQ(result->reply->request_uuid.to_string(), request_uuid);
      EXPECT_FALSE(result->error.has_value());
    } else if (c.outcome == "none") {
      EXPECT_FALSE(result->reply.has_value());
      EXPECT_FALSE(result->error.has_value());
    } else {
      // For mapped statuses the call itself succeeds: the error record rides inside the result,
      // not in its error side.
      EXPECT_FALSE(result->reply.has_value());
      ASSERT_TRUE(result->error.has_value());
      EXPECT_EQ(error_kind(*result->error), c.outcome);
      EXPECT_EQ(error_status(*result->error), c.record_status);
    }
  }
}

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests, one at a time.
class ConnectProxy {
 public:
  // The thread starts in the initializer list. It is declared after the listener and both
  // counters, so those are already built when serve() starts running.
  ConnectProxy() : thread_([this] { serve(); }) {}
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  // stop_ is set before the listener is shut down, so a poll woken by the shutdown sees it. The
  // 100 ms poll timeouts bound how long the join can wait even if no wake-up arrives.
  ~ConnectProxy() {
    stop_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  // Counts the CONNECT requests that reached the target and were answered with a fully written 200
  // line.
  int tunnels() const { return tunnels_; }

 private:
  // The proxy handles one client at a time: the next connection is accepted only after the current
  // tunnel ends. A failed accept, as after the shutdown, ends the loop.
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      tunnel(client);
      ::close(client);
    }
  }
  // The head is read one byte at a time up to the blank line, so none of the tunneled TLS bytes
  // are swallowed into it. For "CONNECT localhost:4433 HTTP/1.1" the first colon is at 17 and the
  // next space at 22, so the port text is "4433". The target is always loopback, whatever host
  // name was asked for.
  void tunnel(int client) {
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) head.push_back(c);
    const auto colon = head.find(':');
    const auto space = head.find(' ', colon);
    // A head that is not CONNECT, or has no port, gets no reply; the caller just closes the
    // connection.
    if (!head.starts_with("CONNECT ") || colon == std::string::npos || space == std::string::npos) return;
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(head.substr(colon + 1, space - colon - 1))));
    // The 200 line is written only after the upstream connect succeeds, and the tunnel is counted
    // only once all of it was written.
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
      const std::string_view established = "HTTP/1.1 200 Connection established\r\n\r\n";
      if (::write(client, established.data(), established.size()) == static_cast<ssize_t>(established.size())) {
        ++tunnels_;
        pump(client, upstream);
      }
    }
    ::close(upstream);
  }
  // Copies bytes both ways through one buffer. End of file or an error on either side ends the
  // tunnel, and so does a short write. The poll timeout lets stop_ end a tunnel that has gone
  // quiet.
  void pump(int a, int b) {
    std::array<char, 16384> buffer{};
    while (!stop_) {
      std::array<pollfd, 2> ends{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
      if (::poll(ends.data(), ends.size(), 100) <= 0) continue;
      for (std::size_t i = 0; i < 2; ++i) {
        if (ends[i].revents == 0) continue;
        const ssize_t got = ::read(ends[i].fd, buffer.data(), buffer.size());
        if (got <= 0) return;
        if (::write(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(got)) != got) return;
      }
    }
  }

  const velto_test::LoopbackListener listener_{4};
  std::atomic<bool> stop_{false};
  std::atomic<int> tunnels_{0};
  std::thread thread_;  // last: it runs on the members above
};

// Sets the environment for one scope, then puts it back.
class ScopedEnv {
 public:
  // The old value is captured before the change, and a null value means unset. A variable that was
  // set but empty comes back set and empty, because getenv returns a non-null empty string for it.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Restores the captured value, or unsets the variable if it was absent before.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST_F(ClientHttp, BehindAProxyTheDevicesOwnReplyCounts) {
  // The proxy's "200 Connection established" must not pass for the device's
  // answer: the device's 404 is what the caller sees.
  device().load(scenario({route("POST", "/v1/system/pause", 404, error_body(404, "Not Found", "gone"))}));
  ConnectProxy proxy;
  ASSERT_NE(proxy.port(), 0);
  const std::string address = fmt::format("http://127.0.0.1:{}", proxy.port());
  const ScopedEnv https_proxy("https_proxy", address.c_str());
  const ScopedEnv upper_https_proxy("HTTPS_PROXY", address.c_str());
  const ScopedEnv no_proxy("no_proxy", nullptr);
  const ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
  // The client is built while the proxy settings are in force.
  const auto result = pause(client_data());
  ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
  EXPECT_FALSE(result->reply.has_value());
  ASSERT_TRUE(result->error.has_value());
  EXPECT_EQ(error_kind(*result->error), "NotFound");
  // Exactly one tunnel shows that the request really went through the proxy and was not sent
  // directly.
  EXPECT_EQ(proxy.tunnels(), 1);
}

TEST_F(ClientHttp, ExceptionInACallbackSurfacesAfterTheTransfer) {
  // Thrown while libcurl is in the middle of a transfer, it must not unwind
  // through libcurl; it comes out of `send`, and the client stays usable.
  device().load(scenario({route("GET", "/v1/system/state", 200, R"("body": "x")")}));
  auto client = http::HttpClient::build({"t", test_ca()});
  ASSERT_TRUE(client.has_value());
  http::Request request;
  request.url = fmt::format("https://{}/v1/system/state", device().hostname());
  // One callback throws as soon as the response head arrives, the other as its first body piece is
  // handed over. So both the planning point and the streaming point are covered.
  const auto throwing_plan = [](const http::ResponseHead&) -> http::BodyPlan { throw std::runtime_error("boom"); };
  const auto throwing_sink = [](const http::ResponseHead&) {
    return http::BodyPlan::stream([](std::string_view) -> bool { throw std::length_error("sink"); });
  };
  // The result is cast to void because only the exception is of interest.
  EXPECT_THROW((void)(*client)->send(request, throwing_plan), std::runtime_error);
  EXPECT_THROW((void)(*client)->send(request, throwing_sink), std::length_error);
  // The same client object then completes a normal exchange, so the earlier throws left it in a
  // usable state.
  const auto after = (*client)->send(request);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->head.status, 200);
  EXPECT_EQ(after->body, "x");
}

// Bodies that do not decode under a 2xx status are Http errors that carry the parser's text. A 404
// whose body is not a proper error record is a Client error starting "Error: ". Only the start of
// each message is compared, since some go on with more detail.
TEST_F(ClientHttp, UndecodableBodies) {
  struct Case {
    int status;
    std::string rest;
    std::string kind;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {200, R"("body": "")", "Http", "EOF while parsing a value at line 1 column 0"},
      {202, R"("body": "")", "Http", "EOF while parsing a value at line 1 column 0"},
      {200, R"("json": {})", "Http", "missing field `requestUuid` at line 1 column 1"},
      {201, R"("body": "{\"requestUuid\": \"not a uuid\"}")", "Http", "UUID parsing failed: "},
      {200, fmt::format(R"("body": "{{\"requestUuid\": \"{}\"}}x")", request_uuid), "Http",
       "trailing characters at line 1 column 56"},
      {200, R"("body": "{\"requestUuid\": 7}")", "Http",
       "invalid type: integer `7`, expected a UUID string at line 1 column 17"},
      {404, R"("body": "plain text")", "Client", "Error: "},
      {404, R"("json": {"other": 1})", "Client", "Error: "},
      {404, R"("json": {"error": null})", "Client", "Error: "},
      {400, R"("json": {"error": {"statusCode": 400}})", "Client", "Error: missing field `reason`"},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("POST", "/v1/system/pause", c.status, c.rest)}));
    const auto result = pause(data);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().variant_name(), c.kind);
    EXPECT_TRUE(message_of(result.error()).starts_with(c.message_start)) << message_of(result.error());
  }
}

TEST_F(ClientHttp, HeadersQueriesAndPaths) {
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  // The last route's path starts with two slashes; it is what a request path that already begins
  // with "/" turns into.
  device().load(scenario({
      route("POST", "/v1/system/pause", 200, ok),
      route("GET", "/v1/fixture/test-scripts", 200, R"("json": {"testScriptUuids": []})"),
      route("DELETE", "/v1/fixture/test-scripts/a%2Fb%3Fc/tags/..", 200, R"("json": {})"),
      route("GET", "//v1/system/info", 204),
  }));
  const auto data = client_data();
  ASSERT_TRUE(pause(data).has_value());
  // The filter text holds a space, &, = and / and a non-ASCII character. The record shows the
  // space sent as +, the others percent-encoded, and the non-ASCII character sent byte by byte.
  const queries::MetadataTagQueryParams tagged{velto_types::enums::MetadataLevel::Extended, "night run&x=/é"};
  ASSERT_TRUE((shared::send_recv_http_request<replies::FixtureGetTestScriptsResponse, requests::Empty>(
                   data, http::Method::Get, "v1/fixture/test-scripts", std::nullopt, tagged))
                  .has_value());
  // The path goes out as given: no re-encoding, no removal of dot segments.
  ASSERT_TRUE((shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
                   data, http::Method::Delete, "v1/fixture/test-scripts/a%2Fb%3Fc/tags/..", std::nullopt,
                   queries::DeleteTestScriptsQueryParams{}))
                  .has_value());
  // A path with a leading slash gives "//".
  ASSERT_TRUE((shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
                   data, http::Method::Get, "/v1/system/info", std::nullopt, queries::Empty{}))
                  .has_value());

  const auto record = device().record();
  // The record lists requests in the order they were sent, so each index matches one call above.
  ASSERT_EQ(record.size(), 4U);
  // With a body: the JSON text and exactly one JSON content type.
  EXPECT_EQ(body_of(record[0]), "{}");
  // Content-Type is application/json on every request of this helper, including the GET and DELETE
  // that carry no body.
  EXPECT_EQ(header_values(record[0], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(record[0], "Authorization"), std::vector<std::string>{"Bearer test-token"});
  EXPECT_EQ(text(record[0], "query"), "");
  // Without a body, on GET and DELETE too.
  EXPECT_EQ(text(record[1], "query"), "metadata=extended&filter-by-tag=night+run%26x%3D%2F%C3%A9");
  EXPECT_EQ(header_values(record[1], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(body_of(record[1]), "");
  EXPECT_EQ(text(record[2], "method"), "DELETE");
  EXPECT_EQ(text(record[2], "path"), "/v1/fixture/test-scripts/a%2Fb%3Fc/tags/..");
  EXPECT_EQ(text(record[2], "query"), "");
  EXPECT_EQ(header_values(record[2], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(text(record[3], "path"), "//v1/system/info");
  // Every request carries the bearer token from the client data.
  for (const Value& entry : record) {
    EXPECT_EQ(header_values(entry, "Authorization"), std::vector<std::string>{"Bearer test-token"});
  }
}

TEST_F(ClientHttp, WithoutTokenNoAuthorizationAndCookiesKept) {
  device().load(scenario({
      route("POST", "/v1/dut/restart", 200, R"("json": {}, "headers": [["Set-Cookie", "session=s3cr3t; Path=/"]])"),
      route("POST", "/v1/fixture/restart", 200, R"("json": {})"),
  }));
  // With no token the client sends no Authorization header at all.
  const auto data = client_data(std::nullopt);
  // A copy of the handle is the same client, with the same cookie store.
  const auto other = [&data] {
    const auto guard = data->lock();
    return std::make_shared<shared::Mutex<shared::VeltoClientData>>(
        shared::VeltoClientData{guard->config, guard->http_client, std::nullopt});
  }();
  const auto restart = [](const shared::ClientData& d, std::string path) {
    return shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
        d, http::Method::Post, std::move(path), std::nullopt, queries::Empty{});
  };
  ASSERT_TRUE(restart(data, "v1/dut/restart").has_value());
  ASSERT_TRUE(restart(other, "v1/fixture/restart").has_value());
  const auto record = device().record();
  ASSERT_EQ(record.size(), 2U);
  EXPECT_TRUE(header_values(record[0], "Authorization").empty());
  // The first request goes out before any Set-Cookie was seen, so it carries no cookie.
  EXPECT_TRUE(header_values(record[0], "Cookie").empty());
  // Only the cookie's name and value are sent back; the Path attribute from Set-Cookie is not.
  EXPECT_EQ(header_values(record[1], "Cookie"), std::vector<std::string>{"session=s3cr3t"});
  EXPECT_TRUE(header_values(record[1], "Authorization").empty());
}

TEST_F(ClientHttp, WithoutHttpClientNothingIsSent) {
  device().load(scenario({}));
  const auto data = client_data("t", false);
  // Each helper reports this failure with its own fixed sub code. The lambda asserts that code
  // together with the message.
  const auto check = [](const auto& result, std::uint16_t line) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(message_of(result.error()), "HTTP client is not set");
    EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, line);
  };
  check(pause(data), 179);
  check(shared::download_string(data, "v1/test-script-runs/x/stdout"), 320);
  check(shared::download_file(data, "v1/dut/binary-images/x", temp("never").string()), 264);
  // The upload fails before it even opens the (missing) file.
  check(shared::send_recv_http_request_file<replies::RequestResponse>(data, http::Method::Post, "v1/dut/program",
                                                                      temp("missing.bin").string(),
                                                                      "application/octet-stream", {}),
        435);
  // The failed download did not create the target file, and the record shows nothing reached the
  // device.
  EXPECT_FALSE(fs::exists(temp("never")));
  EXPECT_TRUE(device().record().empty());
}

// Both failures happen below HTTP: a refused connection, and a host name with spaces that cannot
// form a URL. Both come out as the Http kind, not as Client errors.
TEST_F(ClientHttp, TransportFailuresAreHttpErrors) {
  auto data = client_data();
  // Nothing listens on port 1.
  data->lock()->config.hostname = "localhost:1";
  const auto refused = pause(data);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().variant_name(), "Http");
  EXPECT_FALSE(message_of(refused.error()).empty());
  // A host name that makes no URL.
  data->lock()->config.hostname = "bad host name";
  const auto malformed = pause(data);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().variant_name(), "Http");
}

// --- the list-and-fetch helper -----------------------------------------------------

TEST_F(ClientHttp, GetAnswersOnTheReplyChannel) {
  using Kind = velto_client::api_responses::ApiResponse::Kind;
  // The helper's own result succeeds whenever it delivered an answer. The HTTP outcome travels on
  // the channel as a success, a failure record or an error, and a 204 sends nothing at all.
  struct Case {
    int status;
    std::string rest;
    std::optional<Kind> reply;
  };
  const std::vector<Case> cases = {
      {200, fmt::format(R"("json": {{"testScriptRunsUuids": ["{}"]}})", request_uuid), Kind::HTTPSuccessResponse},
      {202, R"("json": {"testScriptRunsUuids": []})", Kind::HTTPSuccessResponse},
      {404, error_body(404, "Not Found", "none"), Kind::HTTPFailureResponse},
      {500, R"("json": {})", Kind::ErrorResponse},
      {200, R"("json": {"testScriptRuns": {}})", Kind::ErrorResponse},
      {204, "", std::nullopt},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("GET", "/v1/test-script-runs", c.status, c.rest)}));
    // A fresh channel for each case means try_recv sees only this case's answer.
    auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
    const queries::TestScriptRunsQueryParams query{velto_types::enums::MetadataLevel::NoMetadata, std::nullopt};
    const auto result = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", data, query);
    ASSERT_TRUE(result.has_value());
    const auto reply = receiver.try_recv();
    if (!c.reply) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind(), *c.reply);
    if (reply->kind() == Kind::HTTPSuccessResponse) {
      const auto& response = std::get<velto_client::api_responses::HTTPSuccessResponse>(reply->value).response;
      EXPECT_EQ(response.variant_name(), "TestScriptRunsResponse");
    }
    if (reply->kind() == Kind::HTTPFailureResponse) {
      const auto& response = std::get<velto_client::api_responses::HTTPFailureResponse>(reply->value).response;
      EXPECT_EQ(response.variant_name(), "ErrorResponse");
    }
    // NoMetadata is sent as "metadata=none", and every case checks that the query went out.
    EXPECT_EQ(text(device().record().at(0), "query"), "metadata=none");
  }

  // What the log shows: both parts of an answered request, and why a reply
  // without content is answered with nothing.
  const auto logged_get = [&](const shared::ClientData& d) {
    auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
    LogCapture logs;
    const auto result = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", d,
                                                                     queries::TestScriptRunsQueryParams{});
    EXPECT_TRUE(result.has_value());
    return std::make_pair(receiver.try_recv(), logs.text());
  };
  device().load(scenario({route("GET", "/v1/test-script-runs", 204)}));
  const auto [nothing, empty_log] = logged_get(data);
  EXPECT_FALSE(nothing.has_value());
  EXPECT_NE(empty_log.find("DEBUG velto_client::shared] Got response (error response=None), passing along: None\n"),
            std::string::npos)
      << empty_log;
  EXPECT_NE(empty_log.find("ERROR velto_client::shared] Unexpected empty http response\n"), std::string::npos)
      << empty_log;
  device().load(scenario({route("GET", "/v1/test-script-runs", 200,
                                fmt::format(R"("json": {{"testScriptRunsUuids": ["{}"]}})", request_uuid))}));
  const auto [listing, listing_log] = logged_get(data);
  EXPECT_TRUE(listing.has_value());
  EXPECT_NE(listing_log.find(fmt::format("Got response (error response=None), passing along: "
                                         "Some(TestScriptRunsResponse {{ test_script_runs_uuids: {{{}}} }})\n",
                                         request_uuid)),
            std::string::npos)
      << listing_log;

  // Without an HTTP client nothing is sent, and the failure is the answer.
  device().load(scenario({}));
  // Without a client nothing is sent, yet the helper still succeeds: the failure itself is what it
  // puts on the channel.
  const auto [unset, unset_log] = logged_get(client_data("t", false));
  ASSERT_TRUE(unset.has_value());
  ASSERT_EQ(unset->kind(), Kind::ErrorResponse);
  EXPECT_EQ(message_of(std::get<velto_client::api_responses::ErrorResponse>(unset->value).error),
            "HTTP client is not set");
  EXPECT_NE(unset_log.find("Got error response, passing along: Client("), std::string::npos) << unset_log;
  EXPECT_TRUE(device().record().empty());

  // A reply that cannot be delivered is the helper's failure.
  device().load(scenario({route("GET", "/v1/test-script-runs", 200, R"("json": {"testScriptRunsUuids": []})")}));
  // The receiver is moved into an inner block and destroyed there, so the channel is already
  // disconnected when the helper tries to send.
  auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
  { auto gone = std::move(receiver); }
  const auto failed = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", data,
                                                                   queries::TestScriptRunsQueryParams{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message_of(failed.error()), "Send API response error: sending on a disconnected channel");
}

// --- downloads -------------------------------------------------------------------

TEST_F(ClientHttp, DownloadString) {
  struct Case {
    int status;
    std::string rest;
    std::string outcome;  // "text: ...", an error record kind, or "failure: ..."
  };
  // Only 200 yields text. 401 and 404 become error records, while 400, 403 and 409 are failures
  // here, unlike for the JSON helper. 201 and 204 are failures too.
  const std::vector<Case> cases = {
      {200, R"("body": "line one\nline two\n")", "text: line one\nline two\n"},
      {200, R"("body": "")", "text: "},
      // NUL and other control bytes are text like any other.
      {200, R"("body_base64": "YQBiAQ0KAA==")", std::string("text: a\0b\x01\r\n\0", 13)},
      // Bytes that are not UTF-8 are replaced; another charset is decoded.
      {200, R"("body_base64": "b2v/aw==", "headers": [["Content-Type", "text/plain"]])", "text: ok\xEF\xBF\xBDk"},
      {200, R"("body_base64": "Y2Fm6Q==", "headers": [["Content-Type", "text/plain; charset=ISO-8859-1"]])",
       "text: caf\xC3\xA9"},
      {401, error_body(401, "Unauthorized", "u"), "Unauthorized"},
      {404, error_body(404, "Not Found", "n"), "NotFound"},
      {400, error_body(400, "Bad Request", "b"), "failure: Other HTTP (400 Bad Request) failure"},
      {403, error_body(403, "Forbidden", "f"), "failure: Other HTTP (403 Forbidden) failure"},
      {409, error_body(409, "Conflict", "c"), "failure: Other HTTP (409 Conflict) failure"},
      {201, R"("body": "x")", "failure: Other HTTP (201 Created) failure"},
      {204, "", "failure: Other HTTP (204 No Content) failure"},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("GET", "/v1/test-script-runs/r/stdout", c.status, c.rest)}));
    const auto result = shared::download_string(data, "v1/test-script-runs/r/stdout");
    if (c.outcome.starts_with("failure: ")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(message_of(result.error()), c.outcome.substr(9));
      // Every download_string failure for an unmapped status carries this one sub code.
      EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, 313);
    } else if (c.outcome.starts_with("text: ")) {
      ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
      EXPECT_EQ(result->reply, c.outcome.substr(6));
    } else {
      ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
      ASSERT_TRUE(result->error.has_value());
      EXPECT_EQ(error_kind(*result->error), c.outcome);
    }
    const auto record = device().record();
    ASSERT_EQ(record.size(), 1U);
    // Unlike the JSON helper, a download request carries no Content-Type.
    EXPECT_TRUE(header_values(record[0], "Content-Type").empty());
    EXPECT_EQ(header_values(record[0], "Authorization"), std::vector<std::string>{"Bearer test-token"});
  }
}

TEST_F(ClientHttp, DownloadFile) {
  // The explicit length of 15 keeps the embedded NULs; the const char* constructor would stop at
  // the first one. 700 KiB of seeded random bytes follow.
  const std::string binary = std::string("\0\x01\xFFzero\0bytes\r\n", 15) + random_bytes(700 * 1024, 7);
  const fs::path target = temp("download.bin");
  const auto data = client_data();
  const auto download = [&](const std::string& route_text, const fs::path& path = {}) {
    device().load(scenario({route_text}));
    return shared::download_file(data, "v1/dut/binary-images/i", (path.empty() ? target : path).string());
  };
  // Any file ending in .part in the test directory counts as a leftover. The test's last check
  // expects there to be none.
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device().dir())) {
      if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
    }
    return names;
  };

  // Binary bodies arrive byte for byte, chunked or not, replacing what was there.
  for (const std::string chunked : {"false", "true"}) {
    write_file(target, "old content");
    const auto result = download(route("GET", "/v1/dut/binary-images/i", 200,
                                       fmt::format(R"("body_base64": "{}", "chunked": {})", base64(binary), chunked)));
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    // On success the result holds no error record; an empty inner optional means the file was
    // written.
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(read_file(target) == binary) << "chunked: " << chunked;
    EXPECT_TRUE(header_values(device().record().at(0), "Content-Type").empty());
  }
  // An empty body leaves an empty file.
  ASSERT_TRUE(download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "")")).has_value());
  // An empty body truncates the existing target to zero bytes, and a target that did not exist is
  // still created.
  EXPECT_EQ(fs::file_size(target), 0U);
  ASSERT_TRUE(download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "")"), temp("fresh.bin")).has_value());
  EXPECT_TRUE(fs::exists(temp("fresh.bin")));

  // Failures leave the target as it was and no temporary file behind.
  write_file(target, "keep me");
  // The device stops after 300000 bytes. The download fails, and the earlier content of the target
  // is left in place.
  const auto cut = download(route("GET", "/v1/dut/binary-images/i", 200,
                                  fmt::format(R"("body_base64": "{}", "cut_after": 300000)", base64(binary))));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().variant_name(), "Http");
  EXPECT_TRUE(message_of(cut.error()).starts_with("error while downloading file")) << message_of(cut.error());
  EXPECT_EQ(read_file(target), "keep me");

  // A mapped status is a success of the outer result carrying an error record inside, which is why
  // both levels are asserted.
  const auto not_found = download(route("GET", "/v1/dut/binary-images/i", 404, error_body(404, "Not Found", "n")));
  ASSERT_TRUE(not_found.has_value());
  ASSERT_TRUE(not_found->has_value());
  EXPECT_EQ(error_kind(**not_found), "NotFound");
  // Unlike download_string, the file download maps 400 and 403 to records as well.
  for (const auto& [status, kind] : std::vector<std::pair<int, std::string>>{
           {400, "BadArgument"}, {401, "Unauthorized"}, {403, "ResourceLimit"}, {409, "Conflict"}}) {
    const auto refused = download(route("GET", "/v1/dut/binary-images/i", status, error_body(status, "r", "m")));
    ASSERT_TRUE(refused.has_value() && refused->has_value()) << status;
    EXPECT_EQ(error_kind(**refused), kind);
  }
  for (const int status : {201, 202, 204, 500}) {
    const auto other = download(route("GET", "/v1/dut/binary-images/i", status, R"("body": "x")"));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(message_of(other.error()), fmt::format("Other HTTP ({}) failure", shared::status_text(
                                                                                    static_cast<std::uint16_t>(status))));
    EXPECT_EQ(std::get<velto_client::error::Client>(other.error().value).location_sub_code, 257);
  }
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_FALSE(fs::exists(temp("never.bin")));

  // A directory that does not exist: the request is made, then the I/O error.
  const auto no_dir = download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "data")"),
                               temp("no/such/dir/file.bin"));
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(message_of(no_dir.error()), "I/O error: No such file or directory");
  EXPECT_EQ(device().record().size(), 1U);
  // A directory in the target's place.
  fs::create_directories(temp("a-directory"));
  const auto is_dir = download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "data")"), temp("a-directory"));
  ASSERT_FALSE(is_dir.has_value());
  EXPECT_TRUE(message_of(is_dir.error()).starts_with("I/O error: ")) << message_of(is_dir.error());
  EXPECT_TRUE(fs::is_directory(temp("a-directory")));

  EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
}

// --- uploads -----------------------------------------------------------------------

TEST_F(ClientHttp, MultipartUpload) {
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  const auto data = client_data();
  const fs::path image = temp("image.bin");
  const std::string bytes = std::string("\0head\0", 6) + random_bytes(1024 * 1024 + 17, 3);
  write_file(image, bytes);
  const auto upload = [&](const fs::path& path, std::vector<shared::FormField> fields,
                          http::Method method = http::Method::Post) {
    return shared::send_recv_http_request_file<replies::RequestResponse>(
        data, method, "v1/dut/binary-images", path.string(), "application/octet-stream", fields);
  };

  device().load(scenario({route("POST", "/v1/dut/binary-images", 201, ok)}));
  // A field whose value is nullopt is left out and an empty string is kept as an empty part. So
  // three parts go out: the file first, then the fields in the order given.
  const auto added = upload(image, {{"label", "nightly"}, {"version", std::nullopt}, {"notes", ""}});
  ASSERT_TRUE(added.has_value()) << velto_types::to_debug(added.error());
  ASSERT_TRUE(added->reply.has_value());
  EXPECT_EQ(added->reply->request_uuid.to_string(), request_uuid);
  auto record = device().record();
  ASSERT_EQ(record.size(), 1U);
  const Value& entry = record[0];
  const auto content_types = header_values(entry, "Content-Type");
  ASSERT_EQ(content_types.size(), 1U);
  EXPECT_TRUE(content_types[0].starts_with("multipart/form-data; boundary=")) << content_types[0];
  // The length is known up front: announced, and not chunked.
  EXPECT_EQ(header_values(entry, "Content-Length"),
            std::vector<std::string>{std::to_string(entry.find("body_size")->as_number().u)});
  EXPECT_TRUE(header_values(entry, "Transfer-Encoding").empty());
  EXPECT_EQ(header_values(entry, "Authorization"), std::vector<std::string>{"Bearer test-token"});
  ASSERT_EQ(entry.find("multipart_error"), nullptr) << text(entry, "multipart_error");
  const auto& parts = entry.find("parts")->as_array();
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(text(parts[0], "name"), "file");
  // The part's filename is the full path string exactly as passed.
  EXPECT_EQ(text(parts[0], "filename"), image.string());
  EXPECT_EQ(text(parts[0], "content_type"), "application/octet-stream");
  EXPECT_TRUE(unbase64(text(parts[0], "data")) == bytes);
  EXPECT_EQ(text(parts[1], "name"), "label");
  EXPECT_EQ(unbase64(text(parts[1], "data")), "nightly");
  // Plain fields carry neither a content type nor a filename; the device records both as null.
  EXPECT_EQ(parts[1].find("content_type")->kind(), Value::Kind::Null);
  EXPECT_EQ(parts[1].find("filename")->kind(), Value::Kind::Null);
  EXPECT_EQ(text(parts[2], "name"), "notes");
  EXPECT_EQ(unbase64(text(parts[2], "data")), "");

  // An empty file with a name that tries to break out of its header; PUT.
  // The "/" of "text/html" makes the part before it a directory.
  const fs::path sneaky = temp("a\"b\r\nContent-Type: text/html\nc.bin");
  fs::create_directories(sneaky.parent_path());
  write_file(sneaky, "");
  ASSERT_TRUE(fs::exists(sneaky));
  device().load(scenario({route("PUT", "/v1/dut/binary-images", 200, ok)}));
  ASSERT_TRUE(upload(sneaky, {}, http::Method::Put).has_value());
  record = device().record();
  ASSERT_EQ(record.size(), 1U);
  ASSERT_EQ(record[0].find("multipart_error"), nullptr) << text(record[0], "multipart_error");
  const auto& only = record[0].find("parts")->as_array();
  ASSERT_EQ(only.size(), 1U);
  // The quote becomes %22, CR LF becomes %0D%0A and the lone LF becomes %0A. The "/", the spaces
  // and the colon are kept, so the part header cannot be broken.
  EXPECT_EQ(text(only[0], "filename"), device().dir().string() + "/a%22b%0D%0AContent-Type: text/html%0Ac.bin");
  EXPECT_EQ(text(only[0], "content_type"), "application/octet-stream");
  EXPECT_EQ(only[0].find("size")->as_number().u, 0U);

  // Replies are mapped as for the JSON helper, with the upload's own lines.
  device().load(scenario({route("POST", "/v1/dut/binary-images", 400, error_body(400, "Bad Request", "no"))}));
  const auto refused = upload(image, {});
  ASSERT_TRUE(refused.has_value() && refused->error.has_value());
  EXPECT_EQ(error_kind(*refused->error), "BadArgument");
  device().load(scenario({route("POST", "/v1/dut/binary-images", 500, R"("body": "")")}));
  const auto failed = upload(image, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message_of(failed.error()), "Other HTTP (500 Internal Server Error) failure");
  // The upload helper reports unmapped statuses with its own sub code.
  EXPECT_EQ(std::get<velto_client::error::Client>(failed.error().value).location_sub_code, 428);
  // As with the JSON helper, a 204 yields neither a reply nor an error even when a body arrives.
  device().load(scenario({route("POST", "/v1/dut/binary-images", 204, R"("body": "x")")}));
  const auto empty = upload(image, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->reply.has_value() || empty->error.has_value());

  // Files that cannot be read fail before anything is sent.
  device().load(scenario({route("POST", "/v1/dut/binary-images", 200, ok)}));
  const auto missing = upload(temp("missing.bin"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(message_of(missing.error()), "I/O error: No such file or directory");
  const auto directory = upload(device().dir(), {});
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(message_of(directory.error()), "I/O error: Is a directory");
  // A content type that cannot be used fails as an Http error before anything is sent. The empty
  // record covers all three failures here.
  const auto bad_type = shared::send_recv_http_request_file<replies::RequestResponse>(
      data, http::Method::Post, "v1/dut/binary-images", image.string(), "not a type", {});
  ASSERT_FALSE(bad_type.has_value());
  EXPECT_EQ(bad_type.error().variant_name(), "Http");
  EXPECT_TRUE(device().record().empty());
}

// --- login -------------------------------------------------------------------------

class ClientHttpLogin : public ClientHttp {
 protected:
  // The version in this reply is what the client prints on stdout after logging in.
  std::string system_info() const {
    return R"("json": {"version": "4.5.6", "buildVersion": "b", "lastCommitTime": "t", "serialNumber": "s"})";
  }
  // The cookie text is escaped by json_string before being spliced in. The "welcome" body is what
  // the 418 case expects as its error message.
  std::string login_route(int status, const std::string& set_cookie) const {
    const std::string headers =
        set_cookie.empty() ? "" : fmt::format(R"(, "headers": [["Set-Cookie", {}]])", json_string(set_cookie));
    return route("POST", "/login", status, fmt::format(R"("body": "welcome"{})", headers));
  }
  // By default the test CA file is trusted; a path passed in replaces it.
  velto_types::Result<std::string, VeltoClientError> obtain(std::optional<std::string> ca = std::nullopt) {
    return velto_client::VeltoClient::obtain_token(device().hostname(), "operator", "pa55-w0rd",
                                                   ca ? ca : device().cert("ca.crt").string());
  }
};

TEST_F(ClientHttpLogin, HappyPath) {
  // The cookie expires an hour from now, so it passes the expiry check.
  const std::string cookie = fmt::format("velto_session=c00k1e-value; Expires={}; Path=/; HttpOnly",
                                         cookie_date(3600s));
  device().load(scenario({login_route(200, cookie), route("GET", "/v1/system/info", 200, system_info()),
                          route("POST", "/v1/auth/tokens", 201, R"("json": {"token": "t0k3n-value", "id": 7})")}));
  LogCapture logs;
  // Stdout is captured because the client prints a version line there, and the secrets must not
  // appear in it either.
  testing::internal::CaptureStdout();
  const auto token = obtain();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(token.has_value()) << velto_types::to_debug(token.error());
  EXPECT_EQ(*token, "t0k3n-value");
  EXPECT_EQ(out, "Connected to velto, version: 4.5.6\n");
  const auto record = device().record();
  ASSERT_EQ(record.size(), 3U);
  // The login request carries the credentials as compact JSON, and the token request asks for a
  // one-hour token with a fixed label.
  EXPECT_EQ(body_of(record[0]), R"({"username":"operator","password":"pa55-w0rd"})");
  EXPECT_EQ(header_values(record[0], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(record[1], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(text(record[1], "method"), "GET");
  EXPECT_EQ(body_of(record[2]), R"({"label":"Velto CLI","expires":3600})");
  // No request carries Authorization. The session cookie, stripped to its name and value, carries
  // the login to the two later requests.
  for (const Value& entry : record) EXPECT_TRUE(header_values(entry, "Authorization").empty());
  EXPECT_EQ(header_values(record[1], "Cookie"), std::vector<std::string>{"velto_session=c00k1e-value"});
  EXPECT_EQ(header_values(record[2], "Cookie"), std::vector<std::string>{"velto_session=c00k1e-value"});
  const std::string log = logs.text();
  EXPECT_NE(log.find("Logged in, attempting to get new token"), std::string::npos) << log;
  // The password, the new token and the cookie value appear neither in the log nor on stdout.
  for (const std::string secret : {"pa55-w0rd", "t0k3n-value", "c00k1e-value"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ClientHttpLogin, Failures) {
  const std::string good_cookie = fmt::format("s=v4lue; Expires={}", cookie_date(600s));
  struct Case {
    std::string name;
    std::vector<std::string> routes;
    std::string kind;
    std::string message;
    size_t requests;
  };
  const std::string info = route("GET", "/v1/system/info", 200, system_info());
  // The Expires attribute is found only when spelled with a capital E and preceded by "; ". The
  // requests count shows the login sequence stopping at the first step that fails.
  const std::vector<Case> cases = {
      {"401", {login_route(401, "")}, "Unauthorized", "User login unsuccessful, check username and password", 1},
      {"403", {login_route(403, "")}, "ResourceLimit", "Max tokens reached, system setup required, or non-admin user",
       1},
      {"500 empty", {route("POST", "/login", 500, R"("body": "")")}, "Client", "", 1},
      {"418", {login_route(418, "")}, "Client", "welcome", 1},
      {"no expiry", {login_route(200, "s=v4lue; Path=/")}, "Server",
       "No Expires attribute found in session header Set-Cookie", 1},
      {"lower-case expires", {login_route(200, "s=v4lue; expires=" + cookie_date(600s))}, "Server",
       "No Expires attribute found in session header Set-Cookie", 1},
      {"no blank before it", {login_route(200, "s=v4lue;Expires=" + cookie_date(600s))}, "Server",
       "No Expires attribute found in session header Set-Cookie", 1},
      {"hyphens", {login_route(200, "s=v4lue; Expires=Wed, 21-Oct-2037 07:28:00 GMT")}, "Server",
       "Failed to parse the session header Set-Cookie expiration date: input contains invalid characters", 1},
      {"expired", {login_route(200, "s=v4lue; Expires=" + cookie_date(-3600s))}, "Server",
       "New session already expired! Fix Velto system time using web browser and try again", 1},
      {"info is an error record",
       {login_route(200, good_cookie), route("GET", "/v1/system/info", 401, error_body(401, "Unauthorized", "x"))},
       "Http", "missing field `version`", 2},
      {"token 200", {login_route(200, good_cookie), info, route("POST", "/v1/auth/tokens", 200, R"("body": "nope")")},
       "Client", "nope", 3},
      {"token without token",
       {login_route(200, good_cookie), info, route("POST", "/v1/auth/tokens", 201, R"("json": {"id": 1})")}, "Http",
       "missing field `token`", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device().load(scenario(c.routes));
    LogCapture logs;
    testing::internal::CaptureStdout();
    const auto token = obtain();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().variant_name(), c.kind);
    EXPECT_TRUE(message_of(token.error()).starts_with(c.message)) << message_of(token.error());
    // For the two mapped statuses, the error's debug form rebuilds the record from the status, its
    // standard reason and the fixed message.
    if (c.kind == "Unauthorized" || c.kind == "ResourceLimit") {
      EXPECT_EQ(velto_types::to_debug(token.error()),
                fmt::format("{}({} {{ status_code: {}, reason: {}, message: {} }})", c.kind, c.kind,
                            c.kind == "Unauthorized" ? 401 : 403,
                            c.kind == "Unauthorized" ? "\"Unauthorized\"" : "\"Forbidden\"", json_string(c.message)));
    }
    if (c.name == "token 200") {
      EXPECT_EQ(std::get<velto_client::error::Client>(token.error().value).location_sub_code, 926);
      EXPECT_EQ(out, "Connected to velto, version: 4.5.6\n");
    }
    if (c.name == "418") {
      EXPECT_EQ(std::get<velto_client::error::Client>(token.error().value).location_sub_code, 885);
    }
    if (c.name == "500 empty") {
      // With an empty body the log shows the body as an empty quoted string at the end of a line.
      EXPECT_NE(logs.text().find("] \"\"\n"), std::string::npos) << logs.text();
    }
    EXPECT_EQ(device().record().size(), c.requests);
    for (const std::string secret : {"pa55-w0rd", "v4lue"}) {
      EXPECT_EQ(logs.text().find(secret), std::string::npos) << secret << " in\n" << logs.text();
      EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(ClientHttpLogin, RootCertificateChecks) {
  device().load(scenario({login_route(401, "")}));
  // A CA file that does not exist is reported as a BadArgument with status 400, before any
  // connection is made.
  const auto missing = obtain(temp("no-such-ca.crt").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(velto_types::to_debug(missing.error()),
            "BadArgument(BadArgument { status_code: 400, reason: \"Bad Request\", message: \"Root CA file was not "
            "found\" })");
  const auto directory = obtain(device().dir().string());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(message_of(directory.error()), "I/O error: Is a directory");
  write_file(temp("not-a-cert.pem"), "hello\n");
  const auto garbage = obtain(temp("not-a-cert.pem").string());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().variant_name(), "Http");
  EXPECT_TRUE(device().record().empty());
  // The unrelated CA does not vouch for the device: the handshake fails.
  const auto other = obtain(device().cert("other-ca.crt").string());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().variant_name(), "Http");
  EXPECT_TRUE(device().record().empty());
}

TEST(ClientHttpSession, CookieExpiryAgainstTheClock) {
  using std::chrono::system_clock;
  // Builds a UTC instant from a calendar date and time, to compare against the cookie's expiry.
  const auto at = [](int year, int month, int day, int h, int m, int s) {
    return system_clock::time_point(std::chrono::sys_days(std::chrono::year(year) / month / day) +
                                    std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s));
  };
  const std::string cookie = "id=abc; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure";
  const std::string header = cookie;
  // Equal passes; a nanosecond later fails.
  EXPECT_TRUE(login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 0)).has_value());
  EXPECT_FALSE(login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 0) + std::chrono::nanoseconds(1))
                   .has_value());
  EXPECT_FALSE(login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 1)).has_value());
  // A numeric zone names its instant: 09:28 at +0200 is 07:28 UTC.
  const std::string offset = "id=abc; Expires=Wed, 21 Oct 2037 09:28:00 +0200";
  EXPECT_TRUE(login::check_session_cookie(&offset, at(2037, 10, 21, 7, 28, 0)).has_value());
  EXPECT_FALSE(login::check_session_cookie(&offset, at(2037, 10, 21, 7, 28, 1)).has_value());
  // No header at all is fine; a value that is not visible ASCII is not.
  EXPECT_TRUE(login::check_session_cookie(nullptr, system_clock::now()).has_value());
  // Non-ASCII bytes in the header are refused before any parsing, with the message checked below.
  const std::string binary = "id=\xC3\xA9; Expires=Wed, 21 Oct 2037 07:28:00 GMT";
  const auto refused = login::check_session_cookie(&binary, system_clock::now());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message_of(refused.error()), "Error: failed to convert header to a str");
  // The expired log masks the cookie's value.
  LogCapture logs;
  EXPECT_FALSE(login::check_session_cookie(&header, at(2040, 1, 1, 0, 0, 0)).has_value());
  // The log shows the header with the value after "id=" replaced by asterisks, and the value
  // itself appears nowhere.
  EXPECT_NE(logs.text().find("Set-Cookie header: \"id=***; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure\""),
            std::string::npos)
      << logs.text();
  EXPECT_EQ(logs.text().find("abc"), std::string::npos);
}

TEST(ClientHttpSession, Rfc2822Dates) {
  struct Case {
    std::string text;
    std::string outcome;  // seconds since the epoch, or the failure reason
  };
  // These cases show that the weekday is optional and the text case-insensitive, and that seconds
  // may be left out. Numeric offsets, named zones and nested comments are read; EDT is four hours
  // behind UTC, so 03:28 EDT is 07:28 UTC. A two-digit year 70 means 1970. A weekday that does not
  // match the date fails, as does a space left after the zone.
  const std::vector<Case> cases = {
      {"Wed, 21 Oct 2037 07:28:00 GMT", "2139722880"},
      {"21 Oct 2037 07:28:00 GMT", "2139722880"},
      {"wed, 21 oct 2037 07:28 gmt", "2139722880"},
      {"Wed, 21 Oct 2037 09:28:00 +0200", "2139722880"},
      {"Wed, 21 Oct 2037 03:28:00 EDT", "2139722880"},
      {"Thu, 1 Jan 1970 00:00:00 UT (comment (nested))", "0"},
      {"Thu, 01 Jan 70 00:00:00 Z", "0"},
      {"Thu, 21 Oct 2037 07:28:00 GMT", "no possible date and time matching input"},
      {"Wed, 21-Oct-2037 07:28:00 GMT", "input contains invalid characters"},
      {"Wed 21 Oct 2037 07:28:00 GMT", "input contains invalid characters"},
      {"Wed, 21 Oct 2037 07:28:00", "premature end of input"},
      {"Wed, 21 Oct", "premature end of input"},
      {"", "premature end of input"},
      {"Wed, 21 Oct 2037 07:28:00 GMT x", "trailing input"},
      {"Wed, 21 Oct 2037 07:28:00 GMT ", "trailing input"},
      {"Wed, 32 Oct 2037 07:28:00 GMT", "input is out of range"},
      {"Wed, 21 Oct 2037 24:28:00 GMT", "input is out of range"},
      {"Fri, 30 Feb 2037 07:28:00 GMT", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 +0060", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 +2500", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 XYZ", "input is not enough for unique date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = login::parse_rfc2822(c.text);
    // A parsed date is compared as whole seconds since the epoch in text, and a failure by its
    // reason text.
    if (parsed) {
      EXPECT_EQ(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch()).count()),
                c.outcome);
    } else {
      EXPECT_EQ(parsed.error(), c.outcome);
    }
  }
}

// --- TLS and the client itself ------------------------------------------------------

TEST_F(ClientHttp, TlsTrust) {
  device().load(scenario({route("POST", "/v1/system/pause", 200,
                                fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid))}));
  // Each call builds a new client from the given options and points the data at the given host, so
  // trust settings never carry over between checks.
  const auto with_client = [&](http::ClientOptions options, const std::string& hostname) {
    auto data = client_data("t", false);
    auto client = http::HttpClient::build(std::move(options));
    EXPECT_TRUE(client.has_value());
    data->lock()->http_client = *client;
    data->lock()->config.hostname = hostname;
    return pause(data);
  };
  const auto other_ca = http::Certificate::from_pem(read_file(device().cert("other-ca.crt")));
  ASSERT_TRUE(other_ca.has_value());
  // The system's roots alone, and an unrelated extra root, do not vouch for the device.
  for (const auto& options : {http::ClientOptions{"t", std::nullopt}, http::ClientOptions{"t", *other_ca}}) {
    const auto refused = with_client(options, device().hostname());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().variant_name(), "Http");
    EXPECT_NE(message_of(refused.error()).find("certificate"), std::string::npos) << message_of(refused.error());
  }
  // Refused handshakes never reach HTTP, so the device records no request.
  EXPECT_TRUE(device().record().empty());
  EXPECT_TRUE(with_client({"t", test_ca()}, device().hostname()).has_value());
  // The first certificate of a file with several is the one trusted.
  const auto bundle = http::Certificate::from_pem(read_file(device().cert("ca.crt")) +
                                                  read_file(device().cert("other-ca.crt")));
  ASSERT_TRUE(bundle.has_value());
  EXPECT_TRUE(with_client({"t", *bundle}, device().hostname()).has_value());
  const auto reversed = http::Certificate::from_pem(read_file(device().cert("other-ca.crt")) +
                                                    read_file(device().cert("ca.crt")));
  ASSERT_TRUE(reversed.has_value());
  EXPECT_FALSE(with_client({"t", *reversed}, device().hostname()).has_value());

  // A certificate for another host name fails, even from the trusted CA.
  std::uint16_t port = 0;
  // The guard keeps the second device alive to the end of the test. The same port variable is then
  // reused for the chained device.
  const auto guard = device().start_other("wronghost", port);
  ASSERT_NE(port, 0) << device().failure();
  const auto wrong_host = with_client({"t", test_ca()}, fmt::format("localhost:{}", port));
  ASSERT_FALSE(wrong_host.has_value());
  EXPECT_EQ(wrong_host.error().variant_name(), "Http");

  // A device whose certificate comes from an intermediate CA: the root, or
  // the intermediate itself, as the extra root.
  const auto chained_guard = device().start_other("chained", port);
  ASSERT_NE(port, 0) << device().failure();
  const auto intermediate = http::Certificate::from_pem(read_file(device().cert("intermediate.crt")));
  ASSERT_TRUE(intermediate.has_value());
  for (const http::Certificate& root : {test_ca(), *intermediate}) {
    const auto chained = with_client({"t", root}, fmt::format("localhost:{}", port));
    EXPECT_TRUE(chained.has_value()) << message_of(chained.error());
  }
}

TEST(ClientHttpUnits, BearerTokens) {
  // Spaces, tabs and non-ASCII bytes are all allowed in a token.
  for (const std::string& token : std::vector<std::string>{"abc", "with space", "tab\there", "é-ok"}) {
    EXPECT_TRUE(http::valid_bearer_token(token)) << token;
    EXPECT_TRUE(http::HttpClient::build({token, std::nullopt}).has_value()) << token;
  }
  for (const std::string& token :
       std::vector<std::string>{"line\nfeed", "carriage\rreturn", std::string("nul\0x", 5), "del\x7F"}) {
    EXPECT_FALSE(http::valid_bearer_token(token));
    const auto refused = http::HttpClient::build({token, std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().causes, std::vector<std::string>{"Invalid bearer header value"});
  }
  // A PEM block whose content is not base64 gives no certificate.
  EXPECT_FALSE(http::Certificate::from_pem("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n")
                   .has_value());
}

TEST(ClientHttpUnits, TextsOfOurOwn) {
  EXPECT_EQ(shared::status_text(404), "404 Not Found");
  EXPECT_EQ(shared::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(shared::status_text(299), "299 <unknown status code>");
  EXPECT_EQ(shared::status_text(599), "599 <unknown status code>");
  // Only the quote, CR and LF are escaped; a backslash stays as it is.
  EXPECT_EQ(shared::escape_form_filename("dir/a\"b\r\nc\\d"), "dir/a%22b%0D%0Ac\\d");
  // The charset value may be quoted, and the label is matched ignoring case, as the lower-case
  // utf-8 label shows.
  const std::string latin1 = "text/plain; charset=\"latin1\"";
  const std::string utf8 = "text/plain; charset=utf-8";
  // Under this label each input byte becomes one character, so two bytes give two characters.
  EXPECT_EQ(shared::decode_text("\xE9\x80", &latin1), "\xC3\xA9\xE2\x82\xAC");
  // One U+FFFD per maximal invalid subpart: E9 80 is the start of a
  // three-byte sequence cut short, so one; two stray continuation bytes are
  // two.
  EXPECT_EQ(shared::decode_text("\xE9\x80", &utf8), "\xEF\xBF\xBD");
  EXPECT_EQ(shared::decode_text("\xE9\x80x\x80\x80", &utf8), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
  // A truncated sequence is one replacement; valid text is kept as it is.
  EXPECT_EQ(shared::decode_text("a\xE2\x82 b\xF0\x9F\x98\x80", nullptr), "a\xEF\xBF\xBD b\xF0\x9F\x98\x80");
  // Unlike the truncated sequence above, these three bytes form no valid prefix together, so each
  // one gets its own replacement.
  EXPECT_EQ(shared::decode_text("\xED\xA0\x80", nullptr), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  // Other charsets by the label; what does not decode is replaced, and a
  // label nobody knows (or one carrying converter flags) reads as UTF-8.
  struct Charset {
    std::string content_type;
    std::string body;
    std::string text;
  };
  const std::vector<Charset> charsets = {
      {"text/plain; charset=UTF-16", std::string("A\0\xE9\0", 4), "A\xC3\xA9"},
      {"text/plain; charset=utf-16", std::string("A\0B", 3), "A\xEF\xBF\xBD"},
      {"text/plain; charset=utf-16be", std::string("\0A\x20\xAC", 4), "A\xE2\x82\xAC"},
      {"text/plain; charset=iso-8859-2", "\xB1x", "\xC4\x85x"},
      {"text/plain; charset=shift_jis", "\x82\xA0\xFF" "a", "\xE3\x81\x82\xEF\xBF\xBD" "a"},
      {"text/plain; charset=x-no-such-charset", "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
      {"text/plain; charset=\"utf-16//IGNORE\"", "ab\xFF", "ab\xEF\xBF\xBD"},
  };
  for (const Charset& c : charsets) {
    // The content type is passed by pointer; a null pointer means no header, as the UTF-8 cases
    // above use.
    EXPECT_EQ(shared::decode_text(c.body, &c.content_type), c.text) << c.content_type;
  }
}

}  // namespace
