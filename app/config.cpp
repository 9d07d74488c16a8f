#include "config.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include <velto_client/error_sites.hpp>
#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/text.hpp>

#include "app.hpp"
#include "shared/print.hpp"
#include "shared/return_code.hpp"

namespace velto {

namespace {

constexpr std::string_view white_space = " \t\n\r\v\f";

using velto_client::error::VeltoClientError;

// Ends the program when the configuration file cannot be written: nothing
// sensible can go on without it.
[[noreturn]] void stop(std::string_view message, int error_number) {
  const std::string text = fmt::format("{}: {}\n", message, std::strerror(error_number));
  shared::write_stderr(text);
  std::exit(shared::exit_status(shared::ExitCode::ClientError));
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
  // Byte by byte from the descriptor (standard input is unbuffered, so
  // nothing was read ahead), each read after a poll(2) for input: the wait
  // is where a signal's handler runs, also under a thread sanitizer's
  // runtime, which defers handlers while a thread is in a read(2).
  const auto next = [] {
    unsigned char byte = 0;
    for (;;) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, -1) < 0 && errno == EINTR) continue;
      const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return static_cast<int>(byte);
      if (n < 0 && errno == EINTR) continue;
      return EOF;
    }
  };
  std::vector<char> buffer;
  buffer.reserve(256);
  for (int c = next(); c != EOF && c != '\n'; c = next()) {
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

std::string host_refusal(std::string_view host) {
  return fmt::format(
      "Invalid host name {}: expected a host name or address with an optional port, such as "
      "localhost:8443 or [::1]:8443",
      velto_types::to_debug(std::string(host)));
}

// A host name typed at a prompt or given in the environment that cannot be
// the host of the device's URLs.
std::optional<VeltoClientError> refuse_host(std::string_view host) {
  if (valid_host(host)) return std::nullopt;
  return VeltoClientError(velto_types::error::BadArgument::with_message(host_refusal(host)));
}

// Prompts for user name and password, saves the answers so far (without a
// token) when asked to, logs in, and gives the token. Every prompt comes
// before the save, so a set-up abandoned at a prompt leaves the file as it
// was. The password is cleared as soon as the login is over.
velto_types::Result<std::string, VeltoClientError> log_in(const Config& config, const std::string& path,
                                                          bool save_before_login) {
  std::string username = prompt("Username");
  std::string password = prompt_password();
  if (save_before_login) save_config(config, path);
  auto token = velto_client::VeltoClient::obtain_token(config.hostname, username, password, config.root_ca_path);
  wipe(password);
  wipe(username);
  return token;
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
    if (name.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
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
    // What would end the host part of a URL, or make it another host's.
    if (name.empty() || name.find_first_of("/?#@[] \t\n\v\f\r") != std::string_view::npos) return false;
  }
  if (port) {
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    if (std::stoul(std::string(*port)) > 65535) return false;
  }
  return true;
}

std::string prompt(const std::string& label) {
  shared::velto_print(fmt::format("\u25E6 {}: ", label), shared::TextStyle::Bold);
  return trim(read_line());
}

std::string prompt_default(const std::string& label, const std::string& default_value) {
  shared::velto_print(fmt::format("\u25E6 {} ({}): ", label, default_value), shared::TextStyle::Bold);
  std::string answer = trim(read_line());
  return answer.empty() ? default_value : answer;
}

namespace {

// While a password is read with echo off, a signal that ends the program
// must not leave the terminal silent: these signals restore the terminal and
// the actions they had before the read, then take that action (a handler the
// program installed, or the default, which ends the program). Should the
// program go on, the rest of the line is read with echo on.
constexpr int quiet_read_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t signal_count = std::size(quiet_read_signals);

// Read by the handler; written only while none of the signals is handled by it.
termios terminal_before{};
struct sigaction actions_before[signal_count];
volatile sig_atomic_t handled[signal_count] = {};

void restore_terminal_and_pass_on(int signal_number) {
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
  for (std::size_t i = 0; i < signal_count; ++i) {
    if (handled[i] != 0) ::sigaction(quiet_read_signals[i], &actions_before[i], nullptr);
    handled[i] = 0;
  }
  // The earlier action runs once this handler returns and unblocks it.
  ::raise(signal_number);
  errno = saved_errno;
}

// Echo off (the line end still echoed) for its lifetime, when standard
// input is a terminal.
class QuietTerminal {
 public:
  QuietTerminal() {
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &terminal_before) != 0) return;
    termios quiet = terminal_before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    struct sigaction restoring {};
    restoring.sa_handler = restore_terminal_and_pass_on;
    restoring.sa_flags = SA_RESTART;
    ::sigemptyset(&restoring.sa_mask);
    for (const int signal_number : quiet_read_signals) ::sigaddset(&restoring.sa_mask, signal_number);
    // The handlers come first, so no signal finds echo off without them.
    for (std::size_t i = 0; i < signal_count; ++i) {
      handled[i] = 0;
      struct sigaction current {};
      if (::sigaction(quiet_read_signals[i], nullptr, &current) != 0) continue;
      // A signal ignored from the start (a program run in the background)
      // stays ignored.
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      actions_before[i] = current;
      handled[i] = ::sigaction(quiet_read_signals[i], &restoring, nullptr) == 0 ? 1 : 0;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    active_ = true;
  }

  ~QuietTerminal() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    for (std::size_t i = 0; i < signal_count; ++i) {
      if (handled[i] != 0) ::sigaction(quiet_read_signals[i], &actions_before[i], nullptr);
      handled[i] = 0;
    }
  }

  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  bool active_ = false;
};

}  // namespace

