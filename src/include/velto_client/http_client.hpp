#pragma once
// The HTTP client of the process, on libcurl.
//
// One `HttpClient` owns one libcurl share: the cookie store, the open
// connections, DNS answers and TLS sessions are common to every request made
// through it, from any thread. It is held through `std::shared_ptr`, so a
// copied handle is the same client.
//
// Every request carries "Authorization: Bearer <token>" when the client was
// built with a token. TLS peers are always verified, against the system's
// roots plus an optional extra root certificate. Redirects are never
// followed, so the token never reaches another origin, and libcurl itself
// never writes anything to the terminal.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <velto_client/http_error.hpp>
#include <velto_types/result.hpp>

namespace velto_client::shared {
class ExitFlag;
}

namespace velto_client::http_client {

enum class Method : std::uint8_t { Get, Post, Put, Patch, Delete };

// "GET", "POST", ...
std::string_view method_name(Method method);

struct Header {
  std::string name;
  std::string value;
};

// An extra trusted root: the first certificate of a PEM text.
class Certificate {
 public:
  // Fails when the text holds no readable PEM certificate.
  static velto_types::Result<Certificate, http_error::HttpError> from_pem(std::string_view pem);

  // The certificate alone, in PEM form.
  const std::string& pem() const { return pem_; }

 private:
  explicit Certificate(std::string pem) : pem_(std::move(pem)) {}
  std::string pem_;
};

// Whether "Bearer " and the token make a valid header value: no control
// character other than tab, and no DEL.
bool valid_bearer_token(std::string_view token);

struct ClientOptions {
  // Sent as "Authorization: Bearer <token>" on every request.
  std::optional<std::string> bearer_token;
  // Trusted in addition to the system's roots.
  std::optional<Certificate> root_certificate;
  // The client's exit flag (`VeltoClient::exit_flag`). Once it is set, every
  // transfer of this client ends within about a second, whatever stage it
  // is in (connecting, waiting for the reply, moving a body), and `send`
  // fails with a `Request` error (`Body` once the head had come), which the
  // callers turn into an `Http` error. So a silent device cannot hold a
  // thread past the shutdown. None: transfers end only by themselves.
  std::shared_ptr<const shared::ExitFlag> exit_flag = nullptr;
};

// A file streamed into a request body. The descriptor stays the caller's: it
// must stay open until the request has ended. `size` bytes are sent from
// offset 0; a file that turns out shorter or longer fails the request before
// its body is complete, and sets `*size_changed` when that is given.
struct FileSource {
  int fd = -1;
  std::uint64_t size = 0;
  bool* size_changed = nullptr;
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  // Written into the part's Content-Disposition as given; callers escape it.
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::variant<std::string, FileSource> data;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  // Sent besides the client's default headers, in this order.
  std::vector<Header> headers;
  // At most one of the two. A body is sent with its length. A form sets the
  // Content-Type (with its boundary) and, its parts' sizes being known, the
  // Content-Length. POST, PUT and PATCH without either send an empty body.
  std::optional<std::string> body;
  std::optional<std::vector<FormPart>> form;
  // A transfer of a file (an upload or a download): its progress is what
  // `last_transfer_progress` reports.
  bool tracks_progress = false;
};

// The last instant at which a transfer that tracks its progress moved bytes
// of its request or reply, or ended; none before the first such transfer.
// Read from any thread: a wait for a transfer's outcome counts its time-out
// from here, so a transfer that keeps moving never runs out of time, while
// one that stalls still does.
std::optional<std::chrono::steady_clock::time_point> last_transfer_progress();

struct ResponseHead {
  std::uint16_t status = 0;
  // As received, in order; the status line is not among them.
  std::vector<Header> headers;

