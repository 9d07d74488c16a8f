#include "text_decoding.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>

#include <velto_types/text.hpp>

namespace velto_client::text_decoding {

namespace {

// windows-1252, which also serves the labels iso-8859-1 and us-ascii.
std::string windows_1252(std::string_view in) {
  static constexpr std::array<char16_t, 32> high = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size());
  for (const char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    velto_types::text::append_utf8(out, b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b);
  }
  return out;
}

// Any other charset the C library knows, decoded through iconv; each byte
// that does not decode becomes one U+FFFD, as in the other decoders. None:
// the label names no charset the library has.
std::optional<std::string> iconv_lossy(std::string_view in, const std::string& charset) {
  // A "/" would let the label carry iconv's own conversion flags.
  if (charset.find('/') != std::string::npos) return std::nullopt;
  // Without a byte order mark, "utf-16" means little-endian on the web.
  const std::string from = charset == "utf-16" ? "UTF-16LE" : charset;
  const iconv_t converter = ::iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 2);
  std::array<char, 4096> chunk{};
  char* source = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* target = chunk.data();
    std::size_t room = chunk.size();
    const std::size_t done = ::iconv(converter, &source, &left, &target, &room);
    const int failure = errno;
    out.append(chunk.data(), static_cast<std::size_t>(target - chunk.data()));
    if (done != static_cast<std::size_t>(-1) || failure == E2BIG) continue;
    out.append(velto_types::text::replacement_character);
    if (failure == EINVAL) {
      left = 0;  // an incomplete sequence at the end
    } else {
      ++source;
      --left;
    }
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(converter);
  return out;
}

std::string charset_of(std::string_view content_type) {
  const std::string type = velto_types::text::ascii_lowercase(content_type);
  std::size_t at = 0;
  while ((at = type.find("charset", at)) != std::string::npos) {
    std::size_t i = at + 7;
    const bool parameter_start = at > 0 && (type[at - 1] == ';' || type[at - 1] == ' ' || type[at - 1] == '\t');
    while (i < type.size() && (type[i] == ' ' || type[i] == '\t')) ++i;
    if (!parameter_start || i >= type.size() || type[i] != '=') {
      at += 7;
      continue;
    }
    ++i;
    while (i < type.size() && (type[i] == ' ' || type[i] == '\t')) ++i;
    if (i < type.size() && type[i] == '"') {
      const std::size_t end = type.find('"', i + 1);
      return type.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    }
    std::size_t end = i;
    while (end < type.size() && type[end] != ';' && type[end] != ' ' && type[end] != '\t') ++end;
    return type.substr(i, end - i);
  }
  return {};
}

}  // namespace

std::string decode_text(std::string_view body, const std::string* content_type) {
  static constexpr std::array<std::string_view, 12> single_byte = {"iso-8859-1",   "iso8859-1", "iso_8859-1", "latin1",
                                                                   "l1",           "us-ascii",  "ascii",      "cp1252",
                                                                   "windows-1252", "x-cp1252",  "cp819",      "ibm819"};
  if (content_type) {
    const std::string charset = charset_of(*content_type);
    for (const std::string_view label : single_byte) {
      if (charset == label) return windows_1252(body);
    }
    if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
      if (auto text = iconv_lossy(body, charset)) return std::move(*text);
    }
  }
  // UTF-8: named, not named, or a name no decoder here knows.
  return velto_types::text::utf8_lossy(body);
}

}  // namespace velto_client::text_decoding
