#pragma once
// The configuration file: the record it holds, its TOML text, reading and
// checking it, and saving it. The file holds the token in clear, so it is
// only ever created with owner-only permissions.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/result.hpp>

namespace velto::config {

using velto_client::shared::Config;
using ConfigResult = velto_types::Result<Config, velto_client::error::VeltoClientError>;

// A failure of the program's own while it finds or writes the configuration
// file: no home folder, a file that cannot be written. The program reports
// it as its text alone (no client error report) on standard error and ends
// with the exit code of an unexpected client error.
struct ConfigFailure {
  std::string text;  // one line, with its line end
};

// What finding the configuration ends with when it gives no `Config`.
using ConfigError = std::variant<velto_client::error::VeltoClientError, ConfigFailure>;

// Whether `host` can stand between "https://" and the path of the device's
// URLs as the one host meant, read alike by the HTTPS side and the event
// stream: a DNS name (no empty label; one final dot allowed) or a dotted-quad
// IPv4 address with an optional ":port", or an IPv6 address in brackets; no
// "/", "?", "#", "@", "%", blank, control character or byte beyond ASCII.
bool valid_host(std::string_view host);

// Why `host`, which `valid_host` refuses, cannot be the device's host name.
std::string host_refusal(std::string_view host);

// Refuses a file that is not a regular file (a FIFO would block the read)
// and a host name that `valid_host` refuses.
ConfigResult load_config(const std::string& path);

// The TOML text of the file: hostname, access_token, root_ca_path, one line
// each, absent values left out. None when a value is not valid UTF-8.
std::optional<std::string> config_to_toml(const Config& config);

// Writes the file with mode 0600 from its creation on: the text goes to a new
// file beside it, which then replaces it (at a symbolic link, the file the
// link leads to is replaced). A failure names the step that failed and the
// system's error text, and leaves the old file as it was.
velto_types::Result<velto_types::Ok, ConfigFailure> save_config(const Config& config, const std::string& path);

}  // namespace velto::config

// The names the rest of the program knows these by.
namespace velto {
using config::load_config;
using config::save_config;
}  // namespace velto
