// The WebSocket thread against the fake device over real WSS on 127.0.0.1,
// with a CA made for the run; and the debug texts of its messages.

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket.hpp>
#include <velto_client/ws_endpoint.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/text.hpp>

#include "shared/event_waits.hpp"
#include "support/fake_device.hpp"
#include "support/log_capture.hpp"
#include "tls_trust.hpp"

namespace websocket_test {

namespace {

namespace ws = velto_client::websocket;
namespace sh = velto_client::shared;
namespace ch = velto_client::channel;
namespace err = velto_client::error;
namespace json = velto_types::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using velto_test::FakeDevice;
using velto_test::LogCapture;
using velto_test::read_file;

// ---------------------------------------------------------------------------
// The fake device's record

std::string text_of(const json::Value& entry, std::string_view key) {
  // Gives "" both for a missing key and for a value that is not a string, so callers can compare
  // without checking presence. A key holding "" looks the same as a missing one.
  const json::Value* v = entry.find(key);
  return v != nullptr && v->kind() == json::Value::Kind::String ? v->as_string() : std::string();
}

// The predicate for record_when: an entry whose event field is "ended".
bool is_ended(const json::Value& entry) { return text_of(entry, "event") == "ended"; }

// Returns pointers into record, so record must outlive them. A record that is not an array gives
// no entries.
std::vector<const json::Value*> entries_of(const json::Value& record, std::string_view kind) {
  std::vector<const json::Value*> found;
  if (record.kind() != json::Value::Kind::Array) return found;
  for (const auto& entry : record.as_array()) {
    if (text_of(entry, "kind") == kind) found.push_back(&entry);
  }
  return found;
}
// The entries point into the record: a temporary one would leave them dangling.
std::vector<const json::Value*> entries_of(json::Value&& record, std::string_view kind) = delete;

// A temporary record binds to the const reference here and lives to the end of the full
// expression. The pointers are counted before it goes, so this overload takes temporaries.
std::size_t count_of(const json::Value& record, std::string_view kind) { return entries_of(record, kind).size(); }

// ---------------------------------------------------------------------------
// Running the thread

struct Stream {
  ws::Started started;
  ch::Receiver<velto_client::websocket_message::Message> receiver;
  // Shared with the thread; setting it asks the thread to end.
  std::shared_ptr<sh::ExitFlag> exit_flag;
  // The same shared data the thread was started with. Tests that wait on events read the WebSocket
  // receiver and config through it.
  sh::ClientData client_data;
};

// The config is filled before start, so the thread finds the host name, token and root CA there.
// The token is also passed to start directly.
Stream start_stream(const std::string& hostname, std::optional<std::string> root_ca, std::string token = "tok-123") {
  auto data = std::make_shared<sh::Mutex<sh::VeltoClientData>>();
  // lock() returns a guard that lives only to the end of this statement, so the mutex is free
  // again before start runs.
  data->lock()->config = sh::Config{hostname, token, std::move(root_ca)};
  auto flag = std::make_shared<sh::ExitFlag>();
  ws::Started started = ws::start(std::move(token), data, flag);
  // The receiving end is there as soon as start() returns.
  std::optional<ch::Receiver<velto_client::websocket_message::Message>> receiver = data->lock()->ws_receiver;
  EXPECT_TRUE(receiver.has_value());
  return Stream{std::move(started),
                receiver ? *receiver : ch::unbounded<velto_client::websocket_message::Message>().second, flag, data};
}

struct Drained {
  std::vector<std::string> messages;  // debug texts, in arrival order
  bool closed = false;                // the channel reported disconnected
};

// Takes messages until the channel closes or `bound` passes.
Drained drain(const ch::Receiver<velto_client::websocket_message::Message>& receiver,
              std::chrono::milliseconds bound = 10s, std::size_t stop_after = SIZE_MAX) {
  // The deadline is fixed once, so bound limits the whole drain, not each message. The default
  // stop_after means no count limit.
  Drained out;
  const auto until = Clock::now() + bound;
  while (out.messages.size() < stop_after) {
    auto got = receiver.recv_deadline(until);
    if (got) {
      out.messages.push_back(ws::debug_text(*got));
      continue;
    }
    // On a timeout closed stays false. Only a disconnected channel, meaning the thread dropped its
    // sender, counts as closed.
    out.closed = got.error() == ch::RecvTimeoutError::Disconnected;
    break;
  }
  return out;
}

// join's own error means the thread ended fatally. That is reported as a test failure and returned
// as Ok, so callers' checks on the result can go on.
velto_client::worker::WorkerResult join(ws::Started& started) {
  auto joined = started.thread.join();
  if (!joined) {
    ADD_FAILURE() << "the thread ended fatally: " << joined.error().message.value_or("");
    return velto_types::Ok{};
  }
  return std::move(joined).value();
}

// Client and Http errors carry a message. For any other kind the variant name in angle brackets
// shows which kind arrived.
std::string client_message(const err::VeltoClientError& e) {
  if (e.kind() == err::VeltoClientError::Kind::Client) return std::get<err::Client>(e.value).message;
  if (e.kind() == err::VeltoClientError::Kind::Http) return std::get<err::Http>(e.value).message;
  return "<" + std::string(e.variant_name()) + ">";
}

// All tests of the suite share one fake device and one certificate directory. Both are made once
// in SetUpTestSuite and removed in TearDownTestSuite.
class ClientWebsocket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/velto-ws-test-XXXXXX";
    dir_ = new fs::path(mkdtemp(pattern));
    const std::string certs_failure = velto_test::make_certs(velto_test::fake_device_scripts(), certs());
    // An ASSERT here only leaves SetUpTestSuite early. SetUp then skips each test because device_
    // is null or not up.
    ASSERT_TRUE(certs_failure.empty()) << certs_failure;
    device_ = new FakeDevice({.certdir = certs(), .workdir = *dir_ / "device"});
    ASSERT_TRUE(device_->up()) << device_->failure();
  }
  static void TearDownTestSuite() {
    // The device is deleted before its working directory is removed from under it.
    delete device_;
    device_ = nullptr;
    std::error_code ignored;
    // The error_code overload keeps a removal failure from throwing during teardown.
    if (dir_ != nullptr) fs::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (device_ == nullptr || !device_->up()) GTEST_SKIP() << "the fake device did not start";
  }

