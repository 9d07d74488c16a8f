#pragma once
// The text of OpenSSL's oldest queued error, for messages and logs.

#include <string>
#include <string_view>

namespace velto_client::openssl_error {

// Takes the oldest error off the calling thread's OpenSSL error queue and
// gives its text ("error:0A000086:SSL routines::certificate verify failed");
// `fallback` when the queue holds none. Clears the rest of the queue.
std::string openssl_error_text(std::string_view fallback = "unknown error");

}  // namespace velto_client::openssl_error
