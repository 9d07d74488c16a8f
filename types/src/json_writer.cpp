#include <charconv>
#include <cstdint>
#include <cstring>

#include "velto_types/json/number.hpp"
#include "velto_types/json/writer.hpp"
#include "velto_types/text.hpp"

namespace velto_types::json {

namespace {

// Whether any of the eight bytes of `word` is a control character, '"' or
// '\\': the bytes that need an escape. Most texts have none, and are passed
// over eight bytes at a time.
bool any_to_escape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t control = (word - 0x20 * ones) & ~word & highs;
  return (control | zero_byte(word ^ ('"' * ones)) | zero_byte(word ^ ('\\' * ones))) != 0;
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < s.size(); ++i) {
    while (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (any_to_escape(word)) break;
      i += 8;
    }
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += "\\u00"; text::append_hex_byte(out, c, text::HexCase::Lower);
    }
  }
  out.append(s.data() + run, s.size() - run);
}

void Writer::unsigned_integer(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(U128 v) {
  char buf[40];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out_.append(p, buf + sizeof buf);
}

void Writer::signed_integer(std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::floating_point(double v) { out_ += format_float(v); }

void Writer::string(std::string_view s) {
  out_.push_back('"');
  append_escaped(out_, s);
  out_.push_back('"');
}

void Writer::open(char c) {
  out_.push_back(c);
  has_value_.push_back(false);
}

void Writer::flush() {
  if (sink_ == nullptr || out_.empty()) return;
  sink_->write(out_);
  out_.clear();
}

// Every member and element passes here, so the buffer outgrows `flush_at_`
// by at most one scalar between two hand-overs.
void Writer::separator() {
  if (sink_ != nullptr && out_.size() >= flush_at_) flush();
  const bool first = !has_value_.back();
  has_value_.back() = true;
  if (!first) out_.push_back(',');
  if (pretty_) {
    out_.push_back('\n');
    out_.append(2 * has_value_.size(), ' ');
  }
}

void Writer::key(std::string_view k) {
  separator();
  string(k);
  out_ += pretty_ ? ": " : ":";
}

void Writer::element() { separator(); }

void Writer::close(char c) {
  const bool had_value = has_value_.back();
  has_value_.pop_back();
  if (pretty_ && had_value) {
    out_.push_back('\n');
    out_.append(2 * has_value_.size(), ' ');
  }
  out_.push_back(c);
}

}  // namespace velto_types::json