  static fs::path certs() { return *dir_ / "certs"; }
  static std::string ca() { return (certs() / "ca.crt").string(); }
  static FakeDevice& device() { return *device_; }

  // A file in the suite's directory made of the given pieces.
  static std::string file_of(const std::string& name, const std::vector<std::string>& pieces) {
    // ofstream truncates, so each call with the same name leaves only the pieces given. Cases that
    // reuse "roots.pem" see only their own content.
    const fs::path path = *dir_ / name;
    std::ofstream out(path, std::ios::binary);
    // The pieces are written as they are, with nothing added between them.
    for (const auto& piece : pieces) out << piece;
    return path.string();
  }

  static fs::path* dir_;
  static FakeDevice* device_;
};

fs::path* ClientWebsocket::dir_ = nullptr;
FakeDevice* ClientWebsocket::device_ = nullptr;

// ---------------------------------------------------------------------------
// Against the fake device

TEST_F(ClientWebsocket, ForwardsEveryKindInOrderAndEndsWithTheStream) {
  // The device plays these actions in order after the upgrade. The json action goes out as a text
  // frame, and the binary one as the bytes that Binary([0, 1, 255]) shows.
  device().load(R"({"ws": {"actions": [
      {"text": "{\"eventType\": \"first\"}"},
      {"json": {"eventType": "second", "n": 2}},
      {"binary_base64": "AAH/"},
      {"ping": "p1"},
      {"text": "last"},
      {"close": {"code": 1000, "reason": "bye"}}]}})");
  // Level 3 is the most verbose level, checked below for the token.
  LogCapture log(3);
  Stream stream = start_stream(device().hostname(), ca());

  // The drain runs until the channel closes, which the device's close frame must bring about.
  const Drained got = drain(stream.receiver);
  EXPECT_TRUE(got.closed) << "the channel must close when the device closes the stream";
  // The ping and close frames are forwarded in place as messages too; arrival order is kept across
  // all kinds.
  EXPECT_EQ(got.messages, (std::vector<std::string>{
                              R"(Text("{\"eventType\": \"first\"}"))",
                              R"(Text("{\"eventType\": \"second\", \"n\": 2}"))",
                              "Binary([0, 1, 255])",
                              "Ping([112, 49])",
                              R"(Text("last"))",
                              R"(Close(Some(CloseFrame { code: 1000, reason: "bye" })))",
                          }));
  EXPECT_TRUE(join(stream.started).has_value());
  // A completed stream leaves the shared handshake state at Completed after the thread has ended.
  EXPECT_EQ(stream.started.handshake->state(), ws::Handshake::State::Completed);

  // record_when waits for the ended entry, so the device's record already holds the client's pong
  // and close.
  const json::Value record = device().record_when(is_ended);
  // The ping was answered with its payload, and the close with a close.
  bool pong = false, close = false;
  for (const auto* m : entries_of(record, "ws_message")) {
    // The pong must carry the ping's payload, in the encoding the record uses for frame data.
    if (text_of(*m, "type") == "pong") pong = text_of(*m, "data") == "cDE=";
    if (text_of(*m, "type") == "close") close = true;
    EXPECT_NE(text_of(*m, "type"), "text") << "the client writes no message of its own";
  }
  EXPECT_TRUE(pong);
  EXPECT_TRUE(close);

  // Log lines at the most verbose level never hold the token.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  EXPECT_TRUE(log.contains("Websocket handshake has been successfully completed"));
  EXPECT_TRUE(log.contains(R"(Got websocket message, forwarding: Text("last"))"));
}

