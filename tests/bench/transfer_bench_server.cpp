// The device end of the transfer benchmark (http_transfer_bench.py): a small
// HTTPS/1.1 server on 127.0.0.1 that takes uploads and serves downloads at
// native speed, so that the clients, not the server, set the pace. One
// connection at a time, blocking, one thread.
//
//   transfer_bench_server --cert CRT --key KEY --block FILE --download-size N
//                         --port-file FILE [--verify-uploads N] [--lifetime SECONDS]
//
//   POST /v1/dut/binary-images       a multipart upload; the body is read and
//                                    dropped (only the size of the first part
//                                    is kept, and its SHA-256 for the first N
//                                    uploads); answers 201 with a request UUID
//   GET  /v1/dut/binary-images/bench N bytes: the block file repeated
//   anything else                    404
//
// Prints one JSON line a request: method, path, status, body bytes, the
// first part's size (and SHA-256), the TLS version and cipher, the request's
// wall time and the CPU time the server spent on it. Stops on SIGTERM, when
// its standard input closes, or after the lifetime (default 1800 s).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace {

// Size of the connection's read buffer and the largest slice of the block file passed to one
// download write (256 KiB).
constexpr std::size_t kIoSize = 256 * 1024;
// Limit on a request head and on the first multipart part's head; it stays below kIoSize, so a
// head that is still growing never fills the whole read buffer.
constexpr std::size_t kMaxHead = 64 * 1024;
// The end of the first part is found in the last bytes of the body: its
// closing delimiter, the later parts and the final delimiter fit in these.
constexpr std::size_t kTail = 16 * 1024;

// Thrown for any problem with one connection; run catches it per connection and goes on accepting,
// while main catches every other std::exception and exits with 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Takes the oldest error off OpenSSL's error queue and formats it into at most 255 characters plus
// the terminating NUL.
std::string ssl_error_text() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

// User plus system CPU time of the whole process, in seconds (1 s and 250000 µs gives 1.25); serve
// takes the difference around one request, which on this single thread is that request's cost.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// The cast to unsigned char keeps bytes above 0x7f out of the negative range that std::tolower
// does not accept.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Two lowercase digits per byte, high nibble first: 0xa7 becomes "a7".
std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Owns one EVP SHA-256 context and frees it on destruction; copying is deleted so two objects
// never free the same context.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw Failure("SHA-256 unavailable");
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const char* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
  // Finishes the digest, so it is called once, after the last update.
  std::string hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, digest, &n);
    return hex(digest, n);
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Filled by parse; download_size stays 0 unless given, which makes every GET body empty.
struct Options {
  std::string cert, key, block_file, port_file;
  std::uint64_t download_size = 0;
  unsigned verify_uploads = 0;
  unsigned lifetime = 1800;
};

// One TLS connection, read through a buffer.
class Connection {
 public:
  // Bytes in buffer_[start_, end_) are read but not yet taken.
  Connection(SSL* ssl) : ssl_(ssl), buffer_(kIoSize) {}

