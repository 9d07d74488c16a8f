#include "config.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <toml++/toml.h>

#include <velto_client/error_sites.hpp>
#include <velto_client/file_io.hpp>
#include <velto_client/log.hpp>
#include <velto_client/ws_endpoint.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/text.hpp>

#include "app.hpp"
#include "prompts.hpp"

namespace velto::config {

namespace {

using velto_client::error::VeltoClientError;

void append_toml_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// The failure of the save step `message`, with the system's text for
// `error_number`.
velto_types::Unexpected<ConfigFailure> save_failure(std::string_view message, int error_number) {
  return {ConfigFailure{fmt::format("{}: {}\n", message, std::strerror(error_number))}};
}

// Whether `name` is an IPv4 address in a spelling other than the dotted quad
// ("127.1", "2130706433", "0x7f.0.0.1", "127.000.0.1"). The HTTPS side reads
// such a name as the address it spells, the event stream as a DNS name, so
// the two would check the device's certificate against different names.
bool loose_ipv4(std::string_view name) {
  const std::string text(name);
  in_addr address{};
  return ::inet_aton(text.c_str(), &address) != 0 && ::inet_pton(AF_INET, text.c_str(), &address) != 1;
}

// Whether `name` has an empty label (".localhost", "a..example", "."): no
// host either side can reach. The one final dot of a fully qualified name
// ("device.example.") ends the last label and leaves none empty.
bool has_empty_label(std::string_view name) {
  const std::string_view labels = name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
  return labels.empty() || labels.starts_with('.') || labels.ends_with('.') ||
         labels.find("..") != std::string_view::npos;
}

bool ipv6_literal(std::string_view name) {
  const std::string text(name);
  in6_addr address{};
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace

bool valid_host(std::string_view host) {
  std::string_view name = host;
  std::optional<std::string_view> port;
  if (host.starts_with('[')) {
    // An IPv6 literal in brackets, then perhaps ":port".
    const auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    name = host.substr(1, close - 1);
    if (name.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos || !ipv6_literal(name)) {
      return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
    }
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
    // The characters the event stream takes in a name, which leaves out what
    // would end the host part of a URL or make it another host's ("/?#@"),
    // blanks, control characters (a NUL would cut the name short) and what
    // the HTTPS side alone would read (percent-escapes, bytes beyond ASCII).
    if (name.empty() || !std::ranges::all_of(name, velto_client::ws_endpoint::domain_character)) return false;
    if (has_empty_label(name)) return false;
    if (loose_ipv4(name)) return false;
  }
  if (port) {
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    if (std::stoul(std::string(*port)) > 65535) return false;
  }
  return true;
}

std::string host_refusal(std::string_view host) {
  return fmt::format(
      "Invalid host name {}: expected a host name or address with an optional port, such as "
      "localhost:8443 or [::1]:8443",
      velto_types::to_debug(std::string(host)));
}

ConfigResult load_config(const std::string& path) {
  // Opened without waiting, so a FIFO or a device at the path is seen for
  // what it is instead of blocking the program.
  const velto_client::file_io::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    auto failure = velto_client::error::IoError::last_os_error();
    VELTO_LOG_ERROR(log_target, "Failed to open config file: {}", failure.text());
    return velto_types::Unexpected{VeltoClientError::from(std::move(failure))};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string message = fmt::format("Config file is not a regular file: {}", velto_types::to_debug(path));
    VELTO_LOG_ERROR(log_target, "Failed to open config file: {}", message);
    return velto_types::Unexpected{
        velto_client::error::client_error(message, velto_client::error::sites::config_not_regular_file)};
  }
  std::string text;
  const bool read_failed = !velto_client::file_io::read_all(fd.get(), text);
  const int read_errno = read_failed ? errno : 0;
  if (read_failed || !velto_types::text::valid_utf8(text)) {
    velto_client::error::IoError failure(read_failed ? std::error_code(read_errno, std::generic_category())
                                                     : std::make_error_code(std::errc::illegal_byte_sequence),
                                         read_failed ? std::string() : "(stream did not contain valid UTF-8)");
    VELTO_LOG_ERROR(log_target, "Failed to read config file: {}", failure.text());
    return velto_types::Unexpected{VeltoClientError::from(std::move(failure))};
  }

  std::string problem;
  Config config;
  try {
    const toml::table table = toml::parse(text);
    const auto text_of = [&](std::string_view key, bool required) -> std::optional<std::string> {
      const toml::node* node = table.get(key);
      if (node == nullptr) {
        if (required && problem.empty()) problem = fmt::format("missing field `{}`", key);
        return std::nullopt;
      }
      if (const auto* value = node->as_string()) return value->get();
      if (problem.empty()) problem = fmt::format("invalid type for `{}`, expected a string", key);
      return std::nullopt;
    };
    auto hostname = text_of("hostname", true);
    config.access_token = text_of("access_token", false);
    config.root_ca_path = text_of("root_ca_path", false);
    if (hostname) {
      if (problem.empty() && !valid_host(*hostname)) problem = host_refusal(*hostname);
      config.hostname = std::move(*hostname);
    }
  } catch (const toml::parse_error& error) {
    problem = fmt::format("{} at line {}, column {}", error.description(), error.source().begin.line,
                          error.source().begin.column);
  }
  if (!problem.empty()) {
    VELTO_LOG_ERROR(log_target, "Failed to deserialize config: {}", problem);
    return velto_types::Unexpected{VeltoClientError::from(velto_client::error::TomlError{problem})};
  }
  VELTO_LOG_DEBUG(log_target, "Successfully read config:\n{}", velto_types::to_debug(config));
  return config;
}

std::optional<std::string> config_to_toml(const Config& config) {
  std::string out;
  const auto line = [&out](std::string_view key, std::string_view value) {
    if (!velto_types::text::valid_utf8(value)) return false;
    out += key;
    out += " = ";
    append_toml_string(out, value);
    out += '\n';
    return true;
  };
  if (!line("hostname", config.hostname)) return std::nullopt;
  if (config.access_token && !line("access_token", *config.access_token)) return std::nullopt;
  if (config.root_ca_path && !line("root_ca_path", *config.root_ca_path)) return std::nullopt;
  return out;
}

velto_types::Result<velto_types::Ok, ConfigFailure> save_config(const Config& config, const std::string& path) {
  std::optional<std::string> text = config_to_toml(config);
  if (!text) return velto_types::Unexpected{ConfigFailure{"Failed to serialize config\n"}};
  // The new text goes to an owner-only file beside the old one, which is
  // replaced only once the new one is complete and on the disk: a crash or a
  // full disk leaves the old file whole.
  velto_client::file_io::PartFile file(path, {.mode = 0600, .sync = true});
  if (!file.create()) {
    return save_failure(file.mode_failed() ? "Failed to set file permissions" : "Failed to create config file", errno);
  }
  VELTO_LOG_DEBUG(log_target, "Writing config");
  const bool written = file.write(*text);
  const int write_errno = errno;
  prompts::wipe(*text);
  if (!written) return save_failure("Failed to write to config file", write_errno);
  if (!file.commit()) return save_failure("Failed to write to config file", errno);
  return velto_types::Ok{};
}

}  // namespace velto::config
