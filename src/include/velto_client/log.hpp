#pragma once
// Log lines on standard error, filtered by one global level.
//
// A line reads "[2026-12-16T07:46:35Z INFO  velto_client] message": the UTC
// time with whole seconds, the level name padded to five characters, the
// target (the module path of the code that logs) and the message. Further
// lines of a message are indented by four blanks. On a terminal the level
// name is coloured (error bold red, warning yellow, information green, debug
// blue) and the brackets are bright black; elsewhere no escape sequence is
// written.
//
// Use the macros: they format the message, and evaluate its arguments, only
// when the level is enabled, so costly debug texts cost nothing otherwise.
//
//   VELTO_LOG_DEBUG("velto_client::shared", "Response: {}", debug_text(reply));

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velto_client::log {

// In order of increasing detail.
enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4 };

// Sets the global level from the count of -v: 0 logs nothing, 1 errors,
// 2 errors, warnings and information, 3 or more also debug.
void set_level_from_verbosity(unsigned count);

// Whether a line of this level is written.
bool enabled(Level level);

// "ERROR", "WARN ", "INFO " or "DEBUG".
std::string_view level_name(Level level);

// Plain text, or with the colours of a terminal.
enum class Style { Plain, Coloured };

// The whole line, with its final line break.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when, Style style = Style::Plain);

// Writes one line through the sink when the level is enabled: coloured when
// it goes to standard error and that is a terminal, plain otherwise.
void write(Level level, std::string_view target, std::string_view message);

// Replaces where whole lines go (standard error by default); an empty function
// restores standard error. The sink is called for one line at a time, never
// concurrently, and is given plain lines.
void set_sink(std::function<void(std::string_view line)> sink);

}  // namespace velto_client::log

#define VELTO_LOG(level, target, ...)                                            \
  do {                                                                           \
    if (::velto_client::log::enabled(level)) {                                   \
      ::velto_client::log::write((level), (target), ::fmt::format(__VA_ARGS__)); \
    }                                                                            \
  } while (false)

#define VELTO_LOG_ERROR(target, ...) VELTO_LOG(::velto_client::log::Level::Error, target, __VA_ARGS__)
#define VELTO_LOG_WARN(target, ...) VELTO_LOG(::velto_client::log::Level::Warn, target, __VA_ARGS__)
#define VELTO_LOG_INFO(target, ...) VELTO_LOG(::velto_client::log::Level::Info, target, __VA_ARGS__)
#define VELTO_LOG_DEBUG(target, ...) VELTO_LOG(::velto_client::log::Level::Debug, target, __VA_ARGS__)
