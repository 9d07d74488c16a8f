#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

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
  while (!line.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failure to log
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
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
                        std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z {} {}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, level_name(level), target, message);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  const std::string line = format_line(level, target, message, std::chrono::system_clock::now());
  std::lock_guard lock(sink_mutex);
  if (custom_sink) {
    custom_sink(line);
  } else {
    write_to_stderr(line);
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
