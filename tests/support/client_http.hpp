/*
 * A single lazily built Device owns a temporary directory, the certificates generated into it and
 * one FakeDevice process, and every test in the program shares them. The Device constructor sets
 * the proxy bypass, makes the certificates and starts the device, and it keeps the first error in
 * failure_. SetUp then fails each test while the device is down. A test loads a scenario built
 * from route, scenario and error_body strings, drives the client through a ClientData aimed at the
 * device's hostname, and reads what the device received through text, header_values and body_of.
 * load clears the record, so the record must be read after the requests of the current scenario.
 */
#pragma once
// The HTTPS tests' fixture: one fake device per test program with a CA made
// for the run, a client state whose HTTP client trusts that CA, scenarios of
// routes, and readers of what the device recorded.

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/error.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/log.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/text.hpp>

#include "shared/http_requests.hpp"
#include "support/fake_device.hpp"
#include "support/log_capture.hpp"

namespace velto_test::client_http {

namespace fs = std::filesystem;
namespace http = velto_client::http_client;
namespace shared = velto_client::shared;
namespace replies = velto_types::http_responses;
namespace queries = velto_types::http_queries;
namespace requests = velto_types::http_requests;
using velto_client::error::VeltoClientError;
using velto_types::json::Value;
using namespace std::chrono_literals;
using velto_test::LogCapture;
using velto_test::read_file;

inline constexpr std::string_view request_uuid = "6f1c2e3a-1111-4222-8333-444455556666";

// --- small helpers ------------------------------------------------------------

inline void write_file(const fs::path& path, std::string_view data) {
  // trunc drops any earlier content of the file, so the file ends up holding exactly `data`.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string base64(std::string_view data) { return velto_types::text::encode_base64(data); }

// value() is called on the decode result, so invalid base64 does not quietly turn into an empty
// body.
inline std::string unbase64(std::string_view text) { return velto_types::text::decode_base64(text).value(); }

// A JSON string literal.
inline std::string json_string(std::string_view text) { return velto_types::json::to_string(std::string(text)); }

// The same seed always gives the same bytes, so a failure can be reproduced; each generator output
// is masked down to its low byte.
inline std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(generator() & 0xFF);
  return data;
}

inline std::string message_of(const VeltoClientError& error) {
  // Every alternative of the error variant is expected to carry a `message` member.
  return std::visit([](const auto& record) { return std::string(record.message); }, error.value);
}

inline std::string error_kind(const replies::ErrorResponse& response) {
  return std::string(response.error.variant_name());
}

inline std::uint32_t error_status(const replies::ErrorResponse& response) {
  return std::visit([](const auto& record) { return record.status_code; }, response.error.value);
}

// An RFC 1123 cookie date, `offset` away from now.
inline std::string cookie_date(std::chrono::seconds offset) {
  // Flooring drops the sub-second part before formatting; for example, an offset of -3600s gives a
  // date one hour in the past.
  const auto when = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset);
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  // gmtime_r gives UTC fields, which match the literal "GMT" in the format.
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// --- the fake device ----------------------------------------------------------

// Test material and one device process, shared by the tests of one process.
class Device {
 public:
  // The function-local static is built on the first call and destroyed at program exit, and that
  // destruction runs ~Device.
  static Device& get() {
    static Device device;
    return device;
  }

  const fs::path& dir() const { return dir_; }
  fs::path cert(const std::string& name) const { return dir_ / "certs" / name; }
  // Port 0 is used when certificate generation failed before main_ was created.
  std::string hostname() const { return main_ ? main_->hostname() : "localhost:0"; }
  bool running() const { return main_ && main_->up(); }
  const std::string& failure() const { return failure_; }

  // Replaces the scenario (and clears the record).
  void load(const std::string& scenario) { main_->load(scenario); }

  // The requests received since the scenario was loaded.
  std::vector<Value> record() { return main_->record_entries(); }

  // A second device process answering with another certificate; stopped
  // when the returned guard goes.
  std::shared_ptr<void> start_other(const std::string& server_cert, std::uint16_t& port) {
    // The certificate directory is shared with the main device, while each certificate name gets
    // its own work directory.
    auto other = std::make_shared<velto_test::FakeDevice>(velto_test::FakeDevice::Options{
        .certdir = dir_ / "certs", .workdir = dir_ / ("other-" + server_cert), .server_cert = server_cert});
    port = other->port();
    // The shared_ptr<void> keeps FakeDevice's own destructor, so dropping the guard stops the
    // process.
    if (!other->up()) failure_ = other->failure();
    return other;
  }

