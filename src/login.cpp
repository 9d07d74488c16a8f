/*
 * Logs in with the user's credentials through an HTTP client built for this one call, checks the
 * session cookie the device returns against the local clock, prints the device's version on
 * standard output, and then asks for an API token, which is the result. Every step's failure
 * becomes a `VeltoClientError` and ends the call at once. Text that may hold a secret, the cookie
 * value or a token in a failed reply, is masked before it is logged or returned.
 */
#include "login.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>
#include <velto_client/root_ca.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>

#include "reply_readers.hpp"
#include "rfc2822_date.hpp"
#include "text_decoding.hpp"

namespace velto_client::login {

namespace {

using error::VeltoClientError;
using velto_types::Unexpected;
namespace chrono = std::chrono;

constexpr std::string_view log_target = "velto_client";

// The Set-Cookie value with the cookie's own value replaced by "***".
std::string mask_cookie_value(std::string_view header) {
  // Example: "sid=abc; Path=/" gives "sid=***; Path=/". With no "; " after the value, everything
  // after "=" becomes "***"; with no "=" at all the header comes back unchanged.
  const size_t equals = header.find('=');
  if (equals == std::string_view::npos) return std::string(header);
  const size_t end = header.find("; ", equals + 1);
  std::string masked(header.substr(0, equals + 1));
  masked += "***";
  if (end != std::string_view::npos) masked += header.substr(end);
  return masked;
}

// Logs at error level before wrapping, so every server error built here also leaves a log line.
VeltoClientError server_error(std::string message) {
  VELTO_LOG_ERROR(log_target, "{}", message);
  return VeltoClientError(error::Server{std::move(message)});
}

std::string url(const std::string& hostname, std::string_view path) {
  return fmt::format("https://{}/{}", hostname, path);
}

http_client::Request json_request(http_client::Method method, std::string target, std::optional<std::string> body) {
  http_client::Request request;
  request.method = method;
  request.url = std::move(target);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

std::string body_text(const http_client::Response& response) {
  // The reply's Content-Type header, when present, goes to the decoder along with the body.
  return text_decoding::decode_text(response.body, response.head.find("Content-Type"));
}

// The token reply's text as it may be shown: a token it carries, although
// its status says it failed, is masked, since the message of the error and
// its log line reach the terminal.
std::string without_token(std::string text) {
  const auto reply = reply_readers::read_json_body<velto_types::http_responses::AddTokenResponse>(text);
  // Only text that reads as a token reply with a non-empty token is touched; any other text is
  // returned as it came.
  if (!reply || reply->token.empty()) return text;
  constexpr std::string_view mask = "********";
  // Each search resumes after the mask just written, so the mask itself is never searched again;
  // every literal occurrence of the token is replaced.
  for (size_t at = text.find(reply->token); at != std::string::npos; at = text.find(reply->token, at + mask.size())) {
    text.replace(at, reply->token.size(), mask);
  }
  // Written with escapes, the token does not appear as such in the text.
  const auto again = reply_readers::read_json_body<velto_types::http_responses::AddTokenResponse>(text);
  // If the masked text still reads back to the same token, the token was written with JSON
  // escapes, so the whole text is replaced by the mask.
  if (again && again->token == reply->token) return std::string(mask);
  return text;
}

}  // namespace

velto_types::Result<velto_types::Ok, VeltoClientError> check_session_cookie(const std::string* set_cookie,
                                                                            chrono::system_clock::time_point now) {
  // An absent header passes: only a cookie that is present must carry an unexpired Expires
  // attribute.
  if (set_cookie == nullptr) {
    VELTO_LOG_DEBUG(log_target, "Set-Cookie header not found, continuing");
    return velto_types::Ok{};
  }
  const auto text = error::header_value_to_str(*set_cookie);
  // A header value that cannot be read as text fails with the converted error.
  if (!text) return Unexpected{VeltoClientError::from(text.error())};
  const std::string_view value = *text;

  std::optional<std::string_view> expires;
  // Walks the "; "-separated parts; the first one that starts with "Expires=" (case-sensitive) is
  // taken. For "sid=x; Path=/; Expires=<date>" the loop stops at the third part.
  for (size_t start = 0;;) {
    const size_t end = value.find("; ", start);
    // When no further "; " follows, `end` is npos and the substring runs to the end of the value.
    const std::string_view part = value.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.starts_with("Expires=")) {
      expires = part;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  if (!expires) return Unexpected{server_error("No Expires attribute found in session header Set-Cookie")};
  std::string_view date = *expires;
  while (date.starts_with("Expires=")) date.remove_prefix(8);
  const auto expiry = rfc2822_date::parse_rfc2822(date);
  if (!expiry) {
    return Unexpected{
        server_error(fmt::format("Failed to parse the session header Set-Cookie expiration date: {}", expiry.error()))};
  }
  // Strictly later only: a `now` equal to the expiry is accepted.
  if (now > *expiry) {
    // The cookie is logged only with its value masked.
    VELTO_LOG_DEBUG(log_target, "Set-Cookie header: {}", velto_types::to_debug(mask_cookie_value(value)));
    return Unexpected{
        server_error("New session already expired! Fix Velto system time using web browser and try again")};
  }
  return velto_types::Ok{};
}

velto_types::Result<std::string, VeltoClientError> obtain_token(const std::string& hostname,
                                                                const std::string& username,
                                                                const std::string& password,
                                                                const std::optional<std::string>& root_ca_path) {
  // The client: a cookie store for the session, no bearer token.
  http_client::ClientOptions options;
  // Without a path, the client keeps its default certificate roots; a certificate that fails to
  // load ends the call with that loader's error.
  if (root_ca_path) {
    auto certificate = root_ca::load_root_certificate(*root_ca_path);
    if (!certificate) return Unexpected{std::move(certificate).error()};
    options.root_certificate = std::move(certificate).value();
  }
  auto built = http_client::HttpClient::build(std::move(options));
  if (!built) return Unexpected{VeltoClientError::from(std::move(built).error())};
  // The client lives until this function returns; its session cookie is never kept beyond the
  // call.
  const http_client::HttpClient& client = **built;

  // Login. Only the status of a 401 or 403 matters, not what it says.
  const velto_types::http_requests::AuthLogin credentials{username, password};
  auto login = client.send(
      json_request(http_client::Method::Post, url(hostname, "login"), velto_types::json::to_string(credentials)),
      [](const http_client::ResponseHead& head) {
        // For 401 and 403 the body is skipped, since the status alone chooses the error; every
        // other status keeps its body.
        return head.status == 401 || head.status == 403 ? http_client::BodyPlan::skip() : http_client::BodyPlan::keep();
      });
  if (!login) return Unexpected{VeltoClientError::from(std::move(login).error())};
  switch (login->head.status) {
    case 200: break;
    case 403: {
      constexpr std::string_view message = "Max tokens reached, system setup required, or non-admin user";
      VELTO_LOG_ERROR(log_target, "{}", message);
      return Unexpected{VeltoClientError(velto_types::error::ResourceLimit{403, "Forbidden", std::string(message)})};
    }
    case 401: {
      constexpr std::string_view message = "User login unsuccessful, check username and password";
      VELTO_LOG_ERROR(log_target, "{}", message);
      return Unexpected{VeltoClientError(velto_types::error::Unauthorized{401, "Unauthorized", std::string(message)})};
    }
    // Any other status: the decoded body becomes the error text and is logged in debug form.
    default: {
      std::string text = body_text(*login);
      VELTO_LOG_ERROR(log_target, "{}", velto_types::to_debug(text));
      return Unexpected{error::client_error(std::move(text), error::sites::login_failed)};
    }
  }

  // The session the device opened must not have expired by our clock.
  auto session = check_session_cookie(login->head.find("Set-Cookie"), chrono::system_clock::now());
  if (!session) return Unexpected{std::move(session).error()};
  VELTO_LOG_INFO(log_target, "Logged in, attempting to get new token");

  // The system info reply must read as a record, but only its version is used.
  auto info = client.send(json_request(http_client::Method::Get, url(hostname, "v1/system/info"), std::nullopt));
  if (!info) return Unexpected{VeltoClientError::from(std::move(info).error())};
  auto system = reply_readers::read_system_info_response(info->body);
  if (!system) return Unexpected{VeltoClientError::from(std::move(system).error())};
  // Straight to the descriptor, as all of standard output goes, never
  // through stdio. A failure shows at the next print, which fails the same.
  (void)file_io::write_all(STDOUT_FILENO, fmt::format("Connected to velto, version: {}\n", system->version));

  // The token's label and a lifetime of 3600 seconds, one hour.
  const velto_types::http_requests::AddToken request{"Velto CLI", 3600};
  auto token = client.send(
      json_request(http_client::Method::Post, url(hostname, "v1/auth/tokens"), velto_types::json::to_string(request)));
  if (!token) return Unexpected{VeltoClientError::from(std::move(token).error())};
  // Only 201 counts as success, not 200.
  if (token->head.status != 201) {
    // The body is masked before it is logged or carried in the error.
    std::string text = without_token(body_text(*token));
    VELTO_LOG_ERROR(log_target, "Add token error: {}", velto_types::to_debug(text));
    return Unexpected{error::client_error(std::move(text), error::sites::add_token_failed)};
  }
  auto created = reply_readers::read_json_body<velto_types::http_responses::AddTokenResponse>(token->body);
  if (!created) return Unexpected{VeltoClientError::from(std::move(created).error())};
  // The token string moves out of the parsed reply without a copy.
  return std::move(created->token);
}

}  // namespace velto_client::login
