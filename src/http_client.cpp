#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <velto_client/file_io.hpp>
#include <velto_client/http_client.hpp>
#include "openssl_error.hpp"
#include "transfer_loop.hpp"
#include <velto_client/shared/client_data.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/text.hpp>

namespace velto_client::http_client {

namespace {

// Large transfers (images, results) move in pieces of this size; small
// replies are unaffected.
constexpr long transfer_buffer_size = 512L * 1024L;

// Header names compare without regard to ASCII case.
constexpr auto& same_name = velto_types::text::equal_ignoring_ascii_case;
using http_error::ErrorKind;
using http_error::HttpError;
using openssl_error::openssl_error_text;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

X509Ptr read_first_certificate(std::string_view pem) {
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in) return nullptr;
  return X509Ptr(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

HttpError builder_error(std::string cause) { return {ErrorKind::Builder, std::nullopt, {std::move(cause)}}; }

CURLcode global_init() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Reads a file part with pread, so rewinds (a seek back to 0) cost nothing.
struct FileReader {
  FileSource source;
  std::uint64_t offset = 0;

  // The body cannot be finished as announced: the request fails instead of
  // sending a short part, or a part that is not the whole file.
  size_t changed() const {
    if (source.size_changed != nullptr) *source.size_changed = true;
    return CURL_READFUNC_ABORT;
  }

  static size_t read(char* buffer, size_t size, size_t count, void* user) {
    auto& self = *static_cast<FileReader*>(user);
    const std::uint64_t left = self.source.size - self.offset;
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, std::uint64_t{size} * count));
    if (want == 0) return 0;
    for (;;) {
      const ssize_t got = ::pread(self.source.fd, buffer, want, static_cast<off_t>(self.offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return CURL_READFUNC_ABORT;
      if (got == 0) return self.changed();
      self.offset += static_cast<std::uint64_t>(got);
      if (self.offset == self.source.size && self.grew()) return self.changed();
      return static_cast<size_t>(got);
    }
  }

  // Whether the file holds more than its announced size, asked when the last
  // announced byte has been read.
  bool grew() const {
    char probe = 0;
    for (;;) {
      const ssize_t got = ::pread(source.fd, &probe, 1, static_cast<off_t>(source.size));
      if (got < 0 && errno == EINTR) continue;
      return got > 0;
    }
  }

  static int seek(void* user, curl_off_t offset, int origin) {
    auto& self = *static_cast<FileReader*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > self.source.size) {
      return CURL_SEEKFUNC_CANTSEEK;
    }
    self.offset = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
  }
};

// The instant of the last progress of a tracked transfer, in steady-clock
// ticks since its epoch; the minimum before the first.
std::atomic<std::chrono::steady_clock::rep> progress_ticks{std::numeric_limits<std::chrono::steady_clock::rep>::min()};

void note_progress() {
  progress_ticks.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

// Whether a Content-Length value is a length: digits only, small enough for
// libcurl's counters.
bool readable_length(std::string_view value, curl_off_t& length) {
  if (value.empty() || value.size() > 18) return false;
  length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  return true;
}

// The state of one exchange, seen by the libcurl callbacks.
struct Transfer {
  const std::function<BodyPlan(const ResponseHead&)>* plan = nullptr;
  Response response;
  BodyPlan body_plan;
  bool head_done = false;
  bool skipped = false;       // the transfer was ended on purpose after the head
  bool sink_refused = false;  // the stream sink said no
  // Since when the stream sink holds pieces back.
  transfer_loop::Holding<std::chrono::steady_clock> holding;
  // The Content-Length that cannot be read, when one could not: the body's
  // end would otherwise be taken from the connection's end.
  std::optional<std::string> bad_length;
  std::optional<curl_off_t> declared_length;
  // Progress: what the exit flag asks, and whether moved bytes are noted.
  const shared::ExitFlag* exit_flag = nullptr;
  bool tracks_progress = false;
  curl_off_t moved = 0;
  // An exception must not unwind through libcurl's C frames: it ends the
  // transfer and is thrown again once libcurl has returned.
  std::exception_ptr escaped;

  template <class F>
  static size_t guarded(void* user, F&& work) noexcept {
    auto& self = *static_cast<Transfer*>(user);
    try {
      return work(self);
    } catch (...) {
      self.escaped = std::current_exception();
      return 0;
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    return guarded(user, [&](Transfer& self) { return self.header(data, size * count); });
  }
  static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    return guarded(user, [&](Transfer& self) { return self.body(data, size * count); });
  }

  size_t header(char* data, size_t length) {
    if (head_done) return length;  // trailers
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
      // A new head: an interim reply (100 Continue) may have come before.
      response.head.headers.clear();
      response.head.status = parse_status(line);
      return length;
    }
    if (line.empty()) {
      if (response.head.status >= 100 && response.head.status < 200) return length;
      head_done = true;
      body_plan = (*plan)(response.head);
      if (body_plan.kind == BodyPlan::Kind::Skip) {
        skipped = true;
        return 0;  // ends the transfer here; the body is never read
      }
      if (!length_readable()) return 0;
      reserve_body();
      return length;
    }
    auto& headers = response.head.headers;
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().value += ' ';
      headers.back().value += trim(line);
      return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return length;
  }

  size_t body(char* data, size_t length) {
    switch (body_plan.kind) {
      case BodyPlan::Kind::Keep: response.body.append(data, length); return length;
      case BodyPlan::Kind::Skip: skipped = true; return 0;
      case BodyPlan::Kind::Stream: {
        const Piece taken = body_plan.sink(std::string_view(data, length));
        if (taken == Piece::Refused) {
          sink_refused = true;
          return 0;
        }
        holding.took(taken == Piece::Held && body_plan.flush);
        return length;
      }
    }
    return 0;
  }

  // A kept body of announced length is collected into one allocation, not
  // copied over and over as it grows: large listings otherwise spend most of
  // their time moving bytes and faulting in fresh pages. An announced length
  // beyond the bound reserves the bound only; the rest grows as it comes.
  void reserve_body() {
    if (body_plan.kind != BodyPlan::Kind::Keep || !declared_length) return;
    constexpr curl_off_t bound = 256L * 1024L * 1024L;
    response.body.reserve(static_cast<size_t>(std::min(*declared_length, bound)));
  }

  // Every Content-Length of the head must be a length, and the same one.
  bool length_readable() {
    std::optional<curl_off_t> declared;
    for (const Header& header : response.head.headers) {
      if (!same_name(header.name, "Content-Length")) continue;
      curl_off_t length = 0;
      if (!readable_length(header.value, length) || (declared && *declared != length)) {
        bad_length = header.value;
        return false;
      }
      declared = length;
    }
    declared_length = declared;
    return true;
  }

  // Called by libcurl at least once a second during a transfer, and as data
  // moves: a non-zero answer aborts the transfer.
  static int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept {
    auto& self = *static_cast<Transfer*>(user);
    if (self.tracks_progress && received + sent != self.moved) {
      self.moved = received + sent;
      note_progress();
    }
    return self.exit_flag != nullptr && self.exit_flag->is_set() ? 1 : 0;
  }

  static std::uint16_t parse_status(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    std::uint16_t status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') return 0;
      status = static_cast<std::uint16_t>(status * 10 + (line[i] - '0'));
    }
    return status;
  }

