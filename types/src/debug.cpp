#include "velto_types/debug.hpp"

#include <fmt/format.h>

#include "utf8.hpp"

namespace velto_types::debug {

namespace {

// Control and format characters that a debug text shows escaped.
bool printable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD) return false;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064)) return false;
  if (cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

}  // namespace

void append_str(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else {
          out += fmt::format("\\u{{{:x}}}", cp);
        }
    }
    i += len;
  }
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(4 * depth, ' ');
}

void Writer::begin_record(std::string_view name) {
  out_.append(name);
  levels_.push_back({'}', true, true});
}

void Writer::field(std::string_view name) {
  Level& level = levels_.back();
  if (alternate_) {
    if (level.empty) out_ += " {";
    else out_ += ",";
    newline_indent(levels_.size());
  } else {
    out_ += level.empty ? " { " : ", ";
  }
  level.empty = false;
  out_.append(name);
  out_ += ": ";
}

void Writer::end_record() {
  const Level level = levels_.back();
  levels_.pop_back();
  if (level.empty) return;
  if (alternate_) {
    out_ += ",";
    newline_indent(levels_.size());
    out_ += "}";
  } else {
    out_ += " }";
  }
}

void Writer::begin_tuple(std::string_view name) {
  out_.append(name);
  out_.push_back('(');
  levels_.push_back({')', false, true});
  entry();
}

void Writer::end_tuple() { close(')'); }

void Writer::open(char c) {
  out_.push_back(c);
  levels_.push_back({c == '[' ? ']' : '}', false, true});
}

void Writer::entry() {
  Level& level = levels_.back();
  if (alternate_) {
    if (!level.empty) out_ += ",";
    newline_indent(levels_.size());
  } else if (!level.empty) {
    out_ += ", ";
  }
  level.empty = false;
}

void Writer::close(char c) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (alternate_ && !level.empty) {
    out_ += ",";
    newline_indent(levels_.size());
  }
  out_.push_back(c);
}

}  // namespace velto_types::debug
