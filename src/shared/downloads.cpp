/*
 * Fetches a path from the device through the shared HTTP client, either as text or into a file.
 * Each call takes the client and configuration from the shared data, fails early when there is no
 * client, asks for progress tracking, and chooses from the response head whether to keep, stream
 * or skip the body. A 200 yields the payload, and an accepted error status yields the device's
 * parsed error record in its place. Any other status, transport failure or file failure becomes a
 * VeltoClientError.
 */
#include "shared/downloads.hpp"

#include <fmt/format.h>

#include <velto_client/file_io.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>

#include "http_status.hpp"
#include "shared/exchange.hpp"
#include "text_decoding.hpp"

namespace velto_client::shared {

namespace {

using error::VeltoClientError;
using file_io::PartFile;
using velto_types::Unexpected;
using velto_types::http_responses::ErrorResponse;

}  // namespace

// Only bodies of 200, 401 and 404 responses are kept, and any other status is rejected unread. The
// outcome carries either the decoded text or the error record.
HttpResult<std::string> download_string(const ClientData& client_data, std::string path) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{exchange::no_client(exchange::download_string_sites)};
  http_client::Request request;
  request.url = exchange::make_url(context.config, path);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(exchange::log_target, "Performing request without request body");
  auto response = context.http_client->send(request, [](const http_client::ResponseHead& head) {
    VELTO_LOG_DEBUG(exchange::log_target, "HTTP status is {}", http_status::status_text(head.status));
    const bool wanted = head.status == 200 || head.status == 401 || head.status == 404;
    return wanted ? http_client::BodyPlan::keep() : http_client::BodyPlan::skip();
  });
  if (!response) return Unexpected{VeltoClientError::from(std::move(response).error())};
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    std::string text = text_decoding::decode_text(response->body, response->head.find("Content-Type"));
    VELTO_LOG_DEBUG(exchange::log_target, "Raw text: {}", velto_types::to_debug(text));
    return HttpOutcome<std::string>{std::move(text), std::nullopt};
  }
  if (status != 401 && status != 404)
    return Unexpected{exchange::other_status(status, exchange::download_string_sites)};
  auto record = exchange::read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return HttpOutcome<std::string>{std::nullopt, std::move(record).value()};
}

velto_types::Result<std::optional<ErrorResponse>, VeltoClientError> download_file(const ClientData& client_data,
                                                                                  std::string path,
                                                                                  std::string file_path) {
  const HttpContext context = http_context(*client_data);
  if (!context.http_client) return Unexpected{exchange::no_client(exchange::download_file_sites)};
  // A target that cannot be written is refused before anything is sent.
  PartFile part(std::move(file_path));
  // The OS error is read straight after prepare fails, before any other call can replace it.
  if (!part.prepare()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};

  http_client::Request request;
  request.url = exchange::make_url(context.config, path);
  request.tracks_progress = true;
  VELTO_LOG_DEBUG(exchange::log_target, "Performing request without request body");

  // Filled from inside the body callbacks, which can only skip or refuse a body. They are checked
  // before the send result, so the caller sees the file error.
  std::optional<error::IoError> create_failure;
  std::optional<error::IoError> write_failure;
  auto response = context.http_client->send(request, [&](const http_client::ResponseHead& head) {
    VELTO_LOG_DEBUG(exchange::log_target, "HTTP status is {}", http_status::status_text(head.status));
    if (head.status == 200) {
      // The file is created only once the status is 200, so an error response creates none.
      if (!part.create()) {
        create_failure = error::IoError::last_os_error();
        return http_client::BodyPlan::skip();
      }
      // Each piece is written as it arrives; a failed write records the OS error and returns
      // Refused.
      return http_client::BodyPlan::stream([&](std::string_view piece) {
        if (part.write(piece)) return http_client::Piece::Passed;
        write_failure = error::IoError::last_os_error();
        return http_client::Piece::Refused;
      });
    }
    return exchange::device_error_status(head.status) ? http_client::BodyPlan::keep() : http_client::BodyPlan::skip();
  });

  if (create_failure) return Unexpected{VeltoClientError::from(std::move(*create_failure))};
  if (write_failure) {
    std::string message = fmt::format("error while writing to file: {}", write_failure->text());
    VELTO_LOG_ERROR(exchange::log_target, "{}", message);
    return Unexpected{error::client_error(std::move(message), error::sites::download_file_write_failure)};
  }
  if (!response) {
    http_error::HttpError failure = std::move(response).error();
    // A body failure is given a single cause naming the download, built from its last cause.
    if (failure.kind == http_error::ErrorKind::Body) {
      failure.causes = {fmt::format("error while downloading file: {}", failure.causes.back())};
    }
    return Unexpected{VeltoClientError::from(std::move(failure))};
  }
  const std::uint16_t status = response->head.status;
  if (status == 200) {
    // Commits only after a whole 200 body has been written; an empty optional means success.
    if (!part.commit()) return Unexpected{VeltoClientError::from(error::IoError::last_os_error())};
    return std::optional<ErrorResponse>();
  }
  // Bodies of statuses that device_error_status accepts were kept, so their error record can be
  // read. Other statuses were skipped and are rejected here.
  if (!exchange::device_error_status(status))
    return Unexpected{exchange::other_status(status, exchange::download_file_sites)};
  auto record = exchange::read_error_record(status, *response);
  if (!record) return Unexpected{std::move(record).error()};
  return std::optional<ErrorResponse>(std::move(record).value());
}

}  // namespace velto_client::shared
