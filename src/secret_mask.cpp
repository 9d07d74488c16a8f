#include <cstddef>

#include <velto_client/secret_mask.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/text.hpp>

namespace velto_client::secret_mask {

namespace {

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// `i` is at an opening quote; gives the index just past the closing quote (or
// the end of an unterminated string).
std::size_t string_end(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Whether the string literal (quotes included) spells `word`, escapes
// resolved, so "pass\u0070hrase" is found too.
bool literal_is(std::string_view literal, std::string_view word) {
  if (literal.size() < 2 || literal.back() != '"') return false;
  std::string decoded;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\\') {
      if (++i + 1 >= literal.size()) return false;
      c = literal[i];
      if (c == 'u') {
        if (i + 4 >= literal.size()) return false;
        int code = 0;
        for (int k = 1; k <= 4; ++k) {
          const int h = velto_types::text::hex_value(literal[i + static_cast<std::size_t>(k)]);
          if (h < 0) return false;
          code = code * 16 + h;
        }
        if (code >= 0x80) return false;  // not an ASCII letter, so not the word
        c = static_cast<char>(code);
        i += 4;
      }
    }
    decoded += c;
    if (decoded.size() > word.size()) return false;
  }
  return decoded == word;
}

// `i` is at the first character of a value; gives the index just past it.
std::size_t value_end(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return string_end(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != ' ' && text[i] != '\t' &&
         text[i] != '\n' && text[i] != '\r') {
    ++i;
  }
  return i;
}

// `i` is at the first character of a secret value; appends what stands in
// its place and gives the index just past it. A null hides nothing and stays.
std::size_t mask_value(std::string_view text, std::size_t i, std::string& out) {
  const std::size_t end = value_end(text, i);
  if (end == i) return i;  // no value: nothing to hide
  if (text.substr(i, end - i) == "null") {
    out += "null";
  } else {
    out += '"';
    out += velto_types::json::mask_text;
    out += '"';
  }
  return end;
}

// The array form of a Wi-Fi command's payload: `i` is just past its "[".
// Copies the elements before the passphrase (masked in turn), masks the
// third and gives the index past it; gives where it stopped copying when the
// array ends early or is not as the reader takes it.
std::size_t mask_wifi_array(std::string_view text, std::size_t i, std::string& out) {
  for (int element = 0; element < 2; ++element) {
    const std::size_t start = skip_space(text, i);
    if (start >= text.size() || text[start] == ']') return i;
    const std::size_t end = value_end(text, start);
    out.append(text.substr(i, start - i));
    out += mask_secrets(text.substr(start, end - start));
    i = end;
    const std::size_t comma = skip_space(text, i);
    if (comma >= text.size() || text[comma] != ',') return i;
    out.append(text.substr(i, comma + 1 - i));
    i = comma + 1;
  }
  const std::size_t start = skip_space(text, i);
  if (start >= text.size() || text[start] == ']') return i;
  out.append(text.substr(i, start - i));
  return mask_value(text, start, out);
}

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const std::size_t end = string_end(text, i);
    const std::string_view literal = text.substr(i, end - i);
    out += literal;
    i = end;
    // A passphrase travels as the value of its key, or, in a Wi-Fi command
    // whose payload is an array, as its third element.
    const bool passphrase = literal_is(literal, "passphrase");
    if (!passphrase && !literal_is(literal, "SystemConnectWifi")) continue;
    std::size_t j = skip_space(text, i);
    if (j >= text.size() || text[j] != ':') continue;
    j = skip_space(text, j + 1);
    if (j >= text.size()) continue;  // nothing to hide
    if (passphrase) {
      out.append(text.substr(i, j - i));
      i = mask_value(text, j, out);
    } else if (text[j] == '[') {
      out.append(text.substr(i, j + 1 - i));
      i = mask_wifi_array(text, j + 1, out);
    }
  }
  return out;
}

}  // namespace velto_client::secret_mask
