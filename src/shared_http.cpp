/*
 * Carries out the authenticated exchanges with the device: every helper takes an HttpContext from
 * the client data, fails with a no-client error when no HTTP client is set, builds the URL from
 * the configured host name and the path, and then sends. Each send passes a callback that sees the
 * response head before any body is read and chooses whether the body is kept, skipped, streamed to
 * a file or piped to a parser. send_mapped maps statuses for the JSON, listing and upload helpers,
 * while download_string and download_file map their own narrower sets. Error bodies are turned
 * into device error records by read_error_record, and any status outside a helper's set becomes a
 * client error tagged with that helper's pair of sites. Upload content types are checked, form
 * file names are escaped, and a root certificate is loaded from a PEM file.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>
#include <velto_client/shared_http.hpp>
#include <velto_types/error.hpp>
#include <velto_types/json/value.hpp>

namespace velto_client::shared {

namespace {

using error::VeltoClientError;
using file_io::Fd;
using file_io::PartFile;
using file_io::read_whole;
using velto_types::Unexpected;
using velto_types::http_responses::ErrorResponse;

// The target that every log call in this file uses.
constexpr std::string_view log_target = "velto_client::shared";

// The sites of a helper's client errors.
struct Sites {
  // Tag for the error returned when the shared state holds no HTTP client.
  error::ErrorSite no_client;
  // Tag for the error returned for a status the helper does not map.
  error::ErrorSite other_status;
};
// Each helper has its own pair, so the same kind of failure can be told apart by the helper that
// raised it.
constexpr Sites json_sites{error::sites::json_no_client, error::sites::json_other_status};
constexpr Sites download_file_sites{error::sites::download_file_no_client, error::sites::download_file_other_status};
constexpr Sites download_string_sites{error::sites::download_string_no_client,
                                      error::sites::download_string_other_status};
constexpr Sites upload_sites{error::sites::upload_no_client, error::sites::upload_other_status};

// Logs and builds the error that each helper returns before sending anything when no HTTP client
// is set.
VeltoClientError no_client(const Sites& sites) {
  VELTO_LOG_ERROR(log_target, "HTTP client is not set");
  return error::client_error("HTTP client is not set", sites.no_client);
}

// The message embeds status_text(status), so the reason phrase comes from the local table and not
// from the reply.
VeltoClientError other_status(std::uint16_t status, const Sites& sites) {
  std::string message = fmt::format("Other HTTP ({}) failure", status_text(status));
  VELTO_LOG_ERROR(log_target, "{}", message);
  return error::client_error(std::move(message), sites.other_status);
}

std::string make_url(const Config& config, std::string_view path) {
  return fmt::format("https://{}/{}", config.hostname, path);
}

// These statuses carry the device's error record in their body. The same set decides which error
// bodies are kept in send_mapped and download_file.
bool device_error_status(std::uint16_t status) {
  return status == 400 || status == 401 || status == 403 || status == 404 || status == 409;
}

// Reads the device's error record out of an error reply's body.
velto_types::Result<ErrorResponse, VeltoClientError> read_error_record(std::uint16_t status,
                                                                       const http::Response& response) {
  // The body is decoded using the Content-Type header, then parsed as JSON and read as an error
  // record for this status. A failure at any step becomes the client error.
  const std::string text = decode_text(response.body, response.head.find("Content-Type"));
  auto value = velto_types::json::parse_value(text);
  if (!value) return Unexpected{VeltoClientError::from(std::move(value).error())};
  auto record = velto_types::error::read_http_error(status, *value);
  if (!record) return Unexpected{VeltoClientError::from(std::move(record).error())};
  // The record's value is a variant, so std::visit formats whichever alternative it holds.
  VELTO_LOG_DEBUG(log_target, "Extracted error HTTP response: {}",
                  std::visit([](const auto& r) { return velto_types::to_debug(r); }, record->value));
  return ErrorResponse{std::move(record).value()};
}

// Sends a JSON or upload request and maps the reply's status (the statuses of
// the request helper). With `piped`, the body of a 200, 201 or 202 reply is
// handed to it as it arrives rather than kept (unless it could not start).
detail::RawResult send_mapped(const http::HttpClient& client, const http::Request& request, const Sites& sites,
                              http::PipedBody* piped = nullptr) {
  // The success plan is chosen when the head arrives: with a pipe, start() hands the body to it;
  // without one, the body is kept in the response.
  const auto success = [piped] { return piped != nullptr ? piped->start() : http::BodyPlan::keep(); };
  // Only the statuses that will be read keep their body. A 204 or an unmapped status skips it, so
  // no unused body is buffered.
  auto response = client.send(request, [&](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    switch (head.status) {
      case 200:
      case 201: return success();
      case 202: VELTO_LOG_INFO(log_target, "Request accepted but processing not complete"); return success();
      case 204:
        VELTO_LOG_INFO(log_target, "Request successful but no content to return");
        return http::BodyPlan::skip();
      default: return device_error_status(head.status) ? http::BodyPlan::keep() : http::BodyPlan::skip();
    }
  });
  // A transport or body failure from the client ends the exchange before any status mapping.
  if (!response) return Unexpected{VeltoClientError::from(std::move(response).error())};
  const std::uint16_t status = response->head.status;
  switch (status) {
    case 200:
    case 201:
    // Without a pipe this is the kept body. With one, get reads the piped parse result instead.
    case 202: return detail::RawOutcome{std::move(response->body), std::nullopt};
    case 204: return detail::RawOutcome{};
    default: break;
  }
  // Success statuses have already returned, so only error statuses reach here, and unmapped ones
  // fail before any body parsing.
  if (!device_error_status(status)) return Unexpected{other_status(status, sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return detail::RawOutcome{std::nullopt, std::move(record).value()};
}

// --- MIME types --------------------------------------------------------------

bool token_char(char c) {
  // These are the token characters of HTTP, the only characters allowed in type, subtype,
  // parameter names and unquoted values.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Returns the first index at or after i that is not a token character, which is i itself when no
// token starts there.
size_t token_end(std::string_view text, size_t i) {
  while (i < text.size() && token_char(text[i])) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
bool valid_mime_type(std::string_view text) {
  // Trace for "text/plain; charset=utf-8": the type ends at 4 on '/', the subtype "plain" runs to
  // 10, and the loop then reads one parameter and reaches the end.
  size_t i = token_end(text, 0);
  // The type must be non-empty and directly followed by '/'.
  if (i == 0 || i >= text.size() || text[i] != '/') return false;
  const size_t subtype = i + 1;
  i = token_end(text, subtype);
  if (i == subtype) return false;
  const auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  // Each round consumes one parameter. Only the end of the text, after optional spaces or tabs,
  // returns true, so a trailing ";" fails on its empty name.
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
    // In a quoted value a backslash skips the next character, so an escaped quote does not close
    // the string.
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      // An unterminated quoted string fails here, including one that ends in a lone backslash that
      // stepped past the end.
      if (i >= text.size()) return false;
      ++i;
    } else {
      const size_t value = i;
      i = token_end(text, i);
      // An empty unquoted value such as "charset=" is refused.
      if (i == value) return false;
    }
  }
}

}  // namespace

// Replaces the three characters that could end or break a quoted file name in a form part header,
// and copies the rest unchanged. For example, a"b becomes a%22b.
std::string escape_form_filename(std::string_view name) {
  std::string out;
  // The output is at least as long as the input, since each escape is longer than the character it
  // replaces.
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Loads a PEM root certificate from a path.
velto_types::Result<http::Certificate, VeltoClientError> load_root_certificate(const std::string& path) {
  struct stat info {};
  // A path that stat cannot reach is reported as a bad argument with a fixed message. Later
  // failures carry the OS, read or PEM error.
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
  // No-client is checked first, so the file is not opened when nothing could be sent.
  if (!context.http_client) return Unexpected{no_client(upload_sites)};

  // The file must be readable before anything is sent. Opened without
  // waiting, so a FIFO is refused rather than waited on for a writer.
  const Fd fd(::open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  struct stat info {};
  // The checks run on the opened descriptor, so they apply to the file that will be streamed and
  // not to whatever the path names later.
  if (::fstat(fd.get(), &info) != 0) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  // Opening a directory read-only can succeed, so a directory is refused here with EISDIR.
  if (S_ISDIR(info.st_mode)) {
    return Unexpected{VeltoClientError::from(error::IoError(std::error_code(EISDIR, std::system_category())))};
  }
  // A pipe or a device has no length to announce and may never end.
  if (!S_ISREG(info.st_mode)) {
    std::string message = fmt::format("Not a regular file: {}", velto_types::to_debug(file_path));
    VELTO_LOG_ERROR(log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::upload_not_regular_file)};
  }
  // Streamed from the file, so a large image never sits in memory.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  char probe = 0;
  // A one-byte pread at offset 0 shows the data is really readable before the request starts. It
  // leaves the file offset alone, and an empty file skips it.
  if (size > 0 && ::pread(fd.get(), &probe, 1, 0) < 0) {
    return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  }
  // Set during the send by the file source and read after send_mapped returns, so it must outlive
  // the request.
  bool size_changed = false;
  // The part borrows the descriptor through get(), so fd has to stay open until the send finishes,
  // which holds because it lives to the end of this function.
  http::FormPart file_part{"file", escape_form_filename(file_path), content_type,
                           http::FileSource{fd.get(), size, &size_changed}};

  http::Request request;
  request.method = method;
  request.url = make_url(context.config, path);
  // The URL is built first so that a bad content type is reported as a builder error naming it.
  if (!valid_mime_type(content_type)) {
    return Unexpected{VeltoClientError::from(
        http::HttpError{http::ErrorKind::Builder,
                        request.url,
                        {fmt::format("invalid MIME type {}", velto_types::to_debug(content_type))}})};
  }
  add_query(request.url);
  std::vector<http::FormPart> form;
  form.push_back(std::move(file_part));
  for (const auto& [name, value] : fields) {
    // Text parts carry no file name or content type, and fields without a value are left out.
    if (value) form.push_back({name, std::nullopt, std::nullopt, *value});
  }
  request.form = std::move(form);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(log_target, "Performing file request with request body");
  auto outcome = send_mapped(*context.http_client, request, upload_sites);
  // A change in size fails the upload even when the device answered with success.
  if (size_changed) {
    std::string message = fmt::format("File changed size during upload: {}", velto_types::to_debug(file_path));
    VELTO_LOG_ERROR(log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::upload_size_changed)};
  }
  return outcome;
}

}  // namespace detail

template <class Reply, class Query>
velto_types::Result<velto_types::Ok, error::VeltoClientError> get(
    const channel::Sender<api_responses::ApiResponse>& reply_sender, std::string path, const ClientData& client_data,
    const Query& query) {
  using velto_types::http_responses::HTTPResponse;
  // A listing may be large: it is read as it arrives, never held whole.
  const auto exchange = [&]() -> HttpResult<Reply> {
    // With a pipe, this repeats the JSON exchange for a GET, so the listing is parsed from the
    // stream instead of being decoded from a kept string.
    const HttpContext context = http_context(*client_data);
    if (!context.http_client) return Unexpected{no_client(json_sites)};
    http::Request request;
    request.url = make_url(context.config, path);
    VELTO_LOG_DEBUG(log_target, "Performing request without request body");
    velto_types::http_queries::append_query(request.url, query);
    request.headers.push_back({"Content-Type", "application/json"});
    std::optional<velto_types::Result<Reply, velto_types::json::Error>> streamed;
    // The callback parses the reply record directly from the body stream. Only success statuses
    // call start, so it never sees an error body.
    http::PipedBody piped([&](std::FILE* body) { streamed = velto_types::json::from_file<Reply>(body); });
    auto raw = send_mapped(*context.http_client, request, json_sites, &piped);
    piped.finish();
    // If piping never started (an error status, a 204 or a failure before the head) or the send
    // failed, the ordinary decode path maps the outcome, including an error record.
    if (!piped.started() || !raw || !raw->body) return detail::decode<Reply>(std::move(raw));
    // A stream that could not be parsed becomes a decode error carrying the JSON error text.
    if (!*streamed) {
      return Unexpected{VeltoClientError::from(http::HttpError::decode(streamed->error().to_string()))};
    }
    return HttpOutcome<Reply>{std::move(*streamed).value(), std::nullopt};
  };
  // The outcome is mapped to exactly one reply message, or to none for a reply without content.
  auto outcome = exchange();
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
      // A 204 sends nothing and still counts as success for the caller.
      return velto_types::Ok{};
    }
  }
  // Failing to send on the channel is the only way get itself fails.
  auto sent = reply_sender.send(std::move(*reply));
  if (!sent) return velto_types::Unexpected{error::VeltoClientError::from(std::move(sent).error())};
  return velto_types::Ok{};
}

// These explicit instantiations match the extern declarations in the header. Both come from the
// same list, so adding an entry there covers both.
#define VELTO_SHARED_GET_DEFINE(Reply, Query)                                             \
  template velto_types::Result<velto_types::Ok, error::VeltoClientError>                  \
  get<velto_types::http_responses::Reply, velto_types::http_queries::Query>(              \
      const channel::Sender<api_responses::ApiResponse>&, std::string, const ClientData&, \
      const velto_types::http_queries::Query&);
VELTO_SHARED_GET_INSTANCES(VELTO_SHARED_GET_DEFINE)
#undef VELTO_SHARED_GET_DEFINE

HttpResult<std::string> download_string(const ClientData& client_data, std::string path) {
  // Downloads a body as text. Only 200, 401 and 404 keep their body; every other status, including
  // 201, 204, 400, 403 and 409, fails as an unmapped status.
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(download_string_sites)};
  http::Request request;
  request.url = make_url(context.config, path);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(log_target, "Performing request without request body");
  auto response = context.http_client->send(request, [](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    const bool wanted = head.status == 200 || head.status == 401 || head.status == 404;
    return wanted ? http::BodyPlan::keep() : http::BodyPlan::skip();
  });
  if (!response) return Unexpected{VeltoClientError::from(std::move(response).error())};
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    // The body is decoded using the reply's Content-Type, as for error records.
    std::string text = decode_text(response->body, response->head.find("Content-Type"));
    VELTO_LOG_DEBUG(log_target, "Raw text: {}", velto_types::to_debug(text));
    return HttpOutcome<std::string>{std::move(text), std::nullopt};
  }
  // Only 401 and 404 are read as device error records here.
  if (status != 401 && status != 404) return Unexpected{other_status(status, download_string_sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return HttpOutcome<std::string>{std::nullopt, std::move(record).value()};
}

// Downloads into a part file that is committed to file_path only after a complete 200 reply. The
// result holds no value on success and the device's error record otherwise.
velto_types::Result<std::optional<ErrorResponse>, VeltoClientError> download_file(const ClientData& client_data,
                                                                                  std::string path,
                                                                                  std::string file_path) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{no_client(download_file_sites)};
  // A target that cannot be written is refused before anything is sent.
  PartFile part(std::move(file_path));
  // The target is checked before sending, so a path that cannot be written costs no request.
  if (!part.prepare()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};

  http::Request request;
  request.url = make_url(context.config, path);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(log_target, "Performing request without request body");

  // The callbacks can only return a plan or a bool, so their I/O failures are kept here and
  // checked after send returns.
  std::optional<error::IoError> create_failure;
  std::optional<error::IoError> write_failure;
  auto response = context.http_client->send(request, [&](const http::ResponseHead& head) {
    VELTO_LOG_DEBUG(log_target, "HTTP status is {}", status_text(head.status));
    if (head.status == 200) {
      // The part file is created only once the status is known to be 200, so an error reply leaves
      // no file behind.
      if (!part.create()) {
        create_failure = error::IoError::last_os_error();
        return http::BodyPlan::skip();
      }
      return http::BodyPlan::stream([&](std::string_view piece) {
        // Returning false stops the body stream after a write that could not be completed.
        if (part.write(piece)) return true;
        write_failure = error::IoError::last_os_error();
        return false;
      });
    }
    return device_error_status(head.status) ? http::BodyPlan::keep() : http::BodyPlan::skip();
  });

  // I/O failures are checked before the send result, so a stopped stream is reported by its file
  // cause rather than as a download failure.
  if (create_failure) return Unexpected{VeltoClientError::from(std::move(*create_failure))};
  if (write_failure) {
    std::string message = fmt::format("error while writing to file: {}", write_failure->text());
    VELTO_LOG_ERROR(log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::download_file_write_failure)};
  }
  if (!response) {
    http::HttpError failure = std::move(response).error();
    if (failure.kind == http::ErrorKind::Body) {
      // For a body failure only the last cause is kept, prefixed to show it happened while
      // downloading.
      failure.causes = {fmt::format("error while downloading file: {}", failure.causes.back())};
    }
    return Unexpected{VeltoClientError::from(std::move(failure))};
  }
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    // Commit runs only after the whole body was written and the status was 200.
    if (!part.commit()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
    return std::optional<ErrorResponse>();
  }
  // Non-200 statuses are mapped as in send_mapped: the error-record statuses are parsed and the
  // rest fail as unmapped.
  if (!device_error_status(status)) return Unexpected{other_status(status, download_file_sites)};
  auto record = read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return std::optional<ErrorResponse>(std::move(record).value());
}

}  // namespace velto_client::shared
