#pragma once
// Debug texts: the developer-facing text of a value, used in log lines and
// some error messages. Plain form on one line; the alternate form puts every
// field, element or entry on its own line, four spaces deeper.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto_types::debug {

// Appends `s` in double quotes with the debug escapes.
void append_str(std::string& out, std::string_view s);

class Writer {
 public:
  Writer(std::string& out, bool alternate) : out_(out), alternate_(alternate) {}

  std::string& out() { return out_; }
  void raw(std::string_view s) { out_.append(s); }
  void str(std::string_view s) { append_str(out_, s); }

  // Name { field: value, ... }; a record without fields is its name alone.
  void begin_record(std::string_view name);
  void field(std::string_view name);
  void end_record();
  // Name(value)
  void begin_tuple(std::string_view name);
  void end_tuple();
  // [a, b] and {a, b} / {k: v}
  void begin_list() { open('['); }
  void end_list() { close(']'); }
  void begin_set() { open('{'); }
  void end_set() { close('}'); }
  void begin_map() { open('{'); }
  void end_map() { close('}'); }
  // Before each element of a list or set, and before each map key.
  void entry();
  // Between a map key and its value.
  void map_value() { out_ += ": "; }

 private:
  struct Level {
    char close;
    bool record;
    bool empty;
  };
  void open(char c);
  void close(char c);
  void newline_indent(std::size_t depth);

  std::string& out_;
  bool alternate_;
  std::vector<Level> levels_;
};

}  // namespace velto_types::debug