 private:
  // The variables are set before any client exists, so every HTTP client built later sees them.
  Device() {
    // Requests to the device never go through a proxy the environment names.
    ::setenv("NO_PROXY", "localhost,127.0.0.1", 1);
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);
    char pattern[] = "/tmp/velto-http-test-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    failure_ = velto_test::make_certs(velto_test::fake_device_scripts(), dir_ / "certs");
    // Returning here leaves main_ null, so running() is false and SetUp reports failure_.
    if (!failure_.empty()) return;
    main_ = std::make_unique<velto_test::FakeDevice>(
        velto_test::FakeDevice::Options{.certdir = dir_ / "certs", .workdir = dir_ / "main"});
    failure_ = main_->failure();
  }

  // The process is stopped first, so it no longer writes into the directory while the directory is
  // removed.
  ~Device() {
    main_.reset();
    // The error_code overload keeps remove_all from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::unique_ptr<velto_test::FakeDevice> main_;
  std::string failure_;
};

// --- record access -----------------------------------------------------------------

inline std::string text(const Value& entry, std::string_view key) {
  // A missing key or a value that is not a string gives an empty string.
  const Value* v = entry.find(key);
  return v && v->kind() == Value::Kind::String ? v->as_string() : std::string();
}

// headers is an array of [name, value] pairs. Names match without regard to ASCII case, and a
// repeated header yields every value in record order.
inline std::vector<std::string> header_values(const Value& entry, std::string_view name) {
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

inline std::string body_of(const Value& entry) { return unbase64(text(entry, "body")); }

// --- the fixture -------------------------------------------------------------------

inline std::string route(std::string_view method, std::string_view path, int status, std::string_view rest = "") {
  // The doubled braces are literal braces for fmt, and values are inserted raw without JSON
  // escaping. For example, route("GET", "/v1/x", 200) gives {"method": "GET", "path": "/v1/x",
  // "status": 200}, and a non-empty `rest` is added after a comma.
  return fmt::format(R"({{"method": "{}", "path": "{}", "status": {}{}{}}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}

inline std::string scenario(const std::vector<std::string>& routes) {
  std::string list;
  // Routes are joined with ", ", so an empty list gives {"routes": []}.
  for (const std::string& r : routes) list += (list.empty() ? "" : ", ") + r;
  return fmt::format(R"({{"routes": [{}]}})", list);
}

// The result is a `"json": {...}` fragment meant as the `rest` of route; for example, (404, "r",
// "m") gives "json": {"error": {"statusCode": 404, "reason": "r", "message": "m"}}.
inline std::string error_body(int status, std::string_view reason, std::string_view message) {
  return fmt::format(R"("json": {{"error": {{"statusCode": {}, "reason": "{}", "message": "{}"}}}})", status, reason,
                     message);
}

class ClientHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    Device& device = Device::get();
    // GTEST_FAIL returns from SetUp, and a fatal failure in SetUp skips the test body.
    if (!device.running()) GTEST_FAIL() << device.failure();
  }

  Device& device() { return Device::get(); }

  http::Certificate test_ca() {
    auto cert = http::Certificate::from_pem(read_file(device().cert("ca.crt")));
    EXPECT_TRUE(cert.has_value());
    return *cert;
  }

  // Shared client state whose HTTP client trusts the test CA.
  shared::ClientData client_data(std::optional<std::string> token = "test-token", bool with_client = true) {
    // The Config points at the device and the CA file, and the HTTP client starts out null.
    auto data = std::make_shared<shared::Mutex<shared::VeltoClientData>>(shared::VeltoClientData{
        shared::Config{device().hostname(), token, device().cert("ca.crt").string()}, nullptr, std::nullopt});
    // Passing false leaves the client null, for tests of state that has no HTTP client yet.
    if (with_client) {
      auto client = http::HttpClient::build({token, test_ca()});
      EXPECT_TRUE(client.has_value());
      // The mutex is held only for this assignment.
      if (client) data->lock()->http_client = *client;
    }
    return data;
  }

  // Files made here are removed together with the device directory at exit.
  fs::path temp(const std::string& name) { return device().dir() / name; }

  // A pause: POST with the empty body, answered by a request UUID.
  shared::HttpResult<replies::RequestResponse> pause(const shared::ClientData& data) {
    return shared::send_recv_http_request<replies::RequestResponse>(data, http::Method::Post, "v1/system/pause",
                                                                    std::optional<requests::Empty>(requests::Empty{}),
                                                                    queries::Empty{});
  }
};

}  // namespace velto_test::client_http
