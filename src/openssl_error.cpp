/*
 * Turns the oldest queued OpenSSL error into text and empties the calling thread's error queue.
 */
#include "openssl_error.hpp"

#include <array>

#include <openssl/err.h>

namespace velto_client::openssl_error {

std::string openssl_error_text(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  // ERR_error_string_n truncates longer text and terminates it with a NUL.
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

}  // namespace velto_client::openssl_error