TEST_F(ClientWebsocket, OpeningHandshakeSendsExactlyTheExpectedHeaders) {
  device().load(R"({"ws": {"actions": [{"close": {"code": 1000}}]}})");
  Stream stream = start_stream(device().hostname(), ca(), "tok-123");
  drain(stream.receiver);
  ASSERT_TRUE(join(stream.started).has_value());

  // Named, because the entries taken from it are pointers into it.
  const json::Value record = device().record();  // the entries point into it
  const auto handshakes = entries_of(record, "ws");
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(text_of(*handshakes[0], "path"), "/ws");
  std::vector<std::string> names;
  std::vector<std::string> values;
  // Each header is a [name, value] pair, in the order the client sent them.
  for (const auto& header : handshakes[0]->find("headers")->as_array()) {
    names.push_back(header.as_array()[0].as_string());
    values.push_back(header.as_array()[1].as_string());
  }
  // Names and order are compared exactly, so an added, dropped or reordered header fails the test.
  ASSERT_EQ(names, (std::vector<std::string>{"Authorization", "Sec-WebSocket-Key", "Upgrade", "Connection",
                                             "Sec-WebSocket-Version", "Host"}));
  EXPECT_EQ(values[0], "Bearer tok-123");
  // A Sec-WebSocket-Key is 16 random bytes in base64, which is always 24 characters, so only its
  // length is checked.
  EXPECT_EQ(values[1].size(), 24u);
  EXPECT_EQ(values[2], "websocket");
  EXPECT_EQ(values[3], "Upgrade");
  EXPECT_EQ(values[4], "13");
  // hostname() includes the port, and Host must carry it as well.
  EXPECT_EQ(values[5], device().hostname()) << "the port of the host name goes into Host";
}

TEST_F(ClientWebsocket, EventPushedAfterARequestArrivesOnceTheHandshakeIsReported) {
  // The device holds the event until it has seen the POST. The event therefore arrives only if the
  // stream is up before the request goes out.
  device().load(R"({"routes": [{"method": "POST", "path": "/v1/system/pause", "status": 202,
                                      "json": {"requestUuid": "6f1c2a4e-5d3b-4a7c-9e8f-0a1b2c3d4e5f"}}],
                         "ws": {"actions": [
                           {"wait_request": {"method": "POST", "path": "/v1/system/pause", "timeout": 10}},
                           {"text": "completed"}]}})");
  Stream stream = start_stream(device().hostname(), ca());
  // Only once the stream is up may a request whose outcome comes as an event go out.
  ASSERT_EQ(stream.started.handshake->wait_for(10s), ws::Handshake::State::Completed);
  EXPECT_EQ(velto_test::https("POST", device().url("/v1/system/pause"), certs() / "ca.crt").status, 202);

  // Stops after one message, because the device keeps the stream open.
  const Drained got = drain(stream.receiver, 10s, 1);
  EXPECT_EQ(got.messages, std::vector<std::string>{R"(Text("completed"))"});
  // The device does not close, so the flag is what ends the thread.
  stream.exit_flag->set();
  EXPECT_TRUE(join(stream.started).has_value());
}

TEST_F(ClientWebsocket, CompletionWaitOverTheRealStream) {
  const std::string ours = "0a0a0a0a-0000-4000-8000-00000000000a";
  // Builds a json action sending commandCompleted for FixtureRunTestScript with the given
  // requestUuid and a success result.
  const auto completion = [](const std::string& uuid) {
    return R"({"json": {"eventType": "commandCompleted", "command": {"FixtureRunTestScript": {"requestUuid": ")" +
           uuid + R"(", "uuid": "0b0b0b0b-0000-4000-8000-00000000000b"}}, "result": {"success": "done"}}})";
  };
  struct Case {
    const char* name;
    std::string actions;
    std::optional<std::string> error;  // the wait's client error, if it fails
  };
  // Only the completion carrying ours satisfies the wait. Another request's completion followed by
  // a close, or a dropped connection after a text that is no event, ends the wait with a client
  // error.
  const std::vector<Case> cases = {
      {"own completion", completion(ours) + R"(, {"close": {"code": 1000}})", std::nullopt},
      {"the device closes the stream first",
       completion("0b0b0b0b-0000-4000-8000-00000000000b") + R"(, {"close": {"code": 1001, "reason": "away"}})",
       "The event stream closed before the command completed"},
      {"the connection drops first", R"({"text": "not an event"}, {"drop": true})",
       "The event stream closed before the command completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device().load(R"({"ws": {"actions": [)" + c.actions + "]}}");
    Stream stream = start_stream(device().hostname(), ca());
    auto [request_tx, request_rx] = ch::unbounded<velto_client::api_requests::ApiRequest>();
    auto [response_tx, response_rx] = ch::unbounded<velto_client::api_responses::ApiResponse>();
    const auto begun = Clock::now();
    // The wait reads the WebSocket receiver through client_data. It takes the request receiver and
    // response sender the way a handler does.
    auto result = sh::wait_on_command_complete_only(stream.client_data, request_rx, response_tx,
                                                    velto_types::Uuid::parse(ours).value());
    // A close or a drop must end the wait promptly, not leave it waiting out a long timer.
    EXPECT_LT(Clock::now() - begun, 10s);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(client_message(result.error()), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << client_message(result.error());
      // A successful completion is not answered on the channel; answered stays false.
      EXPECT_FALSE(result->answered);
    }
    // Nothing went to the response channel in any case: the wait answers only a device error, and
    // none was sent.
    EXPECT_FALSE(response_rx.try_recv().has_value()) << "the wait answers only a device error";
    stream.exit_flag->set();
    EXPECT_TRUE(join(stream.started).has_value());
  }
}

TEST_F(ClientWebsocket, DroppedConnectionEndsTheStream) {
  device().load(R"({"ws": {"actions": [{"text": "one"}, {"drop": true}]}})");
  Stream stream = start_stream(device().hostname(), ca());
  const Drained got = drain(stream.receiver);
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(got.messages, std::vector<std::string>{R"(Text("one"))"});
  EXPECT_TRUE(join(stream.started).has_value());
}

