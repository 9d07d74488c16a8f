/*
 * Percent-encodes each quote, CR and LF of a multipart file name, and passes every other byte
 * through unchanged.
 */
#include "form_filename.hpp"

namespace velto_client::form_filename {

std::string escape_form_filename(std::string_view name) {
  std::string out;
  // Each escape adds two bytes beyond this reserve, so a"b becomes a%22b.
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace velto_client::form_filename
