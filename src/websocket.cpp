#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <velto_client/file_io.hpp>
#include <velto_client/log.hpp>
#include <velto_client/websocket.hpp>
#include <velto_types/text.hpp>

#include "tls_trust.hpp"

namespace velto_client::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;
using velto_types::text::debug_quoted;
using websocket_message::Binary;
using websocket_message::Close;
using websocket_message::CloseFrame;
using websocket_message::Message;
using websocket_message::Ping;
using websocket_message::Pong;
using websocket_message::Text;
using ws_endpoint::Endpoint;

namespace {

constexpr std::string_view log_target = "velto_client";

// How long the closing handshake may take once the device has sent its
// close frame.
constexpr std::chrono::seconds closing_timeout{2};

// How often the exit watcher looks whether the thread has ended by itself;
// the exit flag itself wakes it at once.
constexpr std::chrono::milliseconds watcher_slice{100};

// Without permessage-deflate: the handshake asks for no extension, so none
// may be offered, let alone taken up from the device's answer.
using WsStream = ws::stream<asio::ssl::stream<tcp::socket>, false>;

// ---------------------------------------------------------------------------
// Debug texts

void append_bytes(std::string& out, std::string_view bytes) {
  out += '[';
  bool first = true;
  for (const char c : bytes) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(c)));
  }
  out += ']';
}

// The TLS client: trusts what load_trust_anchors gives it; the peer must
// chain to one of those.
velto_types::Result<std::unique_ptr<asio::ssl::context>, error::VeltoClientError> make_tls_context(
    const std::optional<std::string>& root_ca_path) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  auto loaded = tls_trust::load_trust_anchors(SSL_CTX_get_cert_store(context->native_handle()), root_ca_path);
  if (!loaded) return velto_types::Unexpected{std::move(loaded).error()};
  context->set_verify_mode(asio::ssl::verify_peer);
  return context;
}

// ---------------------------------------------------------------------------
// Name resolution that can be walked away from

// The codes getaddrinfo returns (EAI_*), described by the C library. They are
// neither errno values nor the h_errno values that asio's netdb category
// describes, so read there they would name no cause.
class AddrinfoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "getaddrinfo"; }
  std::string message(int code) const override { return ::gai_strerror(code); }
};

const std::error_category& addrinfo_category() {
  static const AddrinfoCategory category;
  return category;
}

// A host-name lookup cannot be cancelled once the system resolver has it, and
// it may take many seconds when a name server does not answer. So it runs on
// a thread of its own that the stream leaves behind when it stops caring (the
// exit flag, the connect time limit): that thread finishes later by itself
// and only ever touches this shared record.
class Lookup {
 public:
  struct Answer {
    std::vector<tcp::endpoint> endpoints;
    beast::error_code error;
  };

  // The addresses of an address literal or of "localhost" and the names
  // under it, known without asking the system resolver, so without a
  // thread; none for another name. Those names are the loopback interface,
  // as libcurl has them for the HTTPS channel: IPv4 first, then IPv6.
  static std::optional<Answer> known(const std::string& host, std::uint16_t port) {
    beast::error_code ec;
    const asio::ip::address literal = asio::ip::make_address(host, ec);
    if (!ec) return Answer{{tcp::endpoint(literal, port)}, {}};
    if (!ws_endpoint::loopback_name(host)) return std::nullopt;
    return Answer{
        {tcp::endpoint(asio::ip::address_v4::loopback(), port), tcp::endpoint(asio::ip::address_v6::loopback(), port)},
        {}};
  }

  static std::shared_ptr<Lookup> start(const std::string& host, std::uint16_t port) {
    auto lookup = std::shared_ptr<Lookup>(new Lookup());
    std::thread([lookup, host, port] { lookup->finish(resolve(host, port)); }).detach();
    return lookup;
  }

  // Runs `notify` once the answer is there (at once when it already is),
  // on the lookup's thread; `forget` withdraws it before what it refers to goes.
  void on_answer(std::function<void()> notify) {
    std::unique_lock lock(mutex_);
    if (answer_) {
      lock.unlock();
      notify();
      return;
    }
    notify_ = std::move(notify);
  }
  void forget() {
    std::lock_guard lock(mutex_);
    notify_ = nullptr;
  }
  std::optional<Answer> answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 private:
  Lookup() = default;