// A 401 on the upgrade is an Http error, logged as a warning. The channel closes without messages
// and there is no retry.
TEST_F(ClientWebsocket, RefusedHandshakeIsAnHttpErrorAndClosesTheChannel) {
  device().load(R"({"ws": {"refuse": {"status": 401, "json": {"error": "no"}}}})");
  LogCapture log(2);
  const auto began = Clock::now();
  Stream stream = start_stream(device().hostname(), ca());
  const Drained got = drain(stream.receiver);
  EXPECT_TRUE(got.closed);
  EXPECT_TRUE(got.messages.empty());

  auto result = join(stream.started);
  // Nothing left armed (the connect deadline, the stream's handshake timer)
  // may hold the thread once the device has said no.
  EXPECT_LT(Clock::now() - began, 6s);
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Http);
  const std::string message = client_message(result.error());
  // rfind with position 0 tests whether the message starts with the prefix.
  EXPECT_EQ(message.rfind("Websocket connect failed: ", 0), 0u) << message;
  EXPECT_NE(message.find("401"), std::string::npos) << message;
  // The level name is padded to five characters, which is why two spaces follow WARN.
  EXPECT_TRUE(log.contains("WARN  velto_client] " + message));
  EXPECT_EQ(stream.started.handshake->state(), ws::Handshake::State::Failed);
  EXPECT_EQ(count_of(device().record(), "ws"), 1u) << "no second attempt";
}

// No extension and no subprotocol is asked for, so an answer that names
// either fails the connection whatever the field holds, even nothing; the
// events the device sends after it are not taken.
TEST_F(ClientWebsocket, AnswerNamingAnExtensionOrSubprotocolFailsTheConnection) {
  // The pieces below are the exact debug form of the handshake error, so the whole message can be
  // compared.
  const std::string extension_message =
      "message: \"The WebSocket handshake Sec-WebSocket-Extensions field names an extension that was not requested\", ";
  const std::string protocol_message =
      "message: \"The WebSocket handshake Sec-WebSocket-Protocol field names a subprotocol that was not requested\", ";
  const struct {
    const char* name;
    std::string headers;  // of the 101 answer, as the fake device takes them
    std::string description;
  } cases[] = {
      {"empty extension list", R"([["Sec-WebSocket-Extensions", ""]])", extension_message + R"(extensions: "")"},
      {"empty subprotocol", R"([["Sec-WebSocket-Protocol", ""]])", protocol_message + R"(protocol: "")"},
      {"extension field repeated",
       R"([["Sec-WebSocket-Extensions", "permessage-deflate"], ["Sec-WebSocket-Extensions", "x-other"]])",
       extension_message + R"(extensions: "permessage-deflate, x-other")"},
      {"both fields", R"([["Sec-WebSocket-Protocol", "chat"], ["Sec-WebSocket-Extensions", "x-other"]])",
       extension_message + R"(extensions: "x-other")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device().load(fmt::format(R"({{"ws": {{"headers": {}, "actions": [{{"text": "event"}}], "hold": 1}}}})",
                              c.headers));
    LogCapture log(2);
    Stream stream = start_stream(device().hostname(), ca());
    const Drained got = drain(stream.receiver);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.messages.empty());
    auto result = join(stream.started);
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Http);
    const std::string message = client_message(result.error());
    // When both fields are present the extension field is the one reported, as the "both fields"
    // case expects.
    EXPECT_EQ(message, "Websocket connect failed: Error { stage: \"websocket handshake\", " + c.description + " }");
    EXPECT_TRUE(log.contains("WARN  velto_client] " + message));
    EXPECT_EQ(stream.started.handshake->state(), ws::Handshake::State::Failed);
    EXPECT_EQ(count_of(device().record(), "ws"), 1u) << "no second attempt";
  }
}

