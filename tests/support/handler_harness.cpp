/*
 * Starts one fake device per test program on first use, in a fresh /tmp directory with
 * certificates made for it, and builds the HandlerHarness that handler tests run against.
 * Device::get owns that single instance, so shared_device, shared_device_failure and
 * shared_device_ca read the same directory, device and failure text, and the device is stopped and
 * its directory removed at program exit. A harness fills the shared client data with the device's
 * hostname, the token and the CA path, and optionally an HTTP client and an event-stream channel.
 * replies() and events() drain what the handler sent into described text for tests to compare.
 */
#include "support/handler_harness.hpp"

#include <stdlib.h>

#include <ostream>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include <velto_types/debug.hpp>
#include <velto_types/json/value.hpp>

namespace velto_test {

namespace fs = std::filesystem;
namespace ch = velto_client::channel;
namespace err = velto_client::error;
using velto_client::api_requests::ApiRequest;
using velto_client::api_responses::ApiResponse;
using velto_client::events::Event;
using velto_types::json::Value;

namespace {

// The device process and its directory, for the life of the test program.
struct Device {
  // Holds the certs and device subdirectories; the destructor removes it whole.
  fs::path dir;
  // Null when the certificates could not be made or the device did not come up.
  std::unique_ptr<FakeDevice> device;
  // The make_certs text when that failed, otherwise whatever the device reports.
  std::string failure;

  Device() {
    // Requests to the device never go through a proxy the environment names.
    ::setenv("NO_PROXY", "localhost,127.0.0.1", 1);
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);
    // mkdtemp rewrites the trailing X's in place, so the pattern has to be a writable array rather
    // than a string literal.
    char pattern[] = "/tmp/velto-handler-test-XXXXXX";
    dir = ::mkdtemp(pattern);
    failure = make_certs(fake_device_scripts(), dir / "certs");
    if (!failure.empty()) return;
    device = std::make_unique<FakeDevice>(FakeDevice::Options{.certdir = dir / "certs", .workdir = dir / "device"});
    // Copied before the reset below, which destroys the device holding this text.
    failure = device->failure();
    if (!device->up()) device.reset();
  }
  // The device is stopped first so nothing still uses the directory when it goes; the error_code
  // overload keeps remove_all from throwing out of a destructor.
  ~Device() {
    device.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // A function-local static: built on the first call (C++ makes that initialisation thread-safe)
  // and destroyed at program exit.
  static Device& get() {
    static Device one;
    return one;
  }
};

// Decodes standard base64 by collecting six bits per alphabet character and emitting a byte
// whenever eight or more are held; any other character, '=' padding included, is skipped. Unsigned
// shifts drop the oldest high bits, and only the low bits are read. Example "TWE=": T=19 and W=22
// make 12 bits, emitting 1238>>4 = 77 ('M') and keeping 4; E=4 makes 10 bits, emitting 79236>>2 &
// 0xFF = 97 ('a'); the result is "Ma".
std::string unbase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Empty when the key is missing or its value is not a string.
std::string text_of(const Value& entry, std::string_view key) {
  const Value* v = entry.find(key);
  return v && v->kind() == Value::Kind::String ? v->as_string() : std::string();
}

// Headers are an array of [name, value] pairs; names match case-insensitively, the first match
// wins, and the result is empty when there are no headers or no match.
std::string header_of(const Value& entry, std::string_view name) {
  const Value* headers = entry.find("headers");
  if (!headers) return {};
  for (const Value& pair : headers->as_array()) {
    const std::string& key = pair.as_array().at(0).as_string();
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return pair.as_array().at(1).as_string();
    }
  }
  return {};
}

std::string error_text(const err::VeltoClientError& e) {
  switch (e.kind()) {
    case err::VeltoClientError::Kind::Client: return std::get<err::Client>(e.value).message;
    case err::VeltoClientError::Kind::Http: return std::get<err::Http>(e.value).message;
    case err::VeltoClientError::Kind::Server: return std::get<err::Server>(e.value).message;
    default: return velto_types::to_debug(e);
  }
}

}  // namespace

FakeDevice* shared_device() { return Device::get().device.get(); }
const std::string& shared_device_failure() { return Device::get().failure; }
// The path is formed even when the certificates were never made.
fs::path shared_device_ca() { return Device::get().dir / "certs" / "ca.crt"; }

// Null when the CA file does not parse as PEM or the client cannot be built.
std::shared_ptr<velto_client::http_client::HttpClient> device_http_client(
    std::shared_ptr<const velto_client::shared::ExitFlag> exit_flag) {
  auto ca = velto_client::http_client::Certificate::from_pem(read_file(shared_device_ca()));
  if (!ca) return nullptr;
  auto client =
      velto_client::http_client::HttpClient::build({"test-token", std::move(ca).value(), std::move(exit_flag)});
  return client ? std::move(client).value() : nullptr;
}