  static std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The turns of one transfer on libcurl (`transfer_loop::run`); `code` is
// how it ended.
struct CurlTurns {
  CURLM* multi;
  CURL* easy;
  Transfer& transfer;
  CURLcode code = CURLE_OK;

  bool step() {
    int running = 0;
    if (const CURLMcode moved = curl_multi_perform(multi, &running); moved != CURLM_OK) {
      code = moved == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      return false;
    }
    if (running != 0) return true;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
    }
    return false;
  }

  // Waits on the transfer's sockets and on the body's stop descriptor.
  bool wait(std::chrono::milliseconds timeout) {
    curl_waitfd stop{transfer.body_plan.stop, CURL_WAIT_POLLIN, 0};
    const unsigned watched = stop.fd >= 0 ? 1 : 0;
    if (curl_multi_poll(multi, watched ? &stop : nullptr, watched, static_cast<int>(timeout.count()), nullptr) !=
        CURLM_OK) {
      code = CURLE_FAILED_INIT;
      return false;
    }
    if ((stop.revents & CURL_WAIT_POLLIN) != 0) {
      transfer.sink_refused = true;
      code = CURLE_WRITE_ERROR;
      return false;
    }
    return true;
  }

  void flush() { transfer.body_plan.flush(); }
};

// Runs the transfer to its end as `curl_easy_perform` would, and also
// watches the streamed body: what its sink holds back goes on once the
// oldest of it has been held `transfer_loop::hold_limit`, and a refusal
// ends the transfer at once, even while the device sends nothing more.
CURLcode perform(CURL* easy, Transfer& transfer) {
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CurlTurns turns{multi.get(), easy, transfer};
  transfer_loop::run(turns, transfer.holding);
  // Ends the transfer where it stands when it was broken off here.
  curl_multi_remove_handle(multi.get(), easy);
  return turns.code;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return same_name(h.name, name); });
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> last_transfer_progress() {
  using Clock = std::chrono::steady_clock;
  const Clock::rep ticks = progress_ticks.load(std::memory_order_relaxed);
  if (ticks == std::numeric_limits<Clock::rep>::min()) return std::nullopt;
  return Clock::time_point(Clock::duration(ticks));
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: break;
  }
  return "DELETE";
}

