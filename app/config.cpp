#include "config.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/text.hpp>

#include "app.hpp"
#include "handlers/exchange.hpp"

namespace velto {

namespace {

constexpr std::string_view white_space = " \t\n\r\v\f";

using velto_client::error::VeltoClientError;

// Ends the program when the configuration file cannot be written: nothing
// sensible can go on without it.
[[noreturn]] void stop(std::string_view message, int error_number) {
  const std::string text = fmt::format("{}: {}\n", message, std::strerror(error_number));
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !velto_types::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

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

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(white_space);
  return std::string(text.substr(first, last - first + 1));
}

// One line of standard input without its line end; empty at end of input.
std::string read_line() {
  std::string line;
  for (int c = std::getc(stdin); c != EOF && c != '\n'; c = std::getc(stdin)) line += static_cast<char>(c);
  return line;
}

void wipe(void* data, std::size_t size) {
  if (size > 0) ::explicit_bzero(data, size);
}

void wipe(std::string& text) {
  wipe(text.data(), text.capacity());
  text.clear();
}

// A line read into memory that is cleared whenever it is given up, also when
// the buffer grows.
std::string read_secret_line() {
  std::vector<char> buffer;
  buffer.reserve(256);
  for (int c = std::getc(stdin); c != EOF && c != '\n'; c = std::getc(stdin)) {
    if (buffer.size() == buffer.capacity()) {
      std::vector<char> bigger;
      bigger.reserve(buffer.capacity() * 2);
      bigger.assign(buffer.begin(), buffer.end());
      wipe(buffer.data(), buffer.capacity());
      buffer.swap(bigger);
    }
    buffer.push_back(static_cast<char>(c));
  }
  std::string_view view(buffer.data(), buffer.size());
  if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
  const auto first = view.find_first_not_of(white_space);
  std::string result;
  if (first != std::string_view::npos) {
    const auto last = view.find_last_not_of(white_space);
    result.reserve(last - first + 1);
    result.append(view.substr(first, last - first + 1));
  }
  wipe(buffer.data(), buffer.capacity());
  return result;
}

bool is_yes(const std::string& answer) { return answer == "y" || answer == "yes"; }

// Prompts for user name and password, logs in, and gives the token. The
// password is cleared as soon as the login is over.
velto_types::Result<std::string, VeltoClientError> log_in(const Config& config) {
  std::string username = prompt("Username");
  std::string password = prompt_password();
  auto token = velto_client::VeltoClient::obtain_token(config.hostname, username, password, config.root_ca_path);
  wipe(password);
  wipe(username);
  return token;
}

}  // namespace

std::string prompt(const std::string& label) {
  shared::velto_print(fmt::format("\u25E6 {}: ", label), shared::TextStyle::Bold);
  return trim(read_line());
}

std::string prompt_default(const std::string& label, const std::string& default_value) {
  shared::velto_print(fmt::format("\u25E6 {} ({}): ", label, default_value), shared::TextStyle::Bold);
  std::string answer = trim(read_line());
  return answer.empty() ? default_value : answer;
}

std::string prompt_password() {
  shared::velto_print("\u25E6 Password: ", shared::TextStyle::Bold);
  termios saved{};
  if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::string line = read_secret_line();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return line;
  }
  return read_secret_line();
}

std::string get_config_path() {
  std::string path;
  if (auto explicit_path = environment("VELTO_CONFIG_PATH")) {
    path = std::move(*explicit_path);
  } else {
    std::string home;
    if (const char* env_home = std::getenv("HOME"); env_home != nullptr && *env_home != '\0') {
      home = env_home;
    } else {
      passwd entry{};
      passwd* found = nullptr;
      std::vector<char> buffer(16384);
      if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
          found->pw_dir != nullptr && *found->pw_dir != '\0') {
        home = found->pw_dir;
      }
    }
    if (home.empty()) {
      std::fputs("Unable to find home directory\n", stderr);
      std::exit(1);
    }
    path = (std::filesystem::path(home) / ".vefig").string();
  }
  VELTO_LOG_DEBUG(log_target, "Using Velto config file at: {}", velto_types::to_debug(path));
  return path;
}

ConfigResult load_config(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    auto failure = velto_client::error::IoError::last_os_error();
    VELTO_LOG_ERROR(log_target, "Failed to open config file: {}", failure.text());
    return velto_types::Unexpected{VeltoClientError::from(std::move(failure))};
  }
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool read_failed = std::ferror(file) != 0;
  const int read_errno = errno;
  std::fclose(file);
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
    if (hostname) config.hostname = std::move(*hostname);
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

void save_config(const Config& config, const std::string& path) {
  std::optional<std::string> text = config_to_toml(config);
  if (!text) {
    std::fputs("Failed to serialize config\n", stderr);
    std::exit(1);
  }
  // Created owner-only; an existing file is narrowed before the token reaches it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) stop("Failed to create config file", errno);
  int changed = 0;
  do {
    changed = ::fchmod(fd, 0600);
  } while (changed != 0 && errno == EINTR);
  if (changed != 0) stop("Failed to set file permissions", errno);
  VELTO_LOG_DEBUG(log_target, "Writing config");
  std::string_view rest = *text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      stop("Failed to write to config file", errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  wipe(*text);
  if (::close(fd) != 0) stop("Failed to write to config file", errno);
}

ConfigResult login_setup(const Config& stored, const std::string& path, bool save_before_login) {
  shared::velto_print("No token provided by config, please enter the following details:\n");
  Config config;
  config.hostname = prompt_default("Hostname", stored.hostname);
  if (!stored.root_ca_path) {
    if (is_yes(prompt_default("Have Root CA", "no"))) config.root_ca_path = prompt("Root CA Path");
  } else if (is_yes(prompt_default("Have Root CA", "yes"))) {
    config.root_ca_path = prompt_default("Root CA Path", *stored.root_ca_path);
  }
  if (save_before_login) save_config(config, path);
  auto token = log_in(config);
  if (!token) return velto_types::Unexpected{std::move(token).error()};
  config.access_token = std::move(*token);
  save_config(config, path);
  return config;
}

ConfigResult handle_config(const shared::Cli& cli) {
  const std::optional<std::string> token = environment("VELTO_API_TOKEN");
  std::optional<std::string> hostname = environment("VELTO_API_HOSTNAME");
  if (!hostname) hostname = cli.maybe_hostname;
  const std::string path = get_config_path();

  if (token && hostname) {
    return Config{*hostname, *token, cli.maybe_root_ca_path};
  }

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    shared::velto_print("Config file not found, please enter the following details:\n", shared::TextStyle::Bold);
    Config config;
    config.hostname = prompt("Hostname");
    if (is_yes(prompt_default("Have Root CA", "no"))) config.root_ca_path = prompt("Root CA Path");
    // Before the login, so the file exists (owner-only) whatever happens next.
    auto username = prompt("Username");
    auto password = prompt_password();
    save_config(config, path);
    auto new_token = velto_client::VeltoClient::obtain_token(config.hostname, username, password, config.root_ca_path);
    wipe(password);
    wipe(username);
    if (!new_token) return velto_types::Unexpected{std::move(new_token).error()};
    config.access_token = std::move(*new_token);
    save_config(config, path);
    return config;
  }

  VELTO_LOG_DEBUG(log_target, "Config file already exists");
  auto stored = load_config(path);
  if (!stored) return stored;
  if (stored->access_token) return stored;
  auto fresh = login_setup(*stored, path, true);
  if (!fresh) return fresh;
  return load_config(path);
}

}  // namespace velto