std::string prompt_password() {
  shared::velto_print("\u25E6 Password: ", shared::TextStyle::Bold);
  const QuietTerminal quiet;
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
      shared::write_stderr("Unable to find home directory\n");
      std::exit(shared::exit_status(shared::ExitCode::ClientError));
    }
    path = (std::filesystem::path(home) / ".vefig").string();
  }
  VELTO_LOG_DEBUG(log_target, "Using Velto config file at: {}", velto_types::to_debug(path));
  return path;
}

ConfigResult load_config(const std::string& path) {
  // Opened without waiting, so a FIFO or a device at the path is seen for
  // what it is instead of blocking the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    auto failure = velto_client::error::IoError::last_os_error();
    VELTO_LOG_ERROR(log_target, "Failed to open config file: {}", failure.text());
    return velto_types::Unexpected{VeltoClientError::from(std::move(failure))};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    const std::string message = fmt::format("Config file is not a regular file: {}", velto_types::to_debug(path));
    VELTO_LOG_ERROR(log_target, "Failed to open config file: {}", message);
    return velto_types::Unexpected{
        velto_client::error::client_error(message, velto_client::error::sites::config_not_regular_file)};
  }
  std::string text;
  char buffer[4096];
  int read_errno = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      read_errno = errno;
      break;
    }
  }
  ::close(fd);
  const bool read_failed = read_errno != 0;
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

namespace {

// The file a save replaces: the path itself, or the file its chain of
// symbolic links ends at, so that the link stays a link.
std::filesystem::path link_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(current, error);
    if (error || !std::filesystem::is_symlink(status)) return current;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) stop("Failed to create config file", error.value());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  stop("Failed to create config file", ELOOP);
}

// Flushes the directory that holds `file`, so the rename survives a crash.
void sync_directory_of(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is in place; only its durability is less sure
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void save_config(const Config& config, const std::string& path) {
  std::optional<std::string> text = config_to_toml(config);
  if (!text) {
    shared::write_stderr("Failed to serialize config\n");
    std::exit(shared::exit_status(shared::ExitCode::ClientError));
  }
  // The new text goes to an owner-only file beside the old one, which is
  // replaced only once the new one is complete: a crash or a full disk
  // leaves the old file whole.
  const std::filesystem::path target = link_target(path);
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) stop("Failed to create config file", errno);
  const auto give_up = [&](std::string_view message, int error_number) {
    ::close(fd);
    ::unlink(temporary.c_str());
    wipe(*text);
    stop(message, error_number);
  };
  int changed = 0;
  do {
    changed = ::fchmod(fd, 0600);
  } while (changed != 0 && errno == EINTR);
  if (changed != 0) give_up("Failed to set file permissions", errno);
  VELTO_LOG_DEBUG(log_target, "Writing config");
  std::string_view rest = *text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      give_up("Failed to write to config file", errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  wipe(*text);
  if (::fsync(fd) != 0) give_up("Failed to write to config file", errno);
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    stop("Failed to write to config file", error_number);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    stop("Failed to write to config file", error_number);
  }
  sync_directory_of(target);
}

ConfigResult login_setup(const Config& stored, const std::string& path, bool save_before_login) {
  shared::velto_print("No token provided by config, please enter the following details:\n");
  Config config;
  config.hostname = prompt_default("Hostname", stored.hostname);
  if (auto refused = refuse_host(config.hostname)) return velto_types::Unexpected{std::move(*refused)};
  if (!stored.root_ca_path) {
    if (is_yes(prompt_default("Have Root CA", "no"))) config.root_ca_path = prompt("Root CA Path");
  } else if (is_yes(prompt_default("Have Root CA", "yes"))) {
    config.root_ca_path = prompt_default("Root CA Path", *stored.root_ca_path);
  }
  auto token = log_in(config, path, save_before_login);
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
    if (auto refused = refuse_host(*hostname)) return velto_types::Unexpected{std::move(*refused)};
    return Config{*hostname, *token, cli.maybe_root_ca_path};
  }

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    shared::velto_print("Config file not found, please enter the following details:\n", shared::TextStyle::Bold);
    Config config;
    config.hostname = prompt("Hostname");
    if (auto refused = refuse_host(config.hostname)) return velto_types::Unexpected{std::move(*refused)};
    if (is_yes(prompt_default("Have Root CA", "no"))) config.root_ca_path = prompt("Root CA Path");
    // Saved before the login, so the file exists (owner-only) whatever the
    // login's outcome.
    auto new_token = log_in(config, path, true);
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
