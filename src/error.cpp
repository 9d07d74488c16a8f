/*
 * Builds client error records and turns library failures into VeltoClientError values. Each
 * converted failure but an HTTP one is logged at error level and passed through client_error. That
 * call stamps a fresh random id, hashed module and file codes, the source line, the version
 * strings, a composite code and a report link. HTTP failures keep only a message.
 */
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include <velto_client/error.hpp>
#include <velto_client/log.hpp>

namespace velto_client::error {

namespace {

constexpr std::string_view log_target = "velto_client::error";

// Logs the message at error level and wraps it in a client error record made
// at `site`.
VeltoClientError logged_client_error(std::string message, ErrorSite site) {
  VELTO_LOG_ERROR(log_target, "{}", message);
  return client_error(std::move(message), site);
}

}  // namespace

Client Client::create(std::string message, std::string_view module, std::string_view file, std::uint16_t line) {
  Client record;
  record.error_id = velto_types::Uuid::new_v4();
  record.module_code = velto_types::error::hash_string(module);
  record.location_code = velto_types::error::hash_string(file);
  record.location_sub_code = line;
  record.version = std::string(error::version);
  record.version_sha = std::string(error::version_sha);
  // The composite reads the fields filled above, and the link below reads the composite, so these
  // steps keep their order.
  record.composite = composite_code(record.error_id, record.module_code, record.location_code, line);
  record.report_to_url = report_link(record.composite);
  record.message = std::move(message);
  return record;
}

std::string Client::to_string() const { return composite + ": " + message; }

std::string composite_code(const velto_types::Uuid& error_id, std::uint32_t module_code, std::uint32_t location_code,
                           std::uint16_t line) {
  const std::string id = error_id.to_string();
  return fmt::format("{}{}{:04x}{:08x}{:05}", version_sha, std::string_view(id).substr(0, 4), module_code,
                     location_code, line);
}

std::string report_link(std::string_view composite) { return fmt::format("{}/b/d0?c={}", report_base, composite); }

IoError IoError::last_os_error(std::string detail) {
  // errno is read here, so this must be called right after the failing call, before anything else
  // can change it.
  return IoError(std::error_code(errno, std::system_category()), std::move(detail));
}

std::string IoError::text() const {
  std::string text = code_.message();
  if (!detail_.empty()) {
    text += ' ';
    text += detail_;
  }
  return text;
}

velto_types::Result<velto_types::Ok, InvalidHeaderValue> check_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Rejects control bytes other than tab, and DEL. Bytes from 0x80 up pass, and an empty value
    // is accepted.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return velto_types::Unexpected{InvalidHeaderValue{}};
  }
  return velto_types::Ok{};
}

velto_types::Result<std::string_view, HeaderToStrError> header_value_to_str(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Stricter than check_header_value: every byte from 0x7F up also fails, so only printable
    // ASCII, space and tab remain.
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7F) return velto_types::Unexpected{HeaderToStrError{}};
  }
  return value;
}

VeltoClientError client_error(std::string message, ErrorSite site) {
  return Client::create(std::move(message), module_name, site.source, site.line);
}

VeltoClientError VeltoClientError::from(IoError failure) {
  return logged_client_error("I/O error: " + failure.text(), sites::io_error);
}

VeltoClientError VeltoClientError::from(http_error::HttpError failure) {
  VELTO_LOG_DEBUG(log_target, "{}", velto_types::to_debug(failure));
  // The last recorded cause becomes the message; with no causes, the whole debug text stands in.
  // The result is an Http variant, not a client_error record, so it has no id or report link.
  std::string message = failure.causes.empty() ? velto_types::to_debug(failure) : std::move(failure.causes.back());
  VELTO_LOG_ERROR(log_target, "HTTP Error: {}", message);
  return Http{std::move(message)};
}

VeltoClientError VeltoClientError::from(TomlError failure) {
  return logged_client_error("Error: " + failure.text, sites::toml_error);
}

VeltoClientError VeltoClientError::from(velto_types::json::Error failure) {
  return logged_client_error("Error: " + failure.to_string(), sites::json_error);
}

VeltoClientError VeltoClientError::from(YamlError failure) {
  return logged_client_error("Error: " + failure.text, sites::yaml_error);
}

VeltoClientError VeltoClientError::from(InvalidHeaderValue failure) {
  return logged_client_error("Error: " + std::string(failure.message()), sites::invalid_header_value);
}

VeltoClientError VeltoClientError::from(HeaderToStrError failure) {
  return logged_client_error("Error: " + std::string(failure.message()), sites::header_to_str);
}

VeltoClientError VeltoClientError::send_failure(SentMessage which, std::string_view text) {
  switch (which) {
    case SentMessage::Event: return logged_client_error(fmt::format("Send event error: {}", text), sites::send_event);
    case SentMessage::ApiResponse:
      return logged_client_error(fmt::format("Send API response error: {}", text), sites::send_api_response);
    // ApiRequest, and any value outside the three named ones, reaches the request message below.
    case SentMessage::ApiRequest: break;
  }
  return logged_client_error(fmt::format("Send API request error: {}", text), sites::send_api_request);
}

}  // namespace velto_client::error