  // Bytes already read and not yet taken.
  std::string_view pending() const { return {buffer_.data() + start_, end_ - start_}; }
  // n must not exceed pending().size(); nothing checks it.
  void take(std::size_t n) { start_ += n; }
  // Reads more; false at a clean end of the connection.
  bool fill() {
    // Once everything is taken, rewinding lets the next read use the whole buffer.
    if (start_ == end_) start_ = end_ = 0;
    // Compaction happens only when the free space at the end is gone; callers call fill with
    // either nothing or less than kMaxHead pending, so a full buffer always has taken bytes to
    // drop.
    if (end_ == buffer_.size()) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    const int n = SSL_read(ssl_, buffer_.data() + end_, static_cast<int>(buffer_.size() - end_));
    if (n <= 0) {
      const int e = SSL_get_error(ssl_, n);
      // A close_notify from the peer and a syscall-level end, such as the peer closing TCP without
      // close_notify, both count as the end of the connection; any other TLS error throws.
      if (e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL) return false;
      throw Failure("TLS read: " + ssl_error_text());
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
  void write(std::string_view data) {
    while (!data.empty()) {
      // Writes at most 1 GiB per call so the length fits in an int; the loop advances by what each
      // call reports written.
      const int n = SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
      if (n <= 0) throw Failure("TLS write: " + ssl_error_text());
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  SSL* ssl_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
};

// A missing content_length is treated as a body of 0 bytes by serve.
struct Request {
  std::string method, target, content_type;
  std::optional<std::uint64_t> content_length;
  bool chunked = false, expect_continue = false, close = false;
};

// Reads a request head; nullopt when the connection ended between requests.
std::optional<Request> read_head(Connection& c) {
  std::size_t end;
  for (;;) {
    end = c.pending().find("\r\n\r\n");
    if (end != std::string_view::npos) break;
    // Checked before reading more, so a head may reach kMaxHead plus one read before it is
    // refused.
    if (c.pending().size() > kMaxHead) throw Failure("request head too long");
    if (!c.fill()) {
      // Returns nullopt only when nothing of a next request has arrived; a partial head throws
      // instead.
      if (c.pending().empty()) return std::nullopt;
      throw Failure("connection ended inside a request head");
    }
  }
  // Copied because the next fill may move or overwrite the bytes the view points at.
  const std::string head(c.pending().substr(0, end));
  c.take(end + 4);
  Request r;
  std::size_t line_end = head.find("\r\n");
  const std::string_view line = std::string_view(head).substr(0, line_end);
  // The method ends at the first space and the target at the last, so "GET /a HTTP/1.1" gives sp1
  // = 3, sp2 = 6 and the target "/a"; the version is not checked.
  const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) throw Failure("bad request line");
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Each field line starts after the previous CRLF; the last one has no CRLF and runs to the end
  // of the head. When a field repeats, the later value wins.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view field = std::string_view(head).substr(start, line_end - start);
    const std::size_t colon = field.find(':');
    // A line without a colon is skipped.
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(field.substr(0, colon));
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "content-length") {
      r.content_length = std::stoull(std::string(value));
    } else if (name == "transfer-encoding") {
      // Any Transfer-Encoding that mentions "chunked", in any case, marks the request chunked.
      r.chunked = lower(value).find("chunked") != std::string::npos;
    } else if (name == "expect") {
      r.expect_continue = lower(value) == "100-continue";
    } else if (name == "content-type") {
      r.content_type = value;
    } else if (name == "connection") {
      r.close = lower(value) == "close";
    }
  }
  return r;
}

// body counts every body byte read; first_part is set only when the first part's closing delimiter
// is found; first_part_sha256 stays empty unless hashing was asked for.
struct Upload {
  std::uint64_t body = 0;
  std::optional<std::uint64_t> first_part;
  std::string first_part_sha256;
};

// Reads a multipart body of known length. The first part's data starts after
// its head and ends at the next delimiter, which is looked for only in the
// last bytes of the body; everything before those is the part's data. With
// `verify`, that data is hashed as it goes, a window behind the reading.
Upload read_multipart(Connection& c, std::uint64_t length, std::string_view boundary, bool verify) {
  Upload up;
  // The CRLF before "--" belongs to the delimiter, so it is not counted in the part's data.
  const std::string delimiter = "\r\n--" + std::string(boundary);
  std::optional<Sha256> sha;
  if (verify) sha.emplace();
  std::string head;              // the body's start, until the first part's data
  std::string held;              // the last bytes read, not yet known to be data
  std::uint64_t data_bytes = 0;  // bytes of the first part's data passed on
  bool in_data = false;
  std::uint64_t remaining = length;
  // Takes exactly `length` bytes and no more, so the next request's bytes stay in the buffer.
  while (remaining > 0) {
    if (c.pending().empty() && !c.fill()) throw Failure("connection ended inside a body");
    std::string_view piece =
        c.pending().substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(remaining, c.pending().size())));
    c.take(piece.size());
    remaining -= piece.size();
    up.body += piece.size();
    if (!in_data) {
      // head never reaches kMaxHead here, because reaching it without a blank line throws below.
      const std::size_t room = kMaxHead - head.size();
      head.append(piece.substr(0, std::min(room, piece.size())));
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (head.size() >= kMaxHead) throw Failure("multipart head too long");
        piece = {};
        continue;
      }
      // The body must open with "--" and the boundary; a preamble before it is refused.
      if (head.rfind("--" + std::string(boundary), 0) != 0) throw Failure("body does not start with the boundary");
      // consumed_before is how much of head came from earlier pieces: with 100 bytes held, 500
      // appended and the blank line ending at byte 154, 54 bytes of this piece are head and 446
      // are data.
      const std::size_t consumed_before = head.size() - std::min(room, piece.size());
      piece.remove_prefix(end + 4 - consumed_before);
      head.resize(end + 4);
      in_data = true;
    }
    held.append(piece);
    // Keeps held between kTail and 2 × kTail bytes: at 40000 bytes, 23616 are passed on as data
    // and 16384 kept.
    if (held.size() > 2 * kTail) {
      const std::size_t pass = held.size() - kTail;
      if (sha) sha->update(held.data(), pass);
      data_bytes += pass;
      held.erase(0, pass);
    }
  }
  // A body that ended inside the part head has no first part.
  if (!in_data) return up;
  const std::size_t end = held.find(delimiter);
  if (end == std::string::npos) return up;
  if (sha) {
    sha->update(held.data(), end);
    up.first_part_sha256 = sha->hex_digest();
  }
  // The part's size is what was already passed on plus the bytes before the delimiter: 23616 +
  // 1000 gives 24616.
  up.first_part = data_bytes + end;
  return up;
}