TEST_F(ClientWebsocket, TrustsTheRootCaFileBesideTheSystemRoots) {
  device().load(R"({"ws": {"actions": [{"close": {"code": 1000}}]}})");
  const std::string ca_pem = read_file(certs() / "ca.crt");
  const std::string other_pem = read_file(certs() / "other-ca.crt");
  const std::string key_pem = read_file(certs() / "server.key");
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool accepted;
  };
  // Junk text and a private key section beside the certificates do not stop the load. A file with
  // no PEM section loads no extra anchor and fails only at the TLS handshake, unlike the damaged
  // sections that fail before connecting.
  const std::vector<Case> cases = {
      {"the device's CA", {ca_pem}, true},
      {"two CAs, the device's second", {other_pem, ca_pem}, true},
      {"a key beside the CA", {"junk before\n", key_pem, ca_pem}, true},
      {"an unrelated CA", {other_pem}, false},
      {"no PEM section at all", {"nothing here\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites roots.pem with its own pieces.
    Stream stream = start_stream(device().hostname(), file_of("roots.pem", c.pieces));
    drain(stream.receiver);
    auto result = join(stream.started);
    EXPECT_EQ(result.has_value(), c.accepted);
    // The error kind and text are checked only when the connection really failed; a wrong
    // acceptance shows in the check above.
    if (!c.accepted && !result.has_value()) {
      EXPECT_EQ(result.error().kind(), err::VeltoClientError::Kind::Http);
      EXPECT_NE(client_message(result.error()).find("tls handshake"), std::string::npos)
          << client_message(result.error());
    }
  }
}

TEST_F(ClientWebsocket, IntermediateCaIsATrustAnchorToo) {
  // A second device on its own working directory, presenting the chain named "chained". Either the
  // root or the intermediate given alone must be enough to trust it.
  FakeDevice chained({.certdir = certs(), .workdir = *dir_ / "chained", .server_cert = "chained"});
  ASSERT_TRUE(chained.up());
  chained.load(R"({"ws": {"actions": [{"close": {"code": 1000}}]}})");
  for (const char* root : {"ca.crt", "intermediate.crt"}) {
    SCOPED_TRACE(root);
    Stream stream = start_stream(chained.hostname(), (certs() / root).string());
    EXPECT_TRUE(drain(stream.receiver).closed);
    auto result = join(stream.started);
    EXPECT_TRUE(result.has_value()) << client_message(result.error());
  }
}

TEST_F(ClientWebsocket, CloseFrameEndsTheStreamHoweverTheConnectionGoes) {
  // Cut right after the frame without a TLS close, or left open: the close
  // was the orderly end, so no read error is reported and nothing waits out
  // a long timer.
  for (const char* then : {"abort", "stay"}) {
    SCOPED_TRACE(then);
    device().load(fmt::format(
        R"({{"ws": {{"actions": [{{"text": "one"}}, {{"close": {{"code": 1000, "reason": "bye", "then": "{}"}}}}]}}}})",
        then));
    // The thread's read errors go to stderr. They are captured so the test can show that none was
    // written for an orderly close.
    testing::internal::CaptureStderr();
    const auto began = Clock::now();
    Stream stream = start_stream(device().hostname(), ca());
    const Drained got = drain(stream.receiver);
    auto result = join(stream.started);
    const auto took = Clock::now() - began;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.messages,
              (std::vector<std::string>{R"(Text("one"))", R"(Close(Some(CloseFrame { code: 1000, reason: "bye" })))"}));
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(errors.find("Error or timeout receiving message"), std::string::npos) << errors;
    // Ending well inside 6 s shows that the thread did not wait out a read timer after the close
    // frame.
    EXPECT_LT(took, 6s);
  }
}

// The certificate names another host and another address: reached by host
// name or by IP address, the device is refused before the upgrade.
TEST_F(ClientWebsocket, CertificateForAnotherHostIsRefused) {
  FakeDevice wrong_host({.certdir = certs(), .workdir = *dir_ / "wronghost", .server_cert = "wronghost"});
  ASSERT_TRUE(wrong_host.up());
  wrong_host.load(R"({"ws": {"actions": [{"close": {"code": 1000}}]}})");
  const std::string port = wrong_host.hostname().substr(wrong_host.hostname().rfind(':'));
  const struct {
    std::string hostname;
    std::string reason;
  } cases[] = {
      {"localhost" + port, "hostname mismatch"},
      {"127.0.0.1" + port, "IP address mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostname);
    const auto began = Clock::now();
    Stream stream = start_stream(c.hostname, ca());
    EXPECT_TRUE(drain(stream.receiver).closed);
    auto result = join(stream.started);
    EXPECT_LT(Clock::now() - began, 6s);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(client_message(result.error()).find(c.reason), std::string::npos) << client_message(result.error());
  }
  // No upgrade entry at all: the certificate was refused before the device saw the request.
  EXPECT_EQ(count_of(wrong_host.record(), "ws"), 0u);
}

TEST_F(ClientWebsocket, SettingsThatCannotWorkFailBeforeConnecting) {
  device().load(R"({"ws": {"actions": [{"close": {"code": 1000}}]}})");
  struct Case {
    const char* name;
    std::string hostname;
    std::string root_ca;
    std::string token;
    std::string message_start;
  };
  const std::string host = device().hostname();
  // Control characters in the token, a space in the host name, a missing CA file and broken PEM
  // sections are all caught before any connection is made.
  const std::vector<Case> cases = {
      {"token with a line feed", host, ca(), "tok\nen", "Failed to build request: "},
      {"token with DEL", host, ca(), "tok\x7f", "Failed to build request: "},
      {"host name with a space", "local host", ca(), "tok", "Invalid websocket URL: invalid domain character"},
      {"missing root CA file", host, (*dir_ / "no-such.pem").string(), "tok", "I/O error: "},
      {"damaged PEM section", host,
       file_of("damaged.pem", {"-----BEGIN CERTIFICATE-----\n@@not base64@@\n-----END CERTIFICATE-----\n"}), "tok",
       "Failed to read root CA file: "},
      {"PEM section without its end", host, file_of("open.pem", {"-----BEGIN CERTIFICATE-----\nAAAA\n"}), "tok",
       "Failed to read root CA file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream = start_stream(c.hostname, c.root_ca, c.token);
    EXPECT_TRUE(drain(stream.receiver, 5s).closed);
    auto result = join(stream.started);
    ASSERT_FALSE(result.has_value());
    // A Client error, unlike the Http kind that connection and handshake failures give.
    EXPECT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    EXPECT_EQ(client_message(result.error()).rfind(c.message_start, 0), 0u) << client_message(result.error());
    EXPECT_EQ(stream.started.handshake->state(), ws::Handshake::State::Failed);
  }
  // Counted once after all cases, so a single connection from any of them fails the test.
  EXPECT_EQ(count_of(device().record(), "ws"), 0u) << "nothing may reach the device";
}

// ---------------------------------------------------------------------------
// The names the two channels give TLS: the server name (SNI) they send and
// the name they check the device's certificate against

// What a TLS server with the certificate "lab" (device.lab.example,
// dev.localhost, 127.0.0.1, ::1, and the partial wildcard f*.lab.example)
// saw of one client.
struct Seen {
  bool handshake = false;                 // the client completed the handshake
  std::optional<std::string> server_name;  // the SNI it sent
  std::string host;                       // the Host header of its request, when one was read
};

// Serves one TLS connection on `fd`, which it closes; with `http`, reads one
// request head and answers it with 204. Writes nothing once the client may
// have gone.
Seen serve_lab(SSL_CTX* context, int fd, bool http) {
  // SIGPIPE is blocked for this serving thread. A write to a client that has gone then fails with
  // an error instead of ending the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // Receive and send time out after 30 s, so a client that stalls cannot hold the server forever.
  const timeval bound{30, 0};  // a client that stops ends the wait
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  Seen seen;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  seen.handshake = SSL_accept(ssl) == 1;
  // The SNI is read even when the handshake failed, so refused cases still show what name was
  // sent.
  if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) seen.server_name = name;
  if (seen.handshake && http) {
    std::string head;
    char buffer[1024];
    // Reads until the blank line that ends the request head, or until a read fails or the peer
    // closes.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    if (const auto at = head.find("\r\nHost: "); at != std::string::npos) {
      // The offset 8 skips "\r\nHost: ", so "...\r\nHost: a:1\r\n" gives "a:1". The match is
      // case-sensitive.
      seen.host = head.substr(at + 8, head.find("\r\n", at + 8) - (at + 8));
    }
    // Connection: close tells the client not to reuse the connection, which the server closes
    // right after.
    constexpr std::string_view reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
  }
  SSL_free(ssl);
  close(fd);
  return seen;
}

