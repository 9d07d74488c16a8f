#include "executor.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/events.hpp>
#include <velto_client/http_client.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_client/root_ca.hpp>
#include <velto_client/websocket.hpp>
#include <velto_client/worker.hpp>
#include <velto_types/json/codec.hpp>

#include "app.hpp"
#include "command_dispatch.hpp"
#include "shared/reply_deadline.hpp"

namespace velto::executor {

namespace {

using shared::CommandOutcome;
using shared::HandlerChannels;
using velto_client::api_requests::ApiRequest;
using velto_client::api_responses::ApiResponse;
using velto_client::error::VeltoClientError;
using velto_client::events::Event;
using velto_client::worker::JoinHandle;
using velto_client::worker::JoinResult;

// How long the run waits for the event stream's handshake: the stream's own
// connect bound and a little room for the thread to report.
constexpr auto handshake_bound =
    std::chrono::duration_cast<std::chrono::milliseconds>(velto_client::websocket::connect_timeout) +
    std::chrono::seconds(2);
// How long the shutdown waits for a worker thread before leaving it behind.
constexpr std::chrono::milliseconds join_bound{1000};

// Joins within `bound`; none when the thread is still running then (it is
// left behind and ends with the process).
std::optional<velto_client::worker::JoinResult> join_within(velto_client::worker::JoinHandle& handle,
                                                            std::chrono::milliseconds bound) {
  return handle.join_for(bound);
}

// The event stream as the run sees it: started or not, and its end once known.
class Stream {
 public:
  explicit Stream(std::optional<velto_client::websocket::Started> started) : started_(std::move(started)) {}

  bool started() const { return started_.has_value(); }

  // Waits (bounded) until the stream is open. Gives the stream's own error
  // when it could not be opened.
  std::optional<VeltoClientError> await_open() {
    if (!started_) return std::nullopt;
    using State = velto_client::websocket::Handshake::State;
    if (started_->handshake->wait_for(handshake_bound) == State::Completed) return std::nullopt;
    if (!end_) end_ = join_within(started_->thread, join_bound);
    if (end_ && end_->has_value() && !end_->value().has_value()) return end_->value().error();
    return VeltoClientError(velto_client::error::Http{"Websocket connect failed: the event stream did not open"});
  }

  // Waits (bounded) for the handshake's outcome, so that a stream that fails
  // is reported even when the command finished first.
  void await_outcome() const {
    if (started_) started_->handshake->wait_for(handshake_bound);
  }

  // The thread's end: none when it is still running after the bound.
  std::optional<velto_client::worker::JoinResult> join() {
    if (!started_) return std::nullopt;
    if (!end_) end_ = join_within(started_->thread, join_bound);
    return std::move(end_);
  }

