/*
 * Builds URL query strings: keys and values are form-encoded and appended as key=value pairs,
 * after '?' and separated by '&'.
 */
#include "velto_types/http_queries.hpp"

#include "velto_types/text.hpp"

namespace velto_types::http_queries {

void append_form_encoded(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Unreserved bytes pass through, a space becomes '+', and any other byte becomes '%XX'; for
    // example, "a/b" gives "a%2Fb".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      text::append_hex_byte(out, c, text::HexCase::Upper);
    }
  }
}

void append_pair(std::string& url, std::string_view key, std::string_view value) {
  const auto question = url.find('?');
  if (question == std::string::npos) {
    url.push_back('?');
  } else if (question + 1 != url.size()) {
    url.push_back('&');
  }
  append_form_encoded(url, key);
  url.push_back('=');
  append_form_encoded(url, value);
}

void drop_empty_query(std::string& url) {
  // Drops a '?' that has no pairs after it.
  if (!url.empty() && url.back() == '?') url.pop_back();
}

}  // namespace velto_types::http_queries
