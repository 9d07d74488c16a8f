#pragma once
// The failure value of every client operation, `VeltoClientError`, and the
// conversions that turn the failures of the libraries the client uses into it.
//
// A failure found on the client side becomes a `Client` record: a fresh random
// error id, codes for the module and source location that raised it, and a
// composite code with a report link that a user can quote. The device's own
// error records travel inside `VeltoClientError` unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <velto_client/channel.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/http_error.hpp>
#include <velto_types/error.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/result.hpp>
#include <velto_types/types.hpp>

namespace velto_client::api_requests {
struct ApiRequest;
}
namespace velto_client::api_responses {
struct ApiResponse;
}
namespace velto_client::events {
struct Event;
}

namespace velto_client::error {

// Every client error record is made with this module name.
inline constexpr std::string_view module_name = "velto_client";
// The source path the conversions below are recorded under.
inline constexpr std::string_view conversions_source = sites::error_source;

// The program's version and commit, and the origin of the failure report site.
inline constexpr std::string_view version = VELTO_VERSION;
inline constexpr std::string_view version_sha = VELTO_VERSION_SHA;
inline constexpr std::string_view report_base = VELTO_REPORT_BASE;

// A failure found on the client side.
struct Client {
  velto_types::Uuid error_id;
  std::uint32_t module_code = 0;
  std::uint32_t location_code = 0;
  std::uint16_t location_sub_code = 0;
  std::string version;
  std::string version_sha;
  std::string composite;
  std::string report_to_url;
  std::string message;

  // A new record with a fresh random (version 4) error id. `file` is the path
  // of the raising source as the build records it ("src/shared"), `line` the
  // line of the call.
  static Client create(std::string message, std::string_view module, std::string_view file, std::uint16_t line);

  // The composite code, ": " and the message.
  std::string to_string() const;

  VELTO_RECORD(Client, (error_id, "errorId"), (module_code, "moduleCode"), (location_code, "locationCode"),
               (location_sub_code, "locationSubCode"), (version, "version"), (version_sha, "versionSha"),
               (composite, "composite"), (report_to_url, "reportToUrl"), (message, "message"))
};

// The commit, the first four hex digits of the error id, the module code in
// at least four hex digits, the location code in eight and the line in at
// least five decimal digits, without separators: 28 to 32 characters.
std::string composite_code(const velto_types::Uuid& error_id, std::uint32_t module_code, std::uint32_t location_code,
                           std::uint16_t line);

// The report base, "/b/d0?c=" and the composite code.
std::string report_link(std::string_view composite);

// The records of `Server` and `Http`: a message alone.
template <velto_types::json::FixedString Name>
struct MessageRecord {
  std::string message;
  VELTO_RECORD_NAMED(MessageRecord, Name.view(), (message, "message"))
};

using Server = MessageRecord<"Server">;
using Http = MessageRecord<"Http">;

// Failures of the libraries around the client, as the conversions take them.

// An operating-system I/O failure. Its text is the system's description of
// the error, followed by a blank and the caller's detail when one is given.
class IoError {
 public:
  explicit IoError(std::error_code code, std::string detail = {}) : code_(code), detail_(std::move(detail)) {}
  // The failure that `errno` holds now.
  static IoError last_os_error(std::string detail = {});

  const std::error_code& code() const { return code_; }
  std::string text() const;

 private:
  std::error_code code_;
  std::string detail_;
};

// The TOML reader's failure, by its text.
struct TomlError {
  std::string text;
};

// The YAML writer's failure, by its text.
struct YamlError {
  std::string text;
};

// A text that cannot be an HTTP header value.
struct InvalidHeaderValue {
  static constexpr std::string_view message() { return "failed to parse header value"; }
};

// A header value that is not plain visible text.
struct HeaderToStrError {
  static constexpr std::string_view message() { return "failed to convert header to a str"; }
};

// Accepts a header value made of tabs and bytes from 0x20 on, except DEL.
velto_types::Result<velto_types::Ok, InvalidHeaderValue> check_header_value(std::string_view value);
// The value as text when it holds only tabs and visible ASCII (0x20 to 0x7E).
velto_types::Result<std::string_view, HeaderToStrError> header_value_to_str(std::string_view value);

#define VELTO_CLIENT_ERROR_VARIANTS(X)                    \
  X(Client, ::velto_client::error::Client)                \
  X(Server, ::velto_client::error::Server)                \
  X(Http, ::velto_client::error::Http)                    \
  X(BadArgument, ::velto_types::error::BadArgument)       \
  X(Unauthorized, ::velto_types::error::Unauthorized)     \
  X(ResourceLimit, ::velto_types::error::ResourceLimit)   \
  X(NotFound, ::velto_types::error::NotFound)             \
  X(Conflict, ::velto_types::error::Conflict)             \
  X(General, ::velto_types::error::General)               \
  X(NotImplemented, ::velto_types::error::NotImplemented) \
  X(ServiceUnavailable, ::velto_types::error::ServiceUnavailable)

// Which channel a failed send was meant for.
enum class SentMessage : std::uint8_t { Event, ApiResponse, ApiRequest };

struct VeltoClientError {
  VELTO_UNION(VeltoClientError, External, VELTO_CLIENT_ERROR_VARIANTS)

  // Conversions. Each logs the cause at error level under the target
  // `velto_client::error`, then gives the error.

  // "I/O error: " and the failure's text, as a `Client` record.
  static VeltoClientError from(IoError failure);
  // `Http` with the text of the innermost cause, or the failure's debug text
  // when it has no cause.
  static VeltoClientError from(http_error::HttpError failure);
  // "Error: " and the failure's text, as a `Client` record.
  static VeltoClientError from(TomlError failure);
  static VeltoClientError from(velto_types::json::Error failure);
  static VeltoClientError from(YamlError failure);
  static VeltoClientError from(InvalidHeaderValue failure);
  static VeltoClientError from(HeaderToStrError failure);

  // "Send event error: ", "Send API response error: " or "Send API request
  // error: " and the failure's text, as a `Client` record. The message that
  // could not be sent is released with the failure.
  template <class T>
  static VeltoClientError from(channel::SendError<T> failure) {
    return send_failure(sent_message<T>(), failure.message());
  }

 private:
  template <class T>
  static constexpr SentMessage sent_message() {
    if constexpr (std::is_same_v<T, events::Event>) {
      return SentMessage::Event;
    } else if constexpr (std::is_same_v<T, api_responses::ApiResponse>) {
      return SentMessage::ApiResponse;
    } else {
      static_assert(std::is_same_v<T, api_requests::ApiRequest>, "no conversion for sends on this channel");
      return SentMessage::ApiRequest;
    }
  }
  static VeltoClientError send_failure(SentMessage which, std::string_view text);
};

// A `Client` error made at `site` with the module name `velto_client`.
VeltoClientError client_error(std::string message, ErrorSite site);

}  // namespace velto_client::error