// Reads and drops exactly `length` bytes so the next request head starts where it should.
void discard(Connection& c, std::uint64_t length) {
  while (length > 0) {
    if (c.pending().empty() && !c.fill()) throw Failure("connection ended inside a body");
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, c.pending().size()));
    c.take(n);
    length -= n;
  }
}

// Escapes quotes and backslashes and drops bytes below 0x20 rather than escaping them, so the
// result never breaks the one-line output; bytes from 0x80 up pass unchanged.
std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) < 0x20) continue;
    out += ch;
  }
  return out + '"';
}

// Sends no Connection header, so the connection stays open for the next request.
void respond(Connection& c, int status, std::string_view reason, std::string_view type, std::string_view body) {
  c.write("HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " + std::string(type) +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  c.write(body);
}

// `uploads` belongs to run and is passed by reference, so --verify-uploads counts uploads over all
// connections, not per connection.
void serve(SSL* ssl, const Options& options, const std::string& block, unsigned& uploads) {
  Connection c(ssl);
  const std::string protocol = SSL_get_version(ssl);
  const std::string cipher = SSL_get_cipher_name(ssl);
  for (;;) {
    const auto request = read_head(c);
    if (!request) return;
    // Timing starts after the head is parsed and ends after the response is written.
    const auto started = std::chrono::steady_clock::now();
    const double cpu_before = cpu_seconds();
    // A chunked body cannot be measured or skipped here, so the connection ends after the 411.
    if (request->chunked) {
      respond(c, 411, "Length Required", "text/plain", "a Content-Length is required\n");
      return;
    }
    // Sent before the body is read, whatever the route.
    if (request->expect_continue) c.write("HTTP/1.1 100 Continue\r\n\r\n");
    const std::uint64_t length = request->content_length.value_or(0);
    int status = 404;
    Upload upload;
    std::uint64_t sent = 0;
    if (request->method == "POST" && request->target == "/v1/dut/binary-images") {
      // For `multipart/form-data; boundary="abc"; x=1` the text after "boundary=" is cut at ';'
      // and the quotes are removed, giving abc.
      const std::size_t b = request->content_type.find("boundary=");
      if (b == std::string::npos) throw Failure("multipart body without a boundary");
      std::string boundary = request->content_type.substr(b + 9);
      boundary = boundary.substr(0, boundary.find(';'));
      if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
      // The post-increment counts every upload: with --verify-uploads 2, uploads 0 and 1 are
      // hashed and later ones are not.
      upload = read_multipart(c, length, boundary, uploads++ < options.verify_uploads);
      status = 201;
      respond(c, status, "Created", "application/json", "{\"requestUuid\":\"6f1c2e3a-1111-4222-8333-444455556666\"}");
    } else if (request->method == "GET" && request->target == "/v1/dut/binary-images/bench") {
      // Any request body is dropped first so the stream stays aligned for the next request.
      discard(c, length);
      status = 200;
      c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
              std::to_string(options.download_size) + "\r\n\r\n");
      std::uint64_t offset = 0;
      // Each write is capped by what is left to send, the rest of the block from offset, and
      // kIoSize; a 100000-byte block and 250000 bytes to send take three writes, with offset
      // wrapping to 0 in between. run refuses an empty block, so the modulo never divides by zero.
      while (sent < options.download_size) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({options.download_size - sent, block.size() - offset, kIoSize}));
        c.write(std::string_view(block).substr(static_cast<std::size_t>(offset), n));
        sent += n;
        offset = (offset + n) % block.size();
      }
    } else {
      discard(c, length);
      respond(c, 404, "Not Found", "application/json",
              "{\"statusCode\":404,\"reason\":\"Not Found\",\"message\":\"no such route\"}");
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    std::string line = "{\"method\":" + json_text(request->method) + ",\"path\":" + json_text(request->target) +
                       ",\"status\":" + std::to_string(status) + ",\"body_bytes\":" + std::to_string(upload.body) +
                       ",\"sent_bytes\":" + std::to_string(sent);
    // Part fields appear only for an upload whose first part was found.
    if (upload.first_part) line += ",\"part_bytes\":" + std::to_string(*upload.first_part);
    if (!upload.first_part_sha256.empty()) line += ",\"part_sha256\":" + json_text(upload.first_part_sha256);
    line += ",\"tls\":" + json_text(protocol) + ",\"cipher\":" + json_text(cipher) +
            ",\"wall_s\":" + std::to_string(wall.count()) + ",\"cpu_s\":" + std::to_string(cpu_seconds() - cpu_before) +
            "}\n";
    std::fputs(line.c_str(), stdout);
    // Flushed after each line so the reader sees every request as it finishes.
    std::fflush(stdout);
    // Ending here lets run send close_notify and close the socket.
    if (request->close) return;
  }
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the argument after the flag and moves past it; a repeated flag overwrites the earlier
    // value.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw Failure(std::string(a) + " needs a value");
      return argv[++i];
    };
    if (a == "--cert")
      o.cert = value();
    else if (a == "--key")
      o.key = value();
    else if (a == "--block")
      o.block_file = value();
    else if (a == "--port-file")
      o.port_file = value();
    else if (a == "--download-size")
      o.download_size = std::stoull(value());
    else if (a == "--lifetime")
      o.lifetime = static_cast<unsigned>(std::stoul(value()));
    else if (a == "--verify-uploads")
      o.verify_uploads = static_cast<unsigned>(std::stoul(value()));
    else
      throw Failure("unknown argument " + std::string(a));
  }
  // Only these four are required; --download-size, --verify-uploads and --lifetime keep their
  // defaults.
  if (o.cert.empty() || o.key.empty() || o.block_file.empty() || o.port_file.empty()) {
    throw Failure(
        "usage: transfer_bench_server --cert CRT --key KEY --block FILE --download-size N "
        "--port-file FILE [--verify-uploads N] [--lifetime SECONDS]");
  }
  return o;
}