// The '?' and query appear only for a non-empty query; {:?} prints body and content type quoted
// and escaped, e.g. GET /a?x=1 body="" content-type="".
std::ostream& operator<<(std::ostream& out, const Exchange& e) {
  return out << fmt::format("{} {}{}{} body={:?} content-type={:?}", e.method, e.path, e.query.empty() ? "" : "?",
                            e.query, e.body, e.content_type);
}

std::string describe(const ApiResponse& reply) {
  if (const auto* failure = std::get_if<velto_client::api_responses::ErrorResponse>(&reply.value)) {
    return fmt::format("ErrorResponse({}: {})", failure->error.variant_name(), error_text(failure->error));
  }
  return velto_types::to_debug(reply);
}

std::string describe(const Event& event) { return velto_types::to_debug(event); }

HandlerHarness::HandlerHarness() : HandlerHarness(Options{}) {}

HandlerHarness::HandlerHarness(Options options)
    : HandlerHarness(options, ch::unbounded<ApiRequest>(), ch::unbounded<ApiResponse>(), ch::unbounded<Event>()) {}

// The test keeps the request sender and the response and event receivers (optional so they can be
// dropped); the handler-side ends go to context().
HandlerHarness::HandlerHarness(Options options, Pair<ApiRequest> requests, Pair<ApiResponse> responses,
                               Pair<Event> events)
    : data(std::make_shared<velto_client::shared::Mutex<velto_client::shared::VeltoClientData>>()),
      requests_(std::move(requests.first)),
      request_receiver_(std::move(requests.second)),
      response_sender_(std::move(responses.first)),
      responses_(std::move(responses.second)),
      event_sender_(std::move(events.first)),
      events_(std::move(events.second)) {
  // The lock is held to the end of the constructor; without a running device the configuration
  // stays as default-constructed.
  auto locked = data->lock();
  if (FakeDevice* device = shared_device()) {
    locked->config = {device->hostname(), "test-token", shared_device_ca().string()};
    if (options.http_client) locked->http_client = device_http_client();
  }
  if (options.event_stream) {
    // The test keeps the sender in stream_ and the client data gets the receiver; end_stream drops
    // the sender to close the channel.
    auto [tx, rx] = ch::unbounded<velto_client::websocket_message::Message>();
    stream_.emplace(std::move(tx));
    locked->ws_receiver.emplace(std::move(rx));
  }
}

// Needs ready(): the device pointer is dereferenced unchecked.
void HandlerHarness::load(const std::string& scenario) const { shared_device()->load(scenario); }

std::vector<Exchange> HandlerHarness::exchanges() const {
  std::vector<Exchange> out;
  // Only entries of kind "http" count, in record order; the body is recorded as base64 and decoded
  // here.
  for (const Value& entry : shared_device()->record_entries()) {
    if (text_of(entry, "kind") != "http") continue;
    out.push_back({text_of(entry, "method"), text_of(entry, "path"), text_of(entry, "query"),
                   unbase64(text_of(entry, "body")), header_of(entry, "Content-Type")});
  }
  return out;
}

velto_client::handler_context::HandlerContext HandlerHarness::context() const {
  return {request_receiver_, response_sender_, event_sender_, data};
}

// Needs a sender in requests_, so close_requests must not have been called; a failed send fails
// the test without stopping it.
void HandlerHarness::queue_request(ApiRequest request) const { EXPECT_TRUE(requests_->send(std::move(request))); }

// Drains the receiver, so a second call counts only requests queued since the first.
std::size_t HandlerHarness::queued_requests() const {
  std::size_t count = 0;
  while (request_receiver_.try_recv()) ++count;
  return count;
}

void HandlerHarness::stream_text(std::string text) const {
  stream(velto_client::websocket_message::Text{std::move(text)});
}

void HandlerHarness::stream(velto_client::websocket_message::Message message) const {
  // Needs event_stream in the options and no end_stream before.
  EXPECT_TRUE(stream_->send(std::move(message)));
}

std::vector<std::string> HandlerHarness::replies() const {
  std::vector<std::string> out;
  while (auto reply = responses_->try_recv()) out.push_back(describe(*reply));
  return out;
}

std::vector<std::string> HandlerHarness::events() const {
  std::vector<std::string> out;
  while (auto event = events_->try_recv()) out.push_back(describe(*event));
  return out;
}

std::string failure_message(const velto_client::handler_context::HandlerResult& result) {
  if (result) return "";
  const auto& e = result.error();
  if (e.kind() == err::VeltoClientError::Kind::Client) return std::get<err::Client>(e.value).message;
  return std::string(e.variant_name());
}

}  // namespace velto_test