  static Answer resolve(const std::string& host, std::uint16_t port) {
    Answer answer;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
      answer.error = rc == EAI_SYSTEM ? beast::error_code(errno, asio::error::get_system_category())
                                      : beast::error_code(std::error_code(rc, addrinfo_category()));
      return answer;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
        tcp::endpoint endpoint;
        if (a->ai_addrlen > endpoint.capacity()) continue;
        std::memcpy(endpoint.data(), a->ai_addr, a->ai_addrlen);
        endpoint.resize(a->ai_addrlen);
        answer.endpoints.push_back(endpoint);
      }
    }
    ::freeaddrinfo(found);
    if (answer.endpoints.empty()) answer.error = asio::error::host_not_found;
    return answer;
  }

  void finish(Answer answer) {
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
      notify = std::move(notify_);
      notify_ = nullptr;
      // Called under the lock, so a `forget` that returned has ruled it out.
      if (notify) notify();
    }
  }

  mutable std::mutex mutex_;
  std::optional<Answer> answer_;
  std::function<void()> notify_;
};

// ---------------------------------------------------------------------------
// Waking the stream at once when the exit flag is set

// Waits on the exit flag beside the I/O thread and runs `on_exit` once when it
// is set. Ends with its owner: destroying it stops the waiting.
class ExitWatcher {
 public:
  ExitWatcher(std::shared_ptr<shared::ExitFlag> flag, std::function<void()> on_exit)
      : thread_([this, flag = std::move(flag), on_exit = std::move(on_exit)] {
          while (!done_.load()) {
            if (flag->wait_for(watcher_slice)) {
              on_exit();
              return;
            }
          }
        }) {}
  ExitWatcher(const ExitWatcher&) = delete;
  ExitWatcher& operator=(const ExitWatcher&) = delete;
  ~ExitWatcher() {
    done_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// The stream

struct Refusal {
  std::string_view message;
  std::string extra;
};

// The handshake asks for no extension and no subprotocol, so an answer that
// names either chose something that was not offered, and the connection must
// fail. The field's presence is enough, whatever its value: an empty value
// does not mean "none" (both fields must name at least one item), and a
// device that takes up nothing leaves the field out.
std::optional<Refusal> unrequested_choice(const ws::response_type& response) {
  const struct {
    http::field field;
    std::string_view name;
    std::string_view message;
  } checks[] = {
      {http::field::sec_websocket_extensions, "extensions",
       "The WebSocket handshake Sec-WebSocket-Extensions field names an extension that was not requested"},
      {http::field::sec_websocket_protocol, "protocol",
       "The WebSocket handshake Sec-WebSocket-Protocol field names a subprotocol that was not requested"},
  };
  for (const auto& check : checks) {
    const auto [first, last] = response.equal_range(check.field);
    if (first == last) continue;
    // Repeated fields read as one list, as HTTP joins them.
    std::string value;
    for (auto it = first; it != last; ++it) {
      if (it != first) value += ", ";
      value += it->value();
    }
    return Refusal{check.message, fmt::format("{}: {}", check.name, debug_quoted(value))};
  }
  return std::nullopt;
}

struct Settings {
  std::string token;
  Endpoint endpoint;
};

// How the stream task ended; Exit until something else happens.
enum class Ending { Exit, StreamEnded, ConnectFailed, Fatal };

class Session {
 public:
  Session(asio::io_context& io, asio::ssl::context& tls, Settings settings, channel::Sender<Message> sender,
          std::shared_ptr<shared::ExitFlag> exit_flag, std::shared_ptr<Handshake> handshake)
      : io_(io),
        lookup_wake_(io),
        deadline_(io),
        stream_(io, tls),
        settings_(std::move(settings)),
        sender_(std::move(sender)),
        exit_flag_(std::move(exit_flag)),
        handshake_(std::move(handshake)) {}

  ~Session() {
    // A lookup left behind must not wake an I/O context that is gone.
    if (lookup_) lookup_->forget();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs on the I/O thread, posted by the exit watcher.
  void request_exit() {
    exiting_ = true;
    abort();
  }

  asio::awaitable<void> run() {
    if (!exiting_) co_await connect();
    if (connected_ && !exiting_) co_await read_loop();
    // What arrived has been forwarded; readers learn now that nothing follows.
    sender_.reset();
    handshake_->report(Handshake::State::Failed);  // no effect once Completed
    if (exiting_ && ending_ == Ending::Exit) VELTO_LOG_INFO(log_target, "Websocket monitoring exiting");
  }

  Ending ending() const { return ending_; }
  const std::string& failure() const { return failure_; }

 private:
  tcp::socket& socket() { return stream_.next_layer().next_layer(); }

  // Cancels whatever is in progress: name resolution, connecting, either
  // handshake or the read. Pending operations complete with an error.
  void abort() {
    if (lookup_) lookup_->forget();
    lookup_wake_.cancel();
    deadline_.cancel();
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
  }

  void fail(std::string_view stage, const beast::error_code& ec, std::string extra = {}) {
    fail_with(stage, ec.message(), std::move(extra));
  }
  void fail_with(std::string_view stage, std::string_view message, std::string extra = {}) {
    std::string description =
        fmt::format("Error {{ stage: {}, message: {}", debug_quoted(stage), debug_quoted(message));
    if (!extra.empty()) description += ", " + extra;
    description += " }";
    if (timed_out_) {
      description = fmt::format("Error {{ stage: {}, message: {} }}", debug_quoted(stage),
                                debug_quoted(fmt::format("timed out after {} s", connect_timeout.count())));
    }
    failure_ = fmt::format("Websocket connect failed: {}", description);
    VELTO_LOG_WARN(log_target, "{}", failure_);
    ending_ = Ending::ConnectFailed;
  }

  // The addresses of the host, or none when the lookup was abandoned.
  asio::awaitable<std::optional<Lookup::Answer>> resolve() {
    if (auto known = Lookup::known(settings_.endpoint.host, settings_.endpoint.port_or_default())) co_return known;
    lookup_ = Lookup::start(settings_.endpoint.host, settings_.endpoint.port_or_default());
    lookup_wake_.expires_at(asio::steady_timer::time_point::max());
    lookup_->on_answer([this] { asio::post(io_, [this] { lookup_wake_.cancel(); }); });
    beast::error_code ignored;
    co_await lookup_wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    auto answer = lookup_->answer();
    lookup_->forget();
    if (exiting_ || timed_out_) co_return std::nullopt;
    co_return answer;
  }

  asio::awaitable<void> connect() {
    const Endpoint& endpoint = settings_.endpoint;
    deadline_.expires_after(connect_timeout);
    deadline_.async_wait([this](const beast::error_code& ec) {
      if (ec || connected_ || exiting_) return;
      timed_out_ = true;
      abort();
    });

    beast::error_code ec;
    const std::optional<Lookup::Answer> answer = co_await resolve();
    if (exiting_) co_return;
    if (!answer) co_return fail("resolve", asio::error::operation_aborted);
    if (answer->error) co_return fail("resolve", answer->error);
    const std::vector<tcp::endpoint>& endpoints = answer->endpoints;

    co_await asio::async_connect(socket(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (exiting_) co_return;
    if (ec) co_return fail("connect", ec);

    SSL* ssl = stream_.next_layer().native_handle();
    if (!ws_endpoint::set_peer_names(ssl, endpoint)) {
      co_return fail_with("tls handshake", "the device's name cannot be checked");
    }
    co_await stream_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                  asio::redirect_error(asio::use_awaitable, ec));
    if (exiting_) co_return;
    if (ec) {
      const long verified = SSL_get_verify_result(ssl);
      co_return fail("tls handshake", ec,
                     verified == X509_V_OK
                         ? std::string()
                         : fmt::format("verify: {}", debug_quoted(X509_verify_cert_error_string(verified))));
    }

    // Exactly the headers of the opening handshake, in this order; no
    // User-Agent, no subprotocol, no extension.
    stream_.set_option(ws::stream_base::decorator(
        [authorization = "Bearer " + settings_.token, host = endpoint.host_header()](ws::request_type& request) {
          const std::string key(request[http::field::sec_websocket_key]);
          for (const auto field :
               {http::field::host, http::field::upgrade, http::field::connection, http::field::sec_websocket_key,
                http::field::sec_websocket_version, http::field::user_agent}) {
            request.erase(field);
          }
          request.set(http::field::authorization, authorization);
          request.set(http::field::sec_websocket_key, key);
          request.set(http::field::upgrade, "websocket");
          request.set(http::field::connection, "Upgrade");
          request.set(http::field::sec_websocket_version, "13");
          request.set(http::field::host, host);
        }));
    // Bounds the closing handshake too, should the device stop answering.
    ws::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = connect_timeout;
    timeouts.idle_timeout = ws::stream_base::none();
    timeouts.keep_alive_pings = false;
    stream_.set_option(timeouts);

    ws::response_type response;
    co_await stream_.async_handshake(response, endpoint.host_header(), endpoint.target,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (exiting_) co_return;
    if (ec) {
      co_return fail(
          "websocket handshake", ec,
          ec == ws::error::upgrade_declined ? fmt::format("status: {}", response.result_int()) : std::string());
    }
    if (auto refusal = unrequested_choice(response)) {
      co_return fail_with("websocket handshake", refusal->message, std::move(refusal->extra));
    }
    connected_ = true;
    deadline_.cancel();
    // Once the device has sent its close, the stream has ended: a device that
    // then leaves the connection open holds the end only this long.
    timeouts.handshake_timeout = closing_timeout;
    stream_.set_option(timeouts);
    VELTO_LOG_INFO(log_target, "Websocket handshake has been successfully completed");
    handshake_->report(Handshake::State::Completed);
  }

  // Hands one message to the readers; losing the last reader ends the thread.
  bool forward(Message message) {
    VELTO_LOG_DEBUG(log_target, "Got websocket message, forwarding: {}", debug_text(message));
    if (!sender_ || !sender_->send(std::move(message))) {
      ending_ = Ending::Fatal;
      abort();
      return false;
    }
    return true;
  }

  asio::awaitable<void> read_loop() {
    // Control frames surface here, in order with the data messages; the
    // stream itself answers a ping with a pong and a close with a close.
    stream_.control_callback([this](ws::frame_type kind, beast::string_view payload) {
      if (ending_ == Ending::Fatal) return;
      switch (kind) {
        case ws::frame_type::ping: forward(Ping{std::string(payload)}); break;
        case ws::frame_type::pong: forward(Pong{std::string(payload)}); break;
        case ws::frame_type::close: {
          close_seen_ = true;
          const ws::close_reason& reason = stream_.reason();
          Close close;
          if (reason.code != ws::close_code::none) {
            close.frame = CloseFrame{static_cast<std::uint16_t>(reason.code),
                                     std::string(reason.reason.data(), reason.reason.size())};
          }
          forward(std::move(close));
          break;
        }
      }
    });

    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      co_await stream_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ending_ == Ending::Fatal || exiting_) co_return;
      if (ec) {
        // A close frame from the device is the orderly end, however the
        // connection goes after it (answered, cut without TLS close, left
        // open); anything else, a dropped connection among them, is a failed
        // read.
        if (ec != ws::error::closed && !close_seen_) {
          (void)file_io::write_all(STDERR_FILENO,
                                   fmt::format("Error or timeout receiving message: {}\n", ec.message()));
        }
        ending_ = Ending::StreamEnded;
        co_return;
      }
      std::string data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      const bool sent = stream_.got_text() ? forward(Text{std::move(data)}) : forward(Binary{std::move(data)});
      if (!sent) co_return;
      // A busy stream must not hold up an exit.
      if (exit_flag_->wait_for(std::chrono::milliseconds(0))) {
        exiting_ = true;
        abort();
        co_return;
      }
    }
  }

  asio::io_context& io_;
  std::shared_ptr<Lookup> lookup_;
  asio::steady_timer lookup_wake_;  // cancelled when the lookup has answered
  asio::steady_timer deadline_;
  WsStream stream_;
  Settings settings_;
  std::optional<channel::Sender<Message>> sender_;
  std::shared_ptr<shared::ExitFlag> exit_flag_;
  std::shared_ptr<Handshake> handshake_;
  bool exiting_ = false;
  bool connected_ = false;
  bool timed_out_ = false;
  bool close_seen_ = false;  // the device's close frame has been forwarded
  Ending ending_ = Ending::Exit;
  std::string failure_;
};

struct Prepared {
  std::unique_ptr<asio::ssl::context> tls;
  Settings settings;
};

// Everything that can fail before a connection is attempted.
velto_types::Result<Prepared, error::VeltoClientError> prepare(std::string token, const std::string& hostname,
                                                               const std::optional<std::string>& root_ca_path) {
  auto tls = make_tls_context(root_ca_path);
  if (!tls) return velto_types::Unexpected{std::move(tls).error()};
  auto endpoint = ws_endpoint::parse_endpoint(hostname);
  if (!endpoint) {
    return velto_types::Unexpected{error::client_error(fmt::format("Invalid websocket URL: {}", endpoint.error()),
                                                       error::sites::websocket_url_invalid)};
  }
  if (!error::check_header_value(token)) {
    return velto_types::Unexpected{
        error::client_error(fmt::format("Failed to build request: {}", error::InvalidHeaderValue::message()),
                            error::sites::websocket_token_invalid)};
  }
  return Prepared{std::move(tls).value(), Settings{std::move(token), std::move(endpoint).value()}};
}

// The message channel, its receiving end installed, and the settings that the
// thread copies under the same lock.
struct Installed {
  channel::Sender<Message> sender;
  std::string hostname;
  std::optional<std::string> root_ca_path;
};

Installed install(shared::Mutex<shared::VeltoClientData>& client_data) {
  auto [sender, receiver] = channel::unbounded<Message>();
  const auto data = client_data.lock();
  data->ws_receiver.emplace(std::move(receiver));  // an earlier receiving end is dropped
  return Installed{std::move(sender), data->config.hostname, data->config.root_ca_path};
}

worker::WorkerResult run_thread(std::string token, Installed installed, std::shared_ptr<shared::ExitFlag> exit_flag,
                                std::shared_ptr<Handshake> handshake) {
  // Whatever ends the thread before the stream is up, waiters learn it.
  struct ReportFailure {
    Handshake& handshake;
    ~ReportFailure() { handshake.report(Handshake::State::Failed); }
  } report_failure{*handshake};

  auto prepared = prepare(std::move(token), installed.hostname, installed.root_ca_path);
  if (!prepared) return velto_types::Unexpected{std::move(prepared).error()};

  asio::io_context io(1);
  Session session(io, *prepared->tls, std::move(prepared->settings), std::move(installed.sender), exit_flag, handshake);
  std::exception_ptr escaped;
  // Once the session has ended nothing left on the context matters: the
  // connect deadline or a stream timer still armed after a failed connection
  // would otherwise hold the thread until it fires.
  asio::co_spawn(io, session.run(), [&escaped, &io](std::exception_ptr e) {
    escaped = std::move(e);
    io.stop();
  });
  {
    ExitWatcher watcher(exit_flag, [&io, &session] { asio::post(io, [&session] { session.request_exit(); }); });
    io.run();
  }
  if (escaped) std::rethrow_exception(escaped);

  switch (session.ending()) {
    case Ending::ConnectFailed: return velto_types::Unexpected{error::VeltoClientError(error::Http{session.failure()})};
    case Ending::Fatal: throw worker::FatalError("the event stream's message channel has no reader left");
    case Ending::StreamEnded: VELTO_LOG_INFO(log_target, "Websocket stream ended"); break;
    case Ending::Exit: break;
  }
  return velto_types::Ok{};
}

}  // namespace

// ---------------------------------------------------------------------------

Handshake::State Handshake::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Handshake::State Handshake::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return state_ != State::Pending; });
  return state_;
}