int run(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::ifstream block_in(options.block_file, std::ios::binary);
  const std::string block((std::istreambuf_iterator<char>(block_in)), std::istreambuf_iterator<char>());
  // An unreadable file also yields an empty string and is refused here.
  if (block.empty()) throw Failure("empty block file");

  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), options.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), options.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw Failure("TLS setup: " + ssl_error_text());
  }
  // Handshakes below TLS 1.2 are refused.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Loopback only; the port is left 0 so the kernel picks one, and getsockname reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw Failure(std::string("listen: ") + std::strerror(errno));
  }
  {
    // Written to a .tmp file and renamed, so a reader waiting for the port file sees it whole or
    // not at all.
    std::ofstream port(options.port_file + ".tmp");
    port << ntohs(addr.sin_port) << "\n";
  }
  std::rename((options.port_file + ".tmp").c_str(), options.port_file.c_str());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetime);
  unsigned uploads = 0;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // The one-second timeout makes the deadline checked about every second while idle; during a
    // connection serve blocks, so the deadline and stdin are checked only between connections.
    const int ready = poll(fds, 2, 1000);
    if (std::chrono::steady_clock::now() > deadline) return 0;
    if (ready < 0 && errno != EINTR) throw Failure(std::string("poll: ") + std::strerror(errno));
    if (ready <= 0) continue;
    // A readable stdin yields one byte; end of file or an error stops the server, and any other
    // byte is dropped.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again.
    if (fd < 0) continue;
    // Disables Nagle's algorithm so small writes such as the 100 Continue line and response heads
    // go out without delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
    SSL_set_fd(ssl.get(), fd);
    try {
      // A failed handshake is logged like any other Failure, and the server goes on with the next
      // connection.
      if (SSL_accept(ssl.get()) != 1) throw Failure("TLS handshake: " + ssl_error_text());
      serve(ssl.get(), options, block, uploads);
      // Sends close_notify once without waiting for the peer's.
      SSL_shutdown(ssl.get());
    } catch (const Failure& failure) {
      std::fprintf(stderr, "transfer_bench_server: %s\n", failure.what());
    }
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a peer that has gone would end the process; ignored, the write fails
  // and becomes a Failure for that connection.
  signal(SIGPIPE, SIG_IGN);
  try {
    // run returns 0 when the lifetime ends or stdin closes.
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_bench_server: %s\n", e.what());
    return 1;
  }
}
