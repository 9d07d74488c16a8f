#include <unistd.h>

#include <atomic>
#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>

#include <velto_client/file_io.hpp>
#include <velto_client/log.hpp>

namespace velto_client::log {
namespace {

// The most detailed level written; 0 writes nothing.
std::atomic<int> max_level{0};

// Guards the sink and serialises calls to it, so lines never interleave.
std::mutex sink_mutex;
std::function<void(std::string_view)> custom_sink;

// One write(2) per line where the kernel allows it; a short write (a line
// longer than the pipe buffer) continues with the rest.
void write_to_stderr(std::string_view line) {
  (void)file_io::write_all(STDERR_FILENO, line);  // nowhere left to report a failure to log
}

// Select-graphic-rendition sequences of the coloured form.
constexpr std::string_view open_bracket = "\x1b[90m[\x1b[0m";  // bright black
constexpr std::string_view close_bracket = "\x1b[90m]\x1b[0m";
constexpr std::string_view reset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[1;31m";  // bold red
    case Level::Warn: return "\x1b[33m";     // yellow
    case Level::Info: return "\x1b[32m";     // green
    case Level::Debug: return "\x1b[34m";    // blue
  }
  return "";
}

}  // namespace

void set_level_from_verbosity(unsigned count) {
  int level = 0;
  switch (count) {
    case 0: break;
    case 1: level = static_cast<int>(Level::Error); break;
    case 2:
      level = static_cast<int>(Level::Info);  // warnings come with information
      break;
    default: level = static_cast<int>(Level::Debug); break;
  }
  max_level.store(level, std::memory_order_relaxed);
}

bool enabled(Level level) { return static_cast<int>(level) <= max_level.load(std::memory_order_relaxed); }

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
  }
  return "?????";
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when, Style style) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  const bool coloured = style == Style::Coloured;
  std::string line;
  line.reserve(message.size() + target.size() + 64);
  line += coloured ? open_bracket : "[";
  fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z ", utc.tm_year + 1900, utc.tm_mon + 1,
                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The name is coloured, the padding to five characters is not.
  const std::string_view name = level_name(level);
  const std::size_t bare = name.find_last_not_of(' ') + 1;
  if (coloured) {
    line += level_colour(level);
    line += name.substr(0, bare);
    line += reset;
    line += name.substr(bare);
  } else {
    line += name;
  }
  line += ' ';
  line += target;
  line += coloured ? close_bracket : "]";
  line += ' ';
  // Every further line of the message is indented, so a line that begins
  // at column 0 is always the start of a new log line.
  for (std::size_t start = 0;;) {
    const std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) {
      line += message.substr(start);
      break;
    }
    line += message.substr(start, end + 1 - start);
    line += "    ";
    start = end + 1;
  }
  line += '\n';
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  const auto now = std::chrono::system_clock::now();
  const Style style = ::isatty(STDERR_FILENO) == 1 ? Style::Coloured : Style::Plain;
  const std::string line = format_line(level, target, message, now, style);
  std::lock_guard lock(sink_mutex);
  if (!custom_sink) {
    write_to_stderr(line);
  } else if (style == Style::Plain) {
    custom_sink(line);
  } else {
    custom_sink(format_line(level, target, message, now, Style::Plain));
  }
}

void set_sink(std::function<void(std::string_view line)> sink) {
  {
    std::lock_guard lock(sink_mutex);
    std::swap(custom_sink, sink);
  }
  // The old sink is destroyed here, outside the lock, in case its end logs.
}

}  // namespace velto_client::log
