#pragma once
// Everything a request handler of the client thread touches, for tests: the
// three channels, shared client data whose HTTP client trusts the test CA
// and talks to one fake device (shared by the whole test program), and an
// event stream that the test fills itself. A handler test is then a table:
// the scenario, the request, the exchange the device recorded and the exact
// replies and events.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/events.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/websocket_message.hpp>
#include <velto_types/events.hpp>

#include "handler_context.hpp"
#include "support/fake_device.hpp"

namespace velto_test {

// The fake device of this test program, started with fresh TLS material on
// first use; null (see `shared_device_failure`) when it did not start.
FakeDevice* shared_device();
const std::string& shared_device_failure();
// The CA that signed the shared device's certificate.
std::filesystem::path shared_device_ca();

// An HTTP client for the shared device: bearer "test-token", trusting the
// test CA, aborting its transfers once `exit_flag` (when given) is set.
std::shared_ptr<velto_client::http_client::HttpClient> device_http_client(
    std::shared_ptr<const velto_client::shared::ExitFlag> exit_flag = nullptr);

// One HTTP request as the device recorded it.
struct Exchange {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::string body;
  std::string content_type;  // of the request; empty when it had none

  friend bool operator==(const Exchange&, const Exchange&) = default;
};
std::ostream& operator<<(std::ostream& out, const Exchange& exchange);

// A reply as a test compares it: its debug text, except that a client-side
// error shows as "ErrorResponse(<variant>: <message>)", without the random
// parts of a client error record.
std::string describe(const velto_client::api_responses::ApiResponse& reply);
std::string describe(const velto_client::events::Event& event);

// How a handler ended: "" when it completed; a client error's message; for
// any other error, its variant's name.
std::string failure_message(const velto_client::handler_context::HandlerResult& result);

// The reply that passes along an event the test read from its text.
template <class Record>
std::string event_reply(velto_types::Result<Record, velto_types::json::Error> record) {
  return describe(velto_client::api_responses::ApiResponse(
      velto_client::api_responses::WebsocketSuccessResponse{velto_types::events::Event(std::move(record).value())}));
}

class HandlerHarness {
 public:
  struct Options {
    bool http_client = true;   // store an HTTP client in the client data
    bool event_stream = true;  // install a message channel in `ws_receiver`
  };

  HandlerHarness();
  explicit HandlerHarness(Options options);

  // Whether the device is up; a test fails (or skips) otherwise.
  bool ready() const { return shared_device() != nullptr; }

  // Replaces the device's scenario and clears its record.
  void load(const std::string& scenario) const;
  // The HTTP requests the device received since the scenario was loaded.
  std::vector<Exchange> exchanges() const;

  // A context made as the request loop makes one: fresh clones.
  velto_client::handler_context::HandlerContext context() const;

  // --- the request channel ---
  void queue_request(velto_client::api_requests::ApiRequest request) const;
  // Drops the test's request sender: the command line has gone.
  void close_requests() { requests_.reset(); }
  velto_client::channel::Sender<velto_client::api_requests::ApiRequest> request_sender() const { return *requests_; }
  // Takes the requests still queued (none of the handlers took) and counts them.
  std::size_t queued_requests() const;

  // --- the event stream ---
  void stream_text(std::string text) const;
  void stream(velto_client::websocket_message::Message message) const;
  // The WebSocket thread has ended: the message channel closes once empty.
  void end_stream() { stream_.reset(); }

  // --- what the handler sent ---
  // Every reply and event so far, described.
  std::vector<std::string> replies() const;
  std::vector<std::string> events() const;
  // A receiving end of the replies, as the command line holds one.
  velto_client::channel::Receiver<velto_client::api_responses::ApiResponse> response_receiver() const {
    return *responses_;
  }
  // The command line drops its receiving ends.
  void drop_replies() { responses_.reset(); }
  void drop_events() { events_.reset(); }

  velto_client::shared::ClientData data;

 private:
  template <class T>
  using Pair = std::pair<velto_client::channel::Sender<T>, velto_client::channel::Receiver<T>>;
  HandlerHarness(Options options, Pair<velto_client::api_requests::ApiRequest> requests,
                 Pair<velto_client::api_responses::ApiResponse> responses, Pair<velto_client::events::Event> events);

  std::optional<velto_client::channel::Sender<velto_client::api_requests::ApiRequest>> requests_;
  velto_client::channel::Receiver<velto_client::api_requests::ApiRequest> request_receiver_;
  velto_client::channel::Sender<velto_client::api_responses::ApiResponse> response_sender_;
  std::optional<velto_client::channel::Receiver<velto_client::api_responses::ApiResponse>> responses_;
  velto_client::channel::Sender<velto_client::events::Event> event_sender_;
  std::optional<velto_client::channel::Receiver<velto_client::events::Event>> events_;
  std::optional<velto_client::channel::Sender<velto_client::websocket_message::Message>> stream_;
};

}  // namespace velto_test
