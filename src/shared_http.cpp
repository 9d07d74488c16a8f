#include <velto_client/shared_http.hpp>

#include <velto_types/error.hpp>
#include <velto_types/json/value.hpp>
#include <velto_types/text.hpp>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velto_client::shared {

namespace {

using velto_types::Unexpected;
using velto_types::http_responses::ErrorResponse;
using error::VeltoClientError;

constexpr std::string_view log_target = "velto_client::shared";

// The sites of a helper's client errors.
struct Sites {
  error::ErrorSite no_client;
  error::ErrorSite other_status;
};
constexpr Sites json_sites{error::sites::json_no_client, error::sites::json_other_status};
constexpr Sites download_file_sites{error::sites::download_file_no_client, error::sites::download_file_other_status};
constexpr Sites download_string_sites{error::sites::download_string_no_client,
                                      error::sites::download_string_other_status};
constexpr Sites upload_sites{error::sites::upload_no_client, error::sites::upload_other_status};

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes what it held and takes `fd`.
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  // Closes now; false (with errno set) when the close reported a failure.
  bool reset() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

VeltoClientError no_client(const Sites& sites) {
  VELTO_LOG_ERROR(log_target, "HTTP client is not set");
  return error::client_error("HTTP client is not set", sites.no_client);
}

VeltoClientError other_status(std::uint16_t status, const Sites& sites) {
  std::string message = fmt::format("Other HTTP ({}) failure", status_text(status));
  VELTO_LOG_ERROR(log_target, "{}", message);
  return error::client_error(std::move(message), sites.other_status);
}

std::string make_url(const Config& config, std::string_view path) {
  return fmt::format("https://{}/{}", config.hostname, path);
}

bool device_error_status(std::uint16_t status) {
  return status == 400 || status == 401 || status == 403 || status == 404 || status == 409;
}

// Reads the device's error record out of an error reply's body.
velto_types::Result<ErrorResponse, VeltoClientError> read_error_record(std::uint16_t status,
                                                                       const http::Response& response) {
  const std::string text = decode_text(response.body, response.head.find("Content-Type"));
  auto value = velto_types::json::parse_value(text);
  if (!value) return Unexpected{VeltoClientError::from(std::move(value).error())};
  auto record = velto_types::error::read_http_error(status, *value);
  if (!record) return Unexpected{VeltoClientError::from(std::move(record).error())};
  VELTO_LOG_DEBUG(log_target, "Extracted error HTTP response: {}",
                  std::visit([](const auto& r) { return velto_types::to_debug(r); }, record->value));
  return ErrorResponse{std::move(record).value()};
}

// Sends a JSON or upload request and maps the reply's status (the statuses of
// the request helper).
detail::RawResult send_mapped(const http::HttpClient& client, const http::Request& request, const Sites& sites) {
  auto response = client.send(request, [](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    switch (head.status) {
      case 200:
      case 201:
        return http::BodyPlan::keep();
      case 202:
        VELTO_LOG_INFO(log_target, "Request accepted but processing not complete");
        return http::BodyPlan::keep();
      case 204:
        VELTO_LOG_INFO(log_target, "Request successful but no content to return");
        return http::BodyPlan::skip();
      default:
        return device_error_status(head.status) ? http::BodyPlan::keep() : http::BodyPlan::skip();
    }
  });
  if (!response) return Unexpected{VeltoClientError::from(std::move(response).error())};
  const std::uint16_t status = response->head.status;
  switch (status) {
    case 200:
    case 201:
    case 202:
      return detail::RawOutcome{std::move(response->body), std::nullopt};
    case 204:
      return detail::RawOutcome{};
    default:
      break;
  }
  if (!device_error_status(status)) return Unexpected{other_status(status, sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return detail::RawOutcome{std::nullopt, std::move(record).value()};
}

// --- text decoding -----------------------------------------------------------

// windows-1252, which also serves the labels iso-8859-1 and us-ascii.
std::string windows_1252(std::string_view in) {
  static constexpr std::array<char16_t, 32> high = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size());
  for (const char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    velto_types::text::append_utf8(out, b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b);
  }
  return out;
}

// Any other charset the C library knows, decoded through iconv; each byte
// that does not decode becomes one U+FFFD, as in the other decoders. None:
// the label names no charset the library has.
std::optional<std::string> iconv_lossy(std::string_view in, const std::string& charset) {
  // A "/" would let the label carry iconv's own conversion flags.
  if (charset.find('/') != std::string::npos) return std::nullopt;
  // Without a byte order mark, "utf-16" means little-endian on the web.
  const std::string from = charset == "utf-16" ? "UTF-16LE" : charset;
  const iconv_t converter = ::iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 2);
  std::array<char, 4096> chunk{};
  char* source = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* target = chunk.data();
    size_t room = chunk.size();
    const size_t done = ::iconv(converter, &source, &left, &target, &room);
    const int failure = errno;
    out.append(chunk.data(), static_cast<size_t>(target - chunk.data()));
    if (done != static_cast<size_t>(-1) || failure == E2BIG) continue;
    out.append(velto_types::text::replacement_character);
    if (failure == EINVAL) {
      left = 0;  // an incomplete sequence at the end
    } else {
      ++source;
      --left;
    }
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(converter);
  return out;
}

std::string charset_of(std::string_view content_type) {
  const std::string type = velto_types::text::ascii_lowercase(content_type);
  size_t at = 0;
  while ((at = type.find("charset", at)) != std::string::npos) {
    size_t i = at + 7;
    const bool parameter_start = at > 0 && (type[at - 1] == ';' || type[at - 1] == ' ' || type[at - 1] == '\t');
    while (i < type.size() && (type[i] == ' ' || type[i] == '\t')) ++i;
    if (!parameter_start || i >= type.size() || type[i] != '=') {
      at += 7;
      continue;
    }
    ++i;
    while (i < type.size() && (type[i] == ' ' || type[i] == '\t')) ++i;
    if (i < type.size() && type[i] == '"') {
      const size_t end = type.find('"', i + 1);
      return type.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    }
    size_t end = i;
    while (end < type.size() && type[end] != ';' && type[end] != ' ' && type[end] != '\t') ++end;
    return type.substr(i, end - i);
  }
  return {};
}

// --- MIME types --------------------------------------------------------------

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

size_t token_end(std::string_view text, size_t i) {
  while (i < text.size() && token_char(text[i])) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
bool valid_mime_type(std::string_view text) {
  size_t i = token_end(text, 0);
  if (i == 0 || i >= text.size() || text[i] != '/') return false;
  const size_t subtype = i + 1;
  i = token_end(text, subtype);
  if (i == subtype) return false;
  const auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  for (;;) {
    skip_space();
    if (i == text.size()) return true;
    if (text[i] != ';') return false;
    ++i;
    skip_space();
    const size_t name = i;
    i = token_end(text, i);
    if (i == name || i >= text.size() || text[i] != '=') return false;
    ++i;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return false;
      ++i;
    } else {
      const size_t value = i;
      i = token_end(text, i);
      if (i == value) return false;
    }
  }
}

// --- files -------------------------------------------------------------------

velto_types::Result<std::string, VeltoClientError> read_whole(int fd) {
  std::string data;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
    if (got == 0) return data;
    data.append(buffer.data(), static_cast<size_t>(got));
  }
}