struct Outcome {
  bool accepted = false;  // the client took the certificate
  std::string refusal;    // why it did not
  Seen seen;
};

// The event stream's TLS client, with the names the stream sets from
// `hostname`, in one handshake with the lab server over a socket pair.
Outcome event_stream_handshake(SSL_CTX* server, const std::string& hostname, const std::string& ca) {
  Outcome out;
  const auto endpoint = velto_client::ws_endpoint::parse_endpoint(hostname);
  if (!endpoint) {
    ADD_FAILURE() << endpoint.error();
    return out;
  }
  int fds[2];
  // A socket pair is used instead of TCP, so no name resolution takes part. The names the server
  // sees come only from set_peer_names.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    ADD_FAILURE() << "no socket pair";
    return out;
  }
  // The server runs on its own thread because a TLS handshake needs both ends working at once.
  auto served = std::async(std::launch::async, serve_lab, server, fds[1], false);
  const timeval bound{30, 0};
  setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  EXPECT_TRUE(velto_client::tls_trust::load_trust_anchors(SSL_CTX_get_cert_store(context), ca).has_value());
  // With a null callback a failed verification makes SSL_connect fail, and the reason stays in the
  // verify result.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(context);
  // These are the names the event stream sets from the parsed host: the SNI and the name checked
  // against the certificate.
  EXPECT_TRUE(velto_client::ws_endpoint::set_peer_names(ssl, *endpoint));
  SSL_set_fd(ssl, fds[0]);
  out.accepted = SSL_connect(ssl) == 1;
  // The verify result's text, for example "hostname mismatch", which the refused cases compare.
  if (!out.accepted) out.refusal = X509_verify_cert_error_string(SSL_get_verify_result(ssl));
  // The server ends once it has read all there is; only then does this end go.
  shutdown(fds[0], SHUT_WR);
  // Blocks until the server has finished, so its view of the handshake is complete before the
  // socket closes.
  out.seen = served.get();
  SSL_free(ssl);
  SSL_CTX_free(context);
  close(fds[0]);
  return out;
}