void Handshake::report(State outcome) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::Pending || outcome == State::Pending) return;
    state_ = outcome;
  }
  changed_.notify_all();
}

std::string debug_text(const Message& message) {
  struct Describe {
    std::string operator()(const Text& m) const {
      return "Text(" + debug_quoted(secret_mask::mask_secrets(m.text)) + ")";
    }
    std::string operator()(const Binary& m) const { return tuple("Binary", m.bytes); }
    std::string operator()(const Ping& m) const { return tuple("Ping", m.bytes); }
    std::string operator()(const Pong& m) const { return tuple("Pong", m.bytes); }
    std::string operator()(const Close& m) const {
      if (!m.frame) return "Close(None)";
      return fmt::format("Close(Some(CloseFrame {{ code: {}, reason: {} }}))", m.frame->code,
                         debug_quoted(m.frame->reason));
    }
    static std::string tuple(std::string_view name, std::string_view bytes) {
      std::string out(name);
      out += '(';
      append_bytes(out, bytes);
      out += ')';
      return out;
    }
  };
  return std::visit(Describe{}, message);
}

Started start(std::string token, shared::ClientData client_data, std::shared_ptr<shared::ExitFlag> exit_flag) {
  Installed installed = install(*client_data);
  auto handshake = std::make_shared<Handshake>();
  worker::JoinHandle thread =
      worker::JoinHandle::spawn([token = std::move(token), installed = std::move(installed),
                                 exit_flag = std::move(exit_flag), handshake]() mutable -> worker::WorkerResult {
        return run_thread(std::move(token), std::move(installed), std::move(exit_flag), std::move(handshake));
      });
  VELTO_LOG_INFO(log_target, "Websocket thread started");
  return Started{std::move(thread), std::move(handshake)};
}

}  // namespace velto_client::websocket