bool write_all(int fd, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t put = ::write(fd, piece.data(), piece.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    piece.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// A download in progress: the temporary file beside the target, created when
// the head of a 200 reply has arrived.
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  // Creates the temporary file, with the target's permissions when the
  // target exists (as rewriting it in place would keep them), else with the
  // defaults for new files. Fails, with errno set, as creating the target
  // itself would: no such directory, no permission, a directory in the way.
  bool create() {
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      return false;
    }
    const auto slash = target_.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = fmt::format("{}.{}.{:08x}.part", directory, name, entropy());
      fd_.adopt(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_) {
        if (exists) ::fchmod(fd_.get(), existing.st_mode & 07777);
        return true;
      }
      if (errno != EEXIST) break;
    }
    path_.clear();
    return false;
  }

  bool write(std::string_view piece) { return write_all(fd_.get(), piece); }

  // Closes the file and puts it in the target's place.
  bool commit() {
    if (!fd_.reset()) return false;
    if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

  // Removes the temporary file, if there is one.
  void discard() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string target_;
  std::string path_;
  Fd fd_;
};

}  // namespace

// --- status texts ----------------------------------------------------------------

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(std::uint16_t status) {
  const std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

std::string decode_text(std::string_view body, const std::string* content_type) {
  static constexpr std::array<std::string_view, 12> single_byte = {
      "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",     "us-ascii",
      "ascii",      "cp1252",    "windows-1252", "x-cp1252", "cp819", "ibm819"};
  if (content_type) {
    const std::string charset = charset_of(*content_type);
    for (const std::string_view label : single_byte) {
      if (charset == label) return windows_1252(body);
    }
    if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
      if (auto text = iconv_lossy(body, charset)) return std::move(*text);
    }
  }
  // UTF-8: named, not named, or a name no decoder here knows.
  return velto_types::text::utf8_lossy(body);
}