// Returning the full size tells libcurl every byte was taken. A smaller count would end the
// transfer with a write error.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl driven as the HTTPS side drives it (peer and host name verified),
// one GET to the lab server behind `listener`. A name reaches it through a
// resolve entry for exactly that name, so libcurl asks for no other; an
// IPv6 address, which no resolve entry can name, through a connect-to entry.
Outcome https_request(SSL_CTX* server, const velto_test::LoopbackListener& listener, const std::string& hostname,
                      const std::string& ca) {
  Outcome out;
  auto served = std::async(std::launch::async, [&] {
    pollfd incoming{listener.fd(), POLLIN, 0};
    // Waits up to 30 s for the connection; a client that never comes gives an empty Seen.
    if (poll(&incoming, 1, 30'000) != 1) return Seen{};
    const int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? Seen{} : serve_lab(server, fd, true);
  });
  const bool bracketed = hostname.starts_with('[');
  const std::string entry = bracketed ? fmt::format("{}:127.0.0.1:{}", hostname, listener.port())
                                      : fmt::format("{}:127.0.0.1", hostname);
  curl_slist* entries = curl_slist_append(nullptr, entry.c_str());
  CURL* curl = curl_easy_init();
  const std::string url = "https://" + hostname + "/v1/system/info";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, bracketed ? CURLOPT_CONNECT_TO : CURLOPT_RESOLVE, entries);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Stops libcurl from using signals, which is needed when it runs on a process with other
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // With 2, libcurl checks that the certificate names the host in the URL.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  const CURLcode result = curl_easy_perform(curl);
  out.accepted = result == CURLE_OK;
  // Mapped to a fixed text, so refused cases compare one string whatever libcurl's wording is.
  if (result == CURLE_PEER_FAILED_VERIFICATION) {
    out.refusal = "peer failed verification";
  } else if (!out.accepted) {
    out.refusal = curl_easy_strerror(result);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(entries);
  // The server thread is joined only after libcurl has closed its connection, so the server's
  // reads have ended.
  out.seen = served.get();
  return out;
}

TEST_F(ClientWebsocket, BothChannelsSendOneServerNameAndTakeTheSameCertificates) {
  // The unique_ptr frees the server context on every path out of the test, including a failed
  // ASSERT.
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> server(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  ASSERT_EQ(SSL_CTX_use_certificate_chain_file(server.get(), (certs() / "lab.crt").c_str()), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(server.get(), (certs() / "lab.key").c_str(), SSL_FILETYPE_PEM), 1);
  struct Case {
    std::string host;
    std::optional<std::string> server_name;  // none for an address
    std::string certificate_name;            // the event stream's; libcurl's shows in what it accepts
    bool accepted;
  };
  // A final dot is dropped and case is lowered in the names sent and checked. An address sends no
  // SNI, and the brackets of ::1 are removed. An address written with a final dot counts as a
  // name.
  const Case cases[] = {
      {"device.lab.example", "device.lab.example", "device.lab.example", true},
      {"device.lab.example.", "device.lab.example", "device.lab.example", true},
      {"DEVICE.lab.example", "device.lab.example", "device.lab.example", true},
      {"127.0.0.1", std::nullopt, "127.0.0.1", true},
      {"[::1]", std::nullopt, "::1", true},
      {"dev.localhost", "dev.localhost", "dev.localhost", true},
      {"other.lab.example", "other.lab.example", "other.lab.example", false},
      // A wildcard is a whole label or nothing: f*.lab.example names no host.
      {"fo.lab.example", "fo.lab.example", "fo.lab.example", false},
      // A name, not an address, for both: checked against the certificate's names.
      {"127.0.0.1.", "127.0.0.1", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    velto_test::LoopbackListener listener;
    ASSERT_TRUE(listener.up());
    // A fresh listener per case, with its port added to the host.
    const std::string hostname = c.host + ":" + std::to_string(listener.port());
    const auto endpoint = velto_client::ws_endpoint::parse_endpoint(hostname);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->certificate_name(), c.certificate_name);

    const Outcome https = https_request(server.get(), listener, hostname, ca());
    const Outcome stream = event_stream_handshake(server.get(), hostname, ca());
    EXPECT_EQ(https.seen.server_name, c.server_name) << "libcurl";
    EXPECT_EQ(stream.seen.server_name, c.server_name) << "event stream";
    EXPECT_EQ(https.accepted, c.accepted) << https.refusal;
    EXPECT_EQ(stream.accepted, c.accepted) << stream.refusal;
    // The server completes its handshake only when the client took the certificate.
    EXPECT_EQ(stream.seen.handshake, c.accepted);
    if (c.accepted) {
      // The Host header keeps what the name was written with, its final dot
      // too, on both channels (the stream's in lower case).
      EXPECT_TRUE(velto_types::text::equal_ignoring_ascii_case(https.seen.host, endpoint->host_header()))
          << https.seen.host << " / " << endpoint->host_header();
    } else {
      EXPECT_EQ(https.refusal, "peer failed verification");
      EXPECT_EQ(stream.refusal, "hostname mismatch");
    }
  }
}

// ---------------------------------------------------------------------------
// The exit flag

// Sets the flag and gives how long the thread took to end after it.
std::chrono::milliseconds exit_latency(Stream& stream, velto_client::worker::WorkerResult* result = nullptr) {
  // Measured from the moment the flag is set until the thread has joined.
  const auto set_at = Clock::now();
  stream.exit_flag->set();
  auto joined = stream.started.thread.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - set_at);
  EXPECT_TRUE(joined.has_value()) << "fatal end";
  // The result is copied out only when the caller asked for it and the thread did not end fatally.
  if (result != nullptr && joined) *result = std::move(joined).value();
  return took;
}

TEST_F(ClientWebsocket, ExitFlagEndsASilentStreamAtOnce) {
  // One text, then the device keeps the connection open without sending anything.
  device().load(R"({"ws": {"actions": [{"text": "hello"}], "hold": 60}})");
  LogCapture log(2);
  Stream stream = start_stream(device().hostname(), ca());
  ASSERT_EQ(drain(stream.receiver, 10s, 1).messages.size(), 1u);
  // The sleep lets the thread go idle with a read pending before the flag is set.
  std::this_thread::sleep_for(150ms);  // the thread is now idle, its read outstanding

  velto_client::worker::WorkerResult result = velto_types::Ok{};
  EXPECT_LT(exit_latency(stream, &result), 1000ms);
  EXPECT_TRUE(result.has_value());
  // After an exit the channel is closed too, not left open.
  EXPECT_TRUE(drain(stream.receiver, 1s).closed);
  EXPECT_TRUE(log.contains("Websocket monitoring exiting"));
}

TEST_F(ClientWebsocket, ExitFlagEndsABusyStream) {
  std::string actions;
  // 20000 text actions, so the stream is still busy when the flag is set.
  for (int i = 0; i < 20000; ++i)
    actions += std::string(i ? "," : "") + R"({"text": "event )" + std::to_string(i) + "\"}";
  device().load(R"({"ws": {"actions": [)" + actions + "]}}");
  Stream stream = start_stream(device().hostname(), ca());
  // Waiting for 50 messages makes sure the stream is flowing before the exit is asked for.
  ASSERT_EQ(drain(stream.receiver, 10s, 50).messages.size(), 50u);

  EXPECT_LT(exit_latency(stream), 2000ms);
  const Drained rest = drain(stream.receiver, 2s);
  EXPECT_TRUE(rest.closed);
  // 19950 is what remains of the 20000 after the first 50 drained. Fewer than that shows the
  // thread stopped reading early.
  EXPECT_LT(rest.messages.size(), 19950u) << "the thread must not read the stream to its end first";
}

TEST_F(ClientWebsocket, ExitFlagAbandonsAConnectionThatHangs) {
  // A listener that never accepts: TCP connects, the TLS handshake never ends.
  const velto_test::LoopbackListener listener;
  ASSERT_TRUE(listener.up());

  // The handshake never ends, so the thread is still connecting when the flag is set.
  Stream stream = start_stream(listener.hostname(), ca());
  EXPECT_EQ(stream.started.handshake->wait_for(300ms), ws::Handshake::State::Pending);

  velto_client::worker::WorkerResult result = velto_types::Ok{};
  EXPECT_LT(exit_latency(stream, &result), 1000ms);
  // An exit during connect ends the thread with success, not with an error.
  EXPECT_TRUE(result.has_value()) << client_message(result.error());
  // The abandoned connect leaves the handshake marked as Failed.
  EXPECT_EQ(stream.started.handshake->state(), ws::Handshake::State::Failed);
  EXPECT_TRUE(drain(stream.receiver, 1s).closed);
}

// start installs the receiver of a new channel in place of the one already in the shared data.
TEST_F(ClientWebsocket, StartReplacesAnEarlierReceiver) {
  auto data = std::make_shared<sh::Mutex<sh::VeltoClientData>>();
  // A host name with a space fails before connecting, so the thread ends on its own.
  data->lock()->config = sh::Config{"local host", std::nullopt, std::nullopt};
  auto [old_sender, old_receiver] = ch::unbounded<velto_client::websocket_message::Message>();
  data->lock()->ws_receiver.emplace(old_receiver);
  ws::Started started = ws::start("tok", data, std::make_shared<sh::ExitFlag>());
  ASSERT_TRUE(data->lock()->ws_receiver.has_value());
  // The installed end belongs to the new channel, which the failed thread closes.
  const ch::Receiver<velto_client::websocket_message::Message> installed = *data->lock()->ws_receiver;
  EXPECT_TRUE(drain(installed, 5s).closed);
  // The old channel still accepts a send, because the test keeps its receiver; start only replaced
  // which receiver the data holds.
  EXPECT_TRUE(old_sender.send(velto_client::websocket_message::Text{"still the old channel"}));
  // The thread failed on the host name, so join gives an error.
  EXPECT_FALSE(join(started).has_value());
}

// ---------------------------------------------------------------------------
// Helpers without a device

TEST(ClientWebsocketMessage, DebugTextNamesKindAndContent) {
  // Text is quoted with escapes, and a passphrase value is masked. Binary, Ping and Pong show
  // their bytes in decimal. Close shows None, or Some with the frame's code and reason.
  const std::pair<velto_client::websocket_message::Message, const char*> cases[] = {
      {velto_client::websocket_message::Text{"a \"b\"\n"}, R"(Text("a \"b\"\n"))"},
      {velto_client::websocket_message::Text{R"({"passphrase":"x"})"}, R"(Text("{\"passphrase\":\"********\"}"))"},
      {velto_client::websocket_message::Binary{std::string("\x00\x7f", 2)}, "Binary([0, 127])"},
      {velto_client::websocket_message::Ping{""}, "Ping([])"},
      {velto_client::websocket_message::Pong{"A"}, "Pong([65])"},
      {velto_client::websocket_message::Close{}, "Close(None)"},
      {velto_client::websocket_message::Close{velto_client::websocket_message::CloseFrame{1001, "away"}},
       R"(Close(Some(CloseFrame { code: 1001, reason: "away" })))"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(ws::debug_text(message), text);
}

// Only the first report counts: a waiter gets it, and a later report changes nothing.
TEST(ClientWebsocketHandshake, ReportsTheFirstOutcomeOnly) {
  ws::Handshake handshake;
  // Before any report, wait_for gives Pending once its time runs out.
  EXPECT_EQ(handshake.wait_for(10ms), ws::Handshake::State::Pending);
  std::thread reporter([&] {
    std::this_thread::sleep_for(20ms);
    handshake.report(ws::Handshake::State::Completed);
  });
  EXPECT_EQ(handshake.wait_for(10s), ws::Handshake::State::Completed);
  reporter.join();
  // A later Failed report is ignored; the state stays Completed.
  handshake.report(ws::Handshake::State::Failed);
  EXPECT_EQ(handshake.state(), ws::Handshake::State::Completed);
}

}  // namespace

}  // namespace websocket_test