  // The value of the first header of that name (compared without case).
  const std::string* find(std::string_view name) const;
};

// What a streamed body's sink did with a piece.
enum class Piece : std::uint8_t {
  Refused,  // the transfer ends with a failure
  Passed,   // taken, and nothing of the body is held back
  Held,     // taken, and part of the body is held back until `flush`
};

// What happens to a reply's body once its head has arrived.
struct BodyPlan {
  enum class Kind : std::uint8_t {
    Keep,    // read whole into `Response::body`
    Skip,    // not read: the transfer ends after the head
    Stream,  // handed to `sink` piece by piece, in arrival order
  };
  Kind kind = Kind::Keep;
  // Stream only: what the sink did with each piece.
  std::function<Piece(std::string_view piece)> sink;
  // Stream only, both optional. `flush` is called once the oldest byte the
  // sink holds back has been held 10 ms, however the rest arrives: whatever
  // the sink holds must then go on. Without it, nothing counts as held.
  // `stop` is a descriptor that becomes readable once the body is refused:
  // the transfer ends then, as when the sink says no, even while no byte
  // arrives.
  std::function<void()> flush;
  int stop = -1;

  static BodyPlan keep() { return {}; }
  static BodyPlan skip() { return {Kind::Skip, {}, {}, -1}; }
  static BodyPlan stream(std::function<Piece(std::string_view)> sink, std::function<void()> flush = {}, int stop = -1) {
    return {Kind::Stream, std::move(sink), std::move(flush), stop};
  }
};

// A body read as it arrives rather than once it is whole, so that a large
// reply is never held in memory: `start` runs the reader on a thread of its
// own, over the read end of a pipe, and gives the plan that streams the body
// into the pipe. The reader returns whether it takes the body: one it refuses
// (a document it cannot read) ends the transfer at once, however much of the
// body is still to come. `finish`, once `send` has returned, ends the body
// (complete or broken off) and waits for the reader. The reader always gets
// to the end of its descriptor: whatever it leaves unread is read and
// dropped, so the transfer never waits on it.
class PipedBody {
 public:
  explicit PipedBody(std::function<bool(int body)> read) : read_(std::move(read)) {}
  PipedBody(const PipedBody&) = delete;
  PipedBody& operator=(const PipedBody&) = delete;
  ~PipedBody();

  // Starts the reader; without a pipe or a thread to be had, keeps the body
  // whole instead (and `started` stays false).
  BodyPlan start();
  bool started() const { return started_; }
  // Ends the body and waits for the reader; throws again what the reader
  // threw. Does nothing when the reader was never started.
  void finish();
  // Whether the reader refused the body before the body had ended: what
  // it found, not the transfer's failure, is then why the transfer ended.
  bool refused() const { return refused_.load(); }

 private:
  std::function<bool(int)> read_;
  bool started_ = false;
  int write_end_ = -1;
  int stop_ = -1;                   // an eventfd, signalled when the reader refuses the body
  std::string pending_;             // arrived, not yet in the pipe
  std::atomic<bool> ended_{false};  // no more of the body goes into the pipe
  std::atomic<bool> refused_{false};
  std::thread thread_;
  std::exception_ptr escaped_;
};

struct Response {
  ResponseHead head;
  // The whole body when the plan kept it; empty otherwise.
  std::string body;
};

class HttpClient {
 public:
  // Fails when the token is no valid header value or libcurl cannot be set
  // up (both `Builder` failures).
  static velto_types::Result<std::shared_ptr<HttpClient>, http_error::HttpError> build(ClientOptions options);

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Sends the request once, waits for the head of the reply, asks `plan`
  // what to do with the body and waits for the end of the transfer. There is
  // no time limit. Failures: `Builder` (the URL does not parse), `Request`
  // (nothing or no head came back: resolution, connection, TLS, sending),
  // `Body` (the head came but the body broke off, its Content-Length cannot
  // be read, or the sink refused it).
  velto_types::Result<Response, http_error::HttpError> send(
      const Request& request, const std::function<BodyPlan(const ResponseHead&)>& plan) const;

  // The same, keeping every body.
  velto_types::Result<Response, http_error::HttpError> send(const Request& request) const;

  struct Impl;

 private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto_client::http_client
