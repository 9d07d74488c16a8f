#include "shared/print.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <velto_client/file_io.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/json/writer.hpp>

namespace velto::shared {

namespace {

// The error number of the first failed write or flush of standard output.
// Nothing more is written after it: the output is incomplete either way.
int stdout_error = 0;

void flush_out() {
  if (stdout_error != 0) return;
  errno = 0;
  if (std::fflush(stdout) != 0) stdout_error = errno != 0 ? errno : EIO;
}

bool styled(std::optional<TextStyle> style) { return style && ::isatty(STDOUT_FILENO) == 1; }

// Hands `text` to standard output itself, with no copy through stdio (whose
// buffer a non-blocking descriptor's EAGAIN would leave in doubt): what stdio
// holds must have been flushed before.
void write_fd(std::string_view text) {
  if (stdout_error != 0 || text.empty()) return;
  errno = 0;
  if (!velto_client::file_io::write_all(STDOUT_FILENO, text)) stdout_error = errno != 0 ? errno : EIO;
}

class StdoutSink final : public velto_types::json::Writer::Sink {
 public:
  void write(std::string_view text) override { write_fd(text); }
};

// Pretty JSON goes out through a buffer of this size, never as one text: a
// listing of many megabytes would otherwise be held twice over while its
// text grows.
constexpr std::size_t print_chunk = 64 * 1024;

template <class T, class Write>
void print_pretty(const T& value, std::optional<TextStyle> style, Write write) {
  // Whatever went out through stdio before goes first.
  flush_out();
  const bool bold = styled(style);
  StdoutSink sink;
  velto_types::json::Writer w(velto_types::json::Writer::Style::Pretty, sink, print_chunk);
  if (bold) w.raw("\x1b[1m");
  write(w, value);
  w.raw("\n");
  if (bold) w.raw("\x1b[0m");
  w.flush();
}

}  // namespace

void write_stderr(std::string_view text) {
  // Nowhere is left to report a failure to.
  (void)velto_client::file_io::write_all(STDERR_FILENO, text);
}

void velto_print(std::string text, std::optional<TextStyle> style) {
  if (styled(style)) text = "\x1b[1m" + text + "\x1b[0m";
  flush_out();
  write_fd(text);
}

void print_json(const velto_types::http_responses::HTTPResponse& response, std::optional<TextStyle> style) {
  print_pretty(response, style, velto_types::json::Codec<velto_types::http_responses::HTTPResponse>::write);
}

void print_json(const velto_types::events::Event& event, std::optional<TextStyle> style) {
  print_pretty(event, style, velto_types::json::Codec<velto_types::events::Event>::write);
}

std::optional<int> stdout_failure() {
  if (stdout_error == 0) return std::nullopt;
  return stdout_error;
}

}  // namespace velto::shared