velto_types::Result<Certificate, HttpError> Certificate::from_pem(std::string_view pem) {
  ERR_clear_error();
  const X509Ptr cert = read_first_certificate(pem);
  if (!cert) return velto_types::Unexpected{builder_error(openssl_error_text("no PEM certificate found"))};
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), cert.get()) != 1) {
    return velto_types::Unexpected{builder_error(openssl_error_text("cannot encode the certificate"))};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return Certificate(std::string(data, static_cast<size_t>(length)));
}

bool valid_bearer_token(std::string_view token) {
  return std::none_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

const std::string* ResponseHead::find(std::string_view name) const {
  for (const Header& header : headers) {
    if (same_name(header.name, name)) return &header.value;
  }
  return nullptr;
}

struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::optional<std::string> authorization;  // the whole header line
  X509Ptr extra_root;
  std::shared_ptr<const shared::ExitFlag> exit_flag;

  ~Impl() {
    if (share) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->locks.at(static_cast<size_t>(data)).unlock();
  }

  // Runs when libcurl has set up a TLS context with the system's roots: adds
  // the extra root to them.
  static CURLcode add_extra_root(CURL*, void* ssl_ctx, void* user) {
    const auto& self = *static_cast<const Impl*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    // A store that already holds the certificate refuses it again; that is fine.
    X509_STORE_add_cert(store, self.extra_root.get());
    ERR_clear_error();
    return CURLE_OK;
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

// --- bodies read as they arrive -------------------------------------------------

namespace {

// Pieces of up to a transfer buffer pass through the pipe without the
// transfer waiting for the reader at every one of them (the kernel's default
// is 64 KiB; an unprivileged process may ask for up to 1 MiB).
constexpr int pipe_capacity = 1024 * 1024;
// The body arrives in pieces of a TLS record (16 KiB); gathered, it crosses
// the pipe in fewer writes, each waking the reader once.
constexpr std::size_t pipe_batch = 256 * 1024;

}  // namespace

PipedBody::~PipedBody() {
  try {
    finish();
  } catch (...) {  // nobody is left to take it
  }
}

BodyPlan PipedBody::start() {
  if (started_) return BodyPlan::keep();
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return BodyPlan::keep();
  ::fcntl(ends[1], F_SETPIPE_SZ, pipe_capacity);  // a smaller pipe only costs more wake-ups
  // Without it a refusal is seen only when the next piece arrives.
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int body = ends[0];
  try {
    thread_ = std::thread([this, body, stop = stop_] {
      try {
        if (!read_(body) && !ended_.load()) {
          refused_.store(true);
          if (stop >= 0) (void)::eventfd_write(stop, 1);
        }
      } catch (...) {
        escaped_ = std::current_exception();
      }
      // The writer must never block on a reader that stopped early.
      char rest[16 * 1024];
      for (;;) {
        const ssize_t got = ::read(body, rest, sizeof rest);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
      }
      ::close(body);
    });
  } catch (const std::system_error&) {
    ::close(ends[0]);
    ::close(ends[1]);
    if (stop_ >= 0) ::close(std::exchange(stop_, -1));
    return BodyPlan::keep();
  }
  started_ = true;
  write_end_ = ends[1];
  pending_.reserve(pipe_batch);
  const auto write_pending = [this] {
    const bool written = file_io::write_all(write_end_, pending_);
    pending_.clear();
    return written;
  };
  return BodyPlan::stream(
      [this, write_pending](std::string_view piece) {
        if (refused_.load()) return Piece::Refused;
        pending_.append(piece);
        if (pending_.size() < pipe_batch) return pending_.empty() ? Piece::Passed : Piece::Held;
        return write_pending() ? Piece::Passed : Piece::Refused;
      },
      [this, write_pending] {
        // The result is dropped: the reader reads the pipe to its end, so
        // the read end stays open as long as this one and a write cannot fail.
        if (!pending_.empty()) (void)write_pending();
      },
      stop_);
}

void PipedBody::finish() {
  if (write_end_ >= 0) {
    ended_.store(true);
    // What a refusing reader would only drop stays out of the pipe.
    if (!refused_.load()) (void)file_io::write_all(write_end_, pending_);  // cannot fail: the reader reads to the end
    pending_.clear();
    ::close(write_end_);
    write_end_ = -1;
  }
  if (thread_.joinable()) thread_.join();
  if (stop_ >= 0) ::close(std::exchange(stop_, -1));
  if (escaped_) std::rethrow_exception(std::exchange(escaped_, nullptr));
}

velto_types::Result<std::shared_ptr<HttpClient>, HttpError> HttpClient::build(ClientOptions options) {
  if (const CURLcode init = global_init(); init != CURLE_OK) {
    return velto_types::Unexpected{
        builder_error(fmt::format("cannot initialise libcurl: {}", curl_easy_strerror(init)))};
  }
  auto impl = std::make_unique<Impl>();
  if (options.bearer_token) {
    if (!valid_bearer_token(*options.bearer_token)) {
      return velto_types::Unexpected{builder_error("Invalid bearer header value")};
    }
    impl->authorization = "Authorization: Bearer " + *options.bearer_token;
  }
  if (options.root_certificate) {
    impl->extra_root = read_first_certificate(options.root_certificate->pem());
    if (!impl->extra_root) {
      return velto_types::Unexpected{builder_error(openssl_error_text("no PEM certificate found"))};
    }
  }
  impl->exit_flag = std::move(options.exit_flag);
  impl->share = curl_share_init();
  if (impl->share == nullptr) return velto_types::Unexpected{builder_error("cannot create a libcurl share")};
  const bool shared = curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
                      curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
  if (!shared) return velto_types::Unexpected{builder_error("cannot set up the libcurl share")};
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

velto_types::Result<Response, HttpError> HttpClient::send(const Request& request) const {
  static const std::function<BodyPlan(const ResponseHead&)> keep = [](const ResponseHead&) { return BodyPlan::keep(); };
  return send(request, keep);
}

velto_types::Result<Response, HttpError> HttpClient::send(
    const Request& request, const std::function<BodyPlan(const ResponseHead&)>& plan) const {
  const auto failure = [&](ErrorKind kind, std::string cause) {
    return velto_types::Unexpected{HttpError{kind, request.url, {std::move(cause)}}};
  };
  // Declared before the handle, so they outlive it.
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  std::vector<std::unique_ptr<FileReader>> readers;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return failure(ErrorKind::Builder, "cannot create a libcurl handle");
  CURL* const e = easy.get();
  std::array<char, CURL_ERROR_SIZE> error_text{};
  Transfer transfer;
  transfer.plan = &plan;

  // Every option must take: a share, a protocol list or a TLS hook that
  // silently did not would change what the request does.
  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(e, option, value);
  };

  set(CURLOPT_ERRORBUFFER, error_text.data());
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  // The path goes out exactly as the caller built it: a tag ".." must stay a
  // tag, not climb to the parent resource.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_SHARE, impl_->share);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_VERBOSE, 0L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Behind a proxy, the proxy's answer to CONNECT is not the device's reply.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Reading the platform's whole CA bundle costs about 100 ms at every start;
  // its hashed directory holds the same roots and is searched per issuer
  // while a chain is verified. So the bundle is skipped wherever libcurl
  // knows that directory.
  char* ca_directory = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CAPATH, &ca_directory) == CURLE_OK && ca_directory != nullptr &&
      *ca_directory != '\0') {
    set(CURLOPT_CAINFO, nullptr);
  }
  set(CURLOPT_COOKIEFILE, "");  // the cookie engine, on the share's store
  set(CURLOPT_BUFFERSIZE, transfer_buffer_size);
  set(CURLOPT_UPLOAD_BUFFERSIZE, transfer_buffer_size);
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  transfer.exit_flag = impl_->exit_flag.get();
  transfer.tracks_progress = request.tracks_progress;
  if (transfer.exit_flag != nullptr || transfer.tracks_progress) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set(CURLOPT_XFERINFODATA, &transfer);
  }
  if (impl_->extra_root) {
    set(CURLOPT_SSL_CTX_FUNCTION, &Impl::add_extra_root);
    set(CURLOPT_SSL_CTX_DATA, impl_.get());
  }

  // Headers: the default ones, then the request's. "Expect:" keeps libcurl
  // from waiting for a 100 Continue before large bodies.
  const auto add = [&](const std::string& line) {
    // Appending keeps the head of a non-empty list; a failure leaves it intact.
    curl_slist* head = curl_slist_append(header_list.get(), line.c_str());
    if (head == nullptr) return false;
    if (!header_list) header_list.reset(head);
    return true;
  };
  bool headers_ok = true;
  if (impl_->authorization) headers_ok = add(*impl_->authorization);
  for (const Header& header : request.headers) headers_ok = headers_ok && add(header.name + ": " + header.value);
  headers_ok = headers_ok && add("Expect:");

  const bool body_method =
      request.method == Method::Post || request.method == Method::Put || request.method == Method::Patch;
  if (request.form) {
    mime.reset(curl_mime_init(e));
    if (!mime) return failure(ErrorKind::Builder, "cannot create a multipart form");
    for (const FormPart& part : *request.form) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      if (p == nullptr || curl_mime_name(p, part.name.c_str()) != CURLE_OK) {
        return failure(ErrorKind::Builder, "cannot add a multipart part");
      }
      if (part.filename && curl_mime_filename(p, part.filename->c_str()) != CURLE_OK) {
        return failure(ErrorKind::Builder, "cannot set a part's file name");
      }
      if (part.content_type && curl_mime_type(p, part.content_type->c_str()) != CURLE_OK) {
        return failure(ErrorKind::Builder, "cannot set a part's content type");
      }
      CURLcode set = CURLE_OK;
      if (const auto* text = std::get_if<std::string>(&part.data)) {
        set = curl_mime_data(p, text->data(), text->size());
      } else {
        const auto& source = std::get<FileSource>(part.data);
        readers.push_back(std::make_unique<FileReader>(FileReader{source, 0}));
        set = curl_mime_data_cb(p, static_cast<curl_off_t>(source.size), &FileReader::read, &FileReader::seek, nullptr,
                                readers.back().get());
      }
      if (set != CURLE_OK) return failure(ErrorKind::Builder, "cannot set a part's content");
    }
    set(CURLOPT_MIMEPOST, mime.get());
  } else if (request.body || body_method) {
    static const char empty[] = "";
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view(empty, 0);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    // libcurl would otherwise label the body as a urlencoded form.
    if (!has_header(request.headers, "Content-Type")) headers_ok = headers_ok && add("Content-Type:");
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (!headers_ok) return failure(ErrorKind::Builder, "cannot build the request headers");
  set(CURLOPT_HTTPHEADER, header_list.get());
  if (request.method != Method::Get && request.method != Method::Post) {
    set(CURLOPT_CUSTOMREQUEST, std::string(method_name(request.method)).c_str());
  } else if (request.method == Method::Get && (request.body || request.form)) {
    set(CURLOPT_CUSTOMREQUEST, "GET");
  }

  if (setup != CURLE_OK) {
    return failure(ErrorKind::Builder, fmt::format("cannot set up the transfer: {}", curl_easy_strerror(setup)));
  }

  // libcurl never reads an empty part: whether its file is still empty is
  // asked here.
  for (const auto& reader : readers) {
    if (reader->source.size == 0 && reader->grew()) {
      reader->changed();
      return failure(ErrorKind::Request, "the file to send changed size");
    }
  }
  if (request.tracks_progress) note_progress();
  const CURLcode code = perform(e, transfer);
  // A transfer's end counts as progress: what waits for its outcome counts
  // its time-out from here.
  if (request.tracks_progress) note_progress();
  if (transfer.escaped) std::rethrow_exception(transfer.escaped);
  if (transfer.bad_length) {
    std::string cause = "invalid Content-Length: ";
    velto_types::debug::append_str(cause, *transfer.bad_length);
    return failure(ErrorKind::Body, std::move(cause));
  }
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.skipped && !transfer.sink_refused)) {
    return std::move(transfer.response);
  }
  ErrorKind kind = ErrorKind::Request;
  if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    kind = ErrorKind::Builder;
  } else if (transfer.head_done) {
    kind = ErrorKind::Body;
  }
  HttpError error{kind, request.url, {curl_easy_strerror(code)}};
  if (error_text[0] != '\0' && error.causes.front() != error_text.data()) error.causes.emplace_back(error_text.data());
  return velto_types::Unexpected{std::move(error)};
}

}  // namespace velto_client::http_client
