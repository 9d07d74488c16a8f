#include "prompts.hpp"

#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "shared/print.hpp"

namespace velto::prompts {

namespace {

constexpr std::string_view white_space = " \t\n\r\v\f";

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
  const QuietTerminal quiet;
  return read_secret_line();
}

void wipe(std::string& text) {
  wipe(text.data(), text.capacity());
  text.clear();
}

}  // namespace velto::prompts