std::string escape_form_filename(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

velto_types::Result<http::Certificate, VeltoClientError> load_root_certificate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Unexpected{VeltoClientError(velto_types::error::BadArgument::with_message("Root CA file was not found"))};
  }
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  auto pem = read_whole(fd.get());
  if (!pem) return Unexpected{std::move(pem).error()};
  auto certificate = http::Certificate::from_pem(*pem);
  if (!certificate) return Unexpected{VeltoClientError::from(std::move(certificate).error())};
  return std::move(certificate).value();
}

// --- the helpers -----------------------------------------------------------------

namespace detail {

RawResult exchange_json(const ClientData& client_data, http::Method method, std::string path,
                        std::optional<std::string> body, const AddQuery& add_query) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(json_sites)};
  http::Request request;
  request.method = method;
  request.url = make_url(context.config, path);
  if (body) {
    VELTO_LOG_DEBUG(log_target, "Performing request with request body");
  } else {
    VELTO_LOG_DEBUG(log_target, "Performing request without request body");
  }
  request.body = std::move(body);
  add_query(request.url);
  request.headers.push_back({"Content-Type", "application/json"});
  return send_mapped(*context.http_client, request, json_sites);
}

RawResult exchange_file(const ClientData& client_data, http::Method method, std::string path,
                        const std::string& file_path, const std::string& content_type,
                        const std::vector<FormField>& fields, const AddQuery& add_query) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(upload_sites)};

  // The file must be readable before anything is sent.
  const Fd fd(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  if (S_ISDIR(info.st_mode)) {
    return Unexpected{VeltoClientError::from(error::IoError(std::error_code(EISDIR, std::system_category())))};
  }
  http::FormPart file_part{"file", escape_form_filename(file_path), content_type, std::string()};
  if (S_ISREG(info.st_mode)) {
    // Streamed from the file, so a large image never sits in memory.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    char probe = 0;
    if (size > 0 && ::pread(fd.get(), &probe, 1, 0) < 0) {
      return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
    }
    file_part.data = http::FileSource{fd.get(), size};
  } else {
    // A pipe or device has no length to announce: take what it gives.
    auto data = read_whole(fd.get());
    if (!data) return Unexpected{std::move(data).error()};
    file_part.data = std::move(data).value();
  }

  http::Request request;
  request.method = method;
  request.url = make_url(context.config, path);
  if (!valid_mime_type(content_type)) {
    return Unexpected{VeltoClientError::from(http::HttpError{
        http::ErrorKind::Builder, request.url,
        {fmt::format("invalid MIME type {}", velto_types::to_debug(content_type))}})};
  }
  add_query(request.url);
  std::vector<http::FormPart> form;
  form.push_back(std::move(file_part));
  for (const auto& [name, value] : fields) {
    if (value) form.push_back({name, std::nullopt, std::nullopt, *value});
  }
  request.form = std::move(form);
  VELTO_LOG_DEBUG(log_target, "Performing file request with request body");
  return send_mapped(*context.http_client, request, upload_sites);
}

}  // namespace detail

