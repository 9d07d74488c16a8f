#include <algorithm>
#include <array>
#include <cassert>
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

// The most one byte of a string becomes: "\u00XX".
constexpr std::size_t escaped_max = 6;

char* put_escape(char* p, unsigned char c) {
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\f': *p++ = 'f'; break;
    case '\r': *p++ = 'r'; break;
    default: std::memcpy(p, "u00", 3); p = text::put_hex_byte(p + 3, c, text::HexCase::Lower);
  }
  return p;
}

// Writes `s` escaped at `p`, which has room for `escaped_max` bytes per byte
// of `s`; returns the end.
char* put_escaped(char* p, std::string_view s) {
  const char* const data = s.data();
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    while (size - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + i, sizeof word);
      if (any_to_escape(word)) break;
      std::memcpy(p, &word, sizeof word);
      p += sizeof word;
      i += sizeof word;
    }
    // The word that holds an escape, or the last few bytes, one at a time.
    for (const std::size_t stop = std::min(size, i + 8); i < stop; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c >= 0x20 && c != '"' && c != '\\') {
        *p++ = static_cast<char>(c);
      } else {
        p = put_escape(p, c);
      }
    }
  }
  return p;
}

constexpr std::size_t indent_run = Writer::piece_room;
using detail::line_start;
static_assert(line_start.size() == 1 + indent_run);

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + escaped_max * s.size());
  char* const end = put_escaped(out.data() + start, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

Writer::Writer(std::string& out, Style style) : pretty_(style == Style::Pretty), out_(&out), slice_(4096) {}

Writer::Writer(Style style, Sink& sink, std::size_t buffer_size)
    : pretty_(style == Style::Pretty),
      sink_(&sink),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max(buffer_size, piece_room))),
      buffer_size_(std::max(buffer_size, piece_room)),
      slice_((buffer_size_ - 2) / escaped_max) {
  pos_ = buffer_.get();
  end_ = pos_ + buffer_size_;
}

Writer::~Writer() { settle(); }

void Writer::make_room(std::size_t n) {
  if (sink_ != nullptr) {
    assert(n <= buffer_size_);
    flush();
    return;
  }
  // `out` grows by at least half each time, so the text is copied a bounded
  // number of times over.
  const std::size_t used = pos_ != nullptr ? static_cast<std::size_t>(pos_ - out_->data()) : out_->size();
  out_->resize(std::max({used + n, used + used / 2, std::size_t{256}}));
  pos_ = out_->data() + used;
  end_ = out_->data() + out_->size();
}

void Writer::settle() {
  if (out_ == nullptr || pos_ == nullptr) return;
  out_->resize(static_cast<std::size_t>(pos_ - out_->data()));
  // Taken up again from the end of `out`, which its owner may change
  // between two values.
  pos_ = end_ = nullptr;
}

void Writer::flush() {
  if (sink_ == nullptr) {
    settle();
    return;
  }
  char* const begin = buffer_.get();
  if (pos_ == begin) return;
  const std::string_view text(begin, static_cast<std::size_t>(pos_ - begin));
  pos_ = begin;
  sink_->write(text);
}

void Writer::put(const char* data, std::size_t n) {
  while (n > 0) {
    const auto free = static_cast<std::size_t>(end_ - pos_);
    if (n <= free) {
      std::memcpy(pos_, data, n);
      pos_ += n;
      return;
    }
    if (sink_ == nullptr) {
      make_room(n);
      continue;
    }
    if (free > 0) {
      std::memcpy(pos_, data, free);
      pos_ += free;
      data += free;
      n -= free;
    }
    flush();
  }
}

void Writer::raw(std::string_view text) {
  put(text.data(), text.size());
  value_done();
}

void Writer::unsigned_integer(std::uint64_t v) {
  char* const p = room(20);
  pos_ = std::to_chars(p, p + 20, v).ptr;
  value_done();
}

void Writer::unsigned_integer(U128 v) {
  char digits[40];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  const auto n = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(room(n), p, n);
  pos_ += n;
  value_done();
}

void Writer::signed_integer(std::int64_t v) {
  char* const p = room(20);
  pos_ = std::to_chars(p, p + 20, v).ptr;
  value_done();
}

void Writer::floating_point(double v) {
  const std::string text = format_float(v);
  put(text.data(), text.size());
  value_done();
}

void Writer::string(std::string_view s) {
  if (s.size() <= slice_) {
    char* p = room(escaped_max * s.size() + 2);
    *p++ = '"';
    p = put_escaped(p, s);
    *p++ = '"';
    pos_ = p;
  } else {
    // A long text in slices: a streaming writer's buffer never has to hold
    // it whole, and `out` never grows by six times its length.
    *room(1) = '"';
    ++pos_;
    while (!s.empty()) {
      const std::string_view slice = s.substr(0, slice_);
      pos_ = put_escaped(room(escaped_max * slice.size()), slice);
      s.remove_prefix(slice.size());
    }
    *room(1) = '"';
    ++pos_;
  }
  value_done();
}

void Writer::unescaped_string(std::string_view s) {
  assert(!needs_escape(s));
  if (s.size() + 2 <= piece_room) {
    char* p = room(s.size() + 2);
    *p++ = '"';
    std::memcpy(p, s.data(), s.size());
    p += s.size();
    *p++ = '"';
    pos_ = p;
  } else {
    put("\"", 1);
    put(s.data(), s.size());
    put("\"", 1);
  }
  value_done();
}

void Writer::line_break() {
  const std::size_t n = 1 + 2 * depth_;
  if (n <= piece_room) {
    std::memcpy(room(n), line_start.data(), n);
    pos_ += n;
    return;
  }
  put("\n", 1);
  for (std::size_t left = 2 * depth_; left > 0;) {
    const std::size_t part = std::min(left, indent_run);
    put(line_start.data() + 1, part);
    left -= part;
  }
}

// The separator of a member or element deeper than one copy of indentation.
void Writer::deep_separator() {
  if (!first_) put(",", 1);
  first_ = false;
  line_break();
}

void Writer::key(std::string_view k) {
  separator();
  string(k);
  pos_ = put_colon(room(2));
}

// A key that, with its separator, is longer than the room kept for one piece.
void Writer::long_key(std::string_view k) {
  separator();
  put("\"", 1);
  put(k.data(), k.size());
  put("\"", 1);
  pos_ = put_colon(room(2));
}

void Writer::open(char c) {
  *room(1) = c;
  ++pos_;
  ++depth_;
  first_ = true;
}

void Writer::close(char c) {
  --depth_;
  if (pretty_ && !first_) line_break();
  *room(1) = c;
  ++pos_;
  // The container was a member or element of the one around it, which so
  // has one now.
  first_ = false;
  value_done();
}

}  // namespace velto_types::json