 private:
  std::optional<velto_client::websocket::Started> started_;
  std::optional<velto_client::worker::JoinResult> end_;
};

}  // namespace

bool answered_by_events(const velto_client::api_requests::ApiRequest& request) {
  return velto_client::request_loop::answered_by_events(request.kind());
}

shared::CommandOutcome run(const cli::Cli& cli, const cli_commands::CLICommands& command,
                           const velto_client::shared::Config& config) {
  namespace channel = velto_client::channel;
  auto [request_sender, request_receiver] = channel::unbounded<ApiRequest>();
  auto [response_sender, response_receiver] = channel::unbounded<ApiResponse>();
  auto [event_sender, event_receiver] = channel::unbounded<Event>();

  velto_client::shared::Config copy = config;
  if (cli.maybe_root_ca_path) copy.root_ca_path = cli.maybe_root_ca_path;
  velto_client::VeltoClient client(copy);

  VELTO_LOG_INFO(log_target, "Initializing http client");
  velto_client::http_client::ClientOptions options;
  if (copy.access_token) {
    if (!velto_client::http_client::valid_bearer_token(*copy.access_token)) {
      throw std::runtime_error("Invalid bearer header value");
    }
    options.bearer_token = copy.access_token;
  }
  {
    auto data = client.client_data->lock();
    if (data->config.root_ca_path) {
      auto certificate = velto_client::root_ca::load_root_certificate(*data->config.root_ca_path);
      if (!certificate) return velto_types::Unexpected{std::move(certificate).error()};
      options.root_certificate = std::move(*certificate);
    }
    // A transfer still running at shutdown is abandoned once the exit flag is set.
    options.exit_flag = client.exit_flag;
    auto built = velto_client::http_client::HttpClient::build(std::move(options));
    if (!built) return velto_types::Unexpected{VeltoClientError::from(std::move(built).error())};
    data->http_client = std::move(*built);
  }

  std::optional<velto_client::websocket::Started> started;
  if (!copy.access_token) {
    VELTO_LOG_WARN(log_target, "Token is invalid, so no websocket connection will be made");
  } else {
    VELTO_LOG_INFO(log_target, "Initializing websocket client");
    started = client.initialize_websocket_client(*copy.access_token);
  }
  Stream stream(std::move(started));

  VELTO_LOG_INFO(log_target, "Starting client");
  velto_client::worker::JoinHandle client_thread =
      client.run(std::move(response_sender), std::move(event_sender), std::move(request_receiver));

  if (auto first = response_receiver.recv(); !first) {
    VELTO_LOG_ERROR(log_target, "Unexpected response on channel: {}", channel::RecvError::message());
  } else if (first->kind() == ApiResponse::Kind::EmptyResponse) {
    VELTO_LOG_DEBUG(log_target, "Library ready: {}", velto_types::to_debug(*first));
  }

  // When the request's last step follows its first reply: the command's
  // deadline, which bounds the wait for that step at shutdown.
  std::optional<std::chrono::steady_clock::time_point> last_step_deadline;
  // The handlers' copies of the channel ends live for the dispatch only: the
  // request sender below must be the last one.
  CommandOutcome result = command_dispatch::dispatch(
      command,
      HandlerChannels{request_sender, response_receiver, event_receiver,
                      [&stream, &last_step_deadline](const ApiRequest& request) -> std::optional<VeltoClientError> {
                        if (velto_client::request_loop::step_follows_first_reply(request)) {
                          // Such requests carry no time-out of their own.
                          last_step_deadline = std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(
                                                   static_cast<std::int64_t>(shared::reply_wait_millis(std::nullopt)));
                        }
                        if (!answered_by_events(request)) return std::nullopt;
                        return stream.await_open();
                      }});

  if (!result) return result;  // the worker threads end with the process

  // The client thread stops the event stream as soon as it sees the request
  // channel closed, so the stream's outcome is learnt before that.
  stream.await_outcome();
  // Dropping the last request sender tells the client thread to end.
  { auto released = std::move(request_sender); }

  // A first reply that was delivered and printed as a success leaves the
  // request's last step to the client thread (a metadata change after a
  // replacement): it is waited for, up to the command's deadline, before the
  // exit flag ends every transfer, so that the step is not lost. After a
  // failure or a time-out no such step follows, and nothing is waited for.
  std::optional<velto_client::worker::JoinResult> client_end;
  bool client_waited = false;
  if (last_step_deadline && *result == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*last_step_deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) {
      client_end = join_within(client_thread, left);
      client_waited = true;
    }
  }
  // Ends the event stream and any transfer still in flight (a deadline passed).
  client.exit_flag->set();

  if (!client_waited) client_end = join_within(client_thread, join_bound);
  if (auto& end = client_end) {
    if (!end->has_value()) throw std::runtime_error("Failed to join VeltoClient thread");
    if (!end->value().has_value()) return velto_types::Unexpected{std::move(end->value()).error()};
  }
  if (stream.started()) {
    if (auto end = stream.join()) {
      if (!end->has_value()) throw std::runtime_error("Failed to join Websocket thread");
      if (!end->value().has_value()) return velto_types::Unexpected{std::move(end->value()).error()};
    }
  }
  return result;
}

}  // namespace velto::executor
