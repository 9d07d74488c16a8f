/*
 * Builds debug text for nested records, tuples, lists and sets in one string. A stack of levels
 * records each container's closing byte and whether anything has been written in it yet. In the
 * alternate form each entry gets its own line, indented four spaces per open level, and a trailing
 * comma comes before the close; otherwise entries are separated by ", ".
 */
#include "velto_types/debug.hpp"

#include "velto_types/text.hpp"

namespace velto_types::debug {

void append_str(std::string& out, std::string_view s) { text::append_debug_quoted(out, s); }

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
    if (level.empty)
      out_ += " {";
    else
      out_ += ",";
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
  // An empty record prints only its name, with no braces.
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
  // The first entry starts at once, so the payload follows the parenthesis directly, or a new line
  // in the alternate form.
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