template <class Reply, class Query>
velto_types::Result<velto_types::Ok, error::VeltoClientError> get(
    const channel::Sender<api_responses::ApiResponse>& reply_sender, std::string path,
    const ClientData& client_data, const Query& query) {
  using velto_types::http_responses::HTTPResponse;
  auto outcome = send_recv_http_request<Reply, velto_types::http_requests::Empty>(
      client_data, http::Method::Get, std::move(path), std::nullopt, query);
  std::optional<api_responses::ApiResponse> reply;
  if (!outcome) {
    VELTO_LOG_DEBUG(log_target, "Got error response, passing along: {}", velto_types::to_debug(outcome.error()));
    reply.emplace(api_responses::ErrorResponse{std::move(outcome).error()});
  } else {
    VELTO_LOG_DEBUG(log_target, "Got response (error response={}), passing along: {}",
                    velto_types::to_debug(outcome->error), velto_types::to_debug(outcome->reply));
    if (outcome->error) {
      reply.emplace(api_responses::HTTPFailureResponse{HTTPResponse{std::move(*outcome->error)}});
    } else if (outcome->reply) {
      reply.emplace(api_responses::HTTPSuccessResponse{HTTPResponse{std::move(*outcome->reply)}});
    } else {
      VELTO_LOG_ERROR(log_target, "Unexpected empty http response");
      return velto_types::Ok{};
    }
  }
  auto sent = reply_sender.send(std::move(*reply));
  if (!sent) return velto_types::Unexpected{error::VeltoClientError::from(std::move(sent).error())};
  return velto_types::Ok{};
}

#define VELTO_SHARED_GET_DEFINE(Reply, Query)                                                           \
  template velto_types::Result<velto_types::Ok, error::VeltoClientError>                                \
  get<velto_types::http_responses::Reply, velto_types::http_queries::Query>(                            \
      const channel::Sender<api_responses::ApiResponse>&, std::string, const ClientData&,               \
      const velto_types::http_queries::Query&);
VELTO_SHARED_GET_INSTANCES(VELTO_SHARED_GET_DEFINE)
#undef VELTO_SHARED_GET_DEFINE

HttpResult<std::string> download_string(const ClientData& client_data, std::string path) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(download_string_sites)};
  http::Request request;
  request.url = make_url(context.config, path);
  VELTO_LOG_DEBUG(log_target, "Performing request without request body");
  auto response = context.http_client->send(request, [](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    const bool wanted = head.status == 200 || head.status == 401 || head.status == 404;
    return wanted ? http::BodyPlan::keep() : http::BodyPlan::skip();
  });
  if (!response) return Unexpected{VeltoClientError::from(std::move(response).error())};
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    std::string text = decode_text(response->body, response->head.find("Content-Type"));
    VELTO_LOG_DEBUG(log_target, "Raw text: {}", velto_types::to_debug(text));
    return HttpOutcome<std::string>{std::move(text), std::nullopt};
  }
  if (status != 401 && status != 404) return Unexpected{other_status(status, download_string_sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return HttpOutcome<std::string>{std::nullopt, std::move(record).value()};
}

velto_types::Result<std::optional<ErrorResponse>, VeltoClientError> download_file(const ClientData& client_data,
                                                                                  std::string path,
                                                                                  std::string file_path) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(download_file_sites)};
  http::Request request;
  request.url = make_url(context.config, path);
  VELTO_LOG_DEBUG(log_target, "Performing request without request body");

  PartFile part(std::move(file_path));
  std::optional<error::IoError> create_failure;
  std::optional<error::IoError> write_failure;
  auto response = context.http_client->send(request, [&](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    if (head.status == 200) {
      if (!part.create()) {
        create_failure = error::IoError::last_os_error();
        return http::BodyPlan::skip();
      }
      return http::BodyPlan::stream([&](std::string_view piece) {
        if (part.write(piece)) return true;
        write_failure = error::IoError::last_os_error();
        return false;
      });
    }
    return device_error_status(head.status) ? http::BodyPlan::keep() : http::BodyPlan::skip();
  });

  if (create_failure) return Unexpected{VeltoClientError::from(std::move(*create_failure))};
  if (write_failure) {
    std::string message = fmt::format("error while writing to file: {}", write_failure->text());
    VELTO_LOG_ERROR(log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::download_file_write_failure)};
  }
  if (!response) {
    http::HttpError failure = std::move(response).error();
    if (failure.kind == http::ErrorKind::Body) {
      failure.causes = {fmt::format("error while downloading file: {}", failure.causes.back())};
    }
    return Unexpected{VeltoClientError::from(std::move(failure))};
  }
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    if (!part.commit()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
    return std::optional<ErrorResponse>();
  }
  if (!device_error_status(status)) return Unexpected{other_status(status, download_file_sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return std::optional<ErrorResponse>(std::move(record).value());
}

}  // namespace velto_client::shared
