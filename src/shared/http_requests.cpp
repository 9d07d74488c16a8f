/*
 * Sends the JSON and upload requests and answers listing GETs. exchange_json and exchange_file
 * build a Request against the configured host and let the caller's AddQuery extend its URL. Both
 * hand the Request to exchange::send_mapped, which maps the reply status. Before sending,
 * exchange_file checks that the file is a readable regular file and the content type a well-formed
 * MIME type, then streams the file as a multipart form. get pipes a listing reply straight into
 * the JSON reader and sends the caller a single ApiResponse.
 */
#include "shared/http_requests.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>
#include <velto_types/error.hpp>
#include <velto_types/json/value.hpp>

#include "form_filename.hpp"
#include "reply_rule.hpp"
#include "shared/exchange.hpp"

namespace velto_client::shared {

namespace {

using error::VeltoClientError;
using file_io::Fd;
using velto_types::Unexpected;

// --- MIME types --------------------------------------------------------------

bool token_char(char c) {
  // The HTTP token characters: letters, digits and the listed symbols. Space, '/', ';', '=' and
  // '"' are not among them, which is what lets those characters act as delimiters.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

size_t token_end(std::string_view text, size_t i) {
  while (i < text.size() && token_char(text[i])) ++i;
  return i;
}

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
bool valid_mime_type(std::string_view text) {
  // For example, "text/plain; charset=\"utf-8\"" passes: "text" ends at 4 on '/', "plain" ends at
  // 10, and the loop reads one quoted parameter and reaches the end. "text/" fails on its empty
  // subtype, and "text/plain;" fails on its empty parameter name.
  size_t i = token_end(text, 0);
  if (i == 0 || i >= text.size() || text[i] != '/') return false;
  const size_t subtype = i + 1;
  i = token_end(text, subtype);
  if (i == subtype) return false;
  const auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  // Spaces and tabs are allowed around each ';' and at the end. Nothing else may follow the
  // subtype or a parameter.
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
    // A quoted value runs to the next unescaped quote, and a backslash skips the character after
    // it. An unclosed quote fails. An empty quoted value "" is accepted; an empty token value is
    // not.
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

}  // namespace

// --- the helpers -----------------------------------------------------------------

namespace detail {

RawResult exchange_json(const ClientData& client_data, http_client::Method method, std::string path,
                        std::optional<std::string> body, const AddQuery& add_query, http_client::PipedBody* piped) {
  const HttpContext context = http_context(*client_data);
  // Nothing is sent without an HTTP client, and the error carries the JSON sites.
  if (!context.http_client) return Unexpected{exchange::no_client(exchange::json_sites)};
  http_client::Request request;
  request.method = method;
  request.url = exchange::make_url(context.config, path);
  if (body) {
    VELTO_LOG_DEBUG(exchange::log_target, "Performing request with request body");
  } else {
    VELTO_LOG_DEBUG(exchange::log_target, "Performing request without request body");
  }
  request.body = std::move(body);
  add_query(request.url);
  // Set even when there is no body.
  request.headers.push_back({"Content-Type", "application/json"});
  return exchange::send_mapped(*context.http_client, request, exchange::json_sites, piped);
}

RawResult exchange_file(const ClientData& client_data, http_client::Method method, std::string path,
                        const std::string& file_path, const std::string& content_type,
                        const std::vector<FormField>& fields, const AddQuery& add_query) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{exchange::no_client(exchange::upload_sites)};

  // The file must be readable before anything is sent. Opened without
  // waiting, so a FIFO is refused rather than waited on for a writer.
  const Fd fd(::open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // An open failure is reported as the OS I/O error of that call.
  if (!fd) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  // A directory can be opened read-only, so it is refused here with EISDIR.
  if (S_ISDIR(info.st_mode)) {
    return Unexpected{VeltoClientError::from(error::IoError(std::error_code(EISDIR, std::system_category())))};
  }
  // A pipe or a device has no length to announce and may never end.
  if (!S_ISREG(info.st_mode)) {
    std::string message = fmt::format("Not a regular file: {}", velto_types::to_debug(file_path));
    VELTO_LOG_ERROR(exchange::log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::upload_not_regular_file)};
  }
  // Streamed from the file, so a large image never sits in memory.
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // One byte is read at offset 0 to show the file can actually be read, not only opened. pread
  // leaves the descriptor's offset unchanged. An empty file skips this check.
  char probe = 0;
  if (size > 0 && ::pread(fd.get(), &probe, 1, 0) < 0) {
    return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
  }
  // Handed to the file source by pointer and checked after the send. It lives in this call, so it
  // outlives the request.
  bool size_changed = false;
  http_client::FormPart file_part{"file", form_filename::escape_form_filename(file_path), content_type,
                                  http_client::FileSource{fd.get(), size, &size_changed}};

  http_client::Request request;
  request.method = method;
  request.url = exchange::make_url(context.config, path);
  // Checked after the file, so a bad file is reported first. The error names the URL built before
  // the query is added.
  if (!valid_mime_type(content_type)) {
    return Unexpected{VeltoClientError::from(
        http_error::HttpError{http_error::ErrorKind::Builder,
                              request.url,
                              {fmt::format("invalid MIME type {}", velto_types::to_debug(content_type))}})};
  }
  add_query(request.url);
  std::vector<http_client::FormPart> form;
  form.push_back(std::move(file_part));
  for (const auto& [name, value] : fields) {
    // A field without a value is left out. Every other field becomes a part with no filename and
    // no content type, placed after the file part.
    if (value) form.push_back({name, std::nullopt, std::nullopt, *value});
  }
  request.form = std::move(form);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(exchange::log_target, "Performing file request with request body");
  auto outcome = exchange::send_mapped(*context.http_client, request, exchange::upload_sites);
  // A size change replaces the outcome, whatever the reply was.
  if (size_changed) {
    std::string message = fmt::format("File changed size during upload: {}", velto_types::to_debug(file_path));
    VELTO_LOG_ERROR(exchange::log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::upload_size_changed)};
  }
  return outcome;
}

}  // namespace detail

template <class Reply, class Query>
velto_types::Result<velto_types::Ok, error::VeltoClientError> get(
    const channel::Sender<api_responses::ApiResponse>& reply_sender, std::string path, const ClientData& client_data,
    const Query& query) {
  // A listing may be large: it is read as it arrives, never held whole. One
  // that does not read is refused on the bytes that show it, and the
  // transfer ends there: what the device still sends, or holds back, cannot
  // make it a listing.
  const auto read_as_it_arrives = [&]() -> HttpResult<Reply> {
    // Set only when the piped reader runs; it stays empty when the body was not piped.
    std::optional<velto_types::Result<Reply, velto_types::json::Error>> streamed;
    http_client::PipedBody piped([&](int body) {
      streamed = velto_types::json::from_descriptor<Reply>(body);
      // The reader's verdict. False refuses the body, and send_mapped then reports the reply as
      // successful so that the reader's error can be returned.
      return streamed->has_value();
    });
    auto raw = detail::exchange_json(client_data, http_client::Method::Get, std::move(path), std::nullopt,
                                     detail::query_writer(query), &piped);
    piped.finish();
    // If the body was not piped, the exchange failed, or no body came back, the outcome goes
    // through the ordinary decode. A refused body arrives as an empty body, so it reaches the
    // reader's result below.
    if (!piped.started() || !raw || !raw->body) return detail::decode<Reply>(std::move(raw));
    // A reader error becomes an HTTP decode error that carries the reader's message.
    if (!*streamed) {
      return velto_types::Unexpected{
          error::VeltoClientError::from(http_error::HttpError::decode(streamed->error().to_string()))};
    }
    return HttpOutcome<Reply>{std::move(*streamed).value(), std::nullopt};
  };
  auto outcome = read_as_it_arrives();
  // Gives the reply for a failed outcome. When it gives none, the outcome is read below as a
  // success.
  std::optional<api_responses::ApiResponse> reply = reply_rule::failure_reply(exchange::log_target, outcome);
  if (!reply) {
    // A success with no reply is logged, nothing is sent, and the call still returns Ok.
    if (!outcome->reply) {
      VELTO_LOG_ERROR(exchange::log_target, "Unexpected empty http response");
      return velto_types::Ok{};
    }
    reply.emplace(
        api_responses::HTTPSuccessResponse{velto_types::http_responses::HTTPResponse{std::move(*outcome->reply)}});
  }
  // A failed send becomes the client error. Otherwise exactly one response went out for this call.
  auto sent = reply_sender.send(std::move(*reply));
  if (!sent) return velto_types::Unexpected{error::VeltoClientError::from(std::move(sent).error())};
  return velto_types::Ok{};
}

// Compiles get once for each Reply and Query pair that VELTO_SHARED_GET_INSTANCES lists.
#define VELTO_SHARED_GET_DEFINE(Reply, Query)                                             \
  template velto_types::Result<velto_types::Ok, error::VeltoClientError>                  \
  get<velto_types::http_responses::Reply, velto_types::http_queries::Query>(              \
      const channel::Sender<api_responses::ApiResponse>&, std::string, const ClientData&, \
      const velto_types::http_queries::Query&);
VELTO_SHARED_GET_INSTANCES(VELTO_SHARED_GET_DEFINE)
#undef VELTO_SHARED_GET_DEFINE

}  // namespace velto_client::shared
