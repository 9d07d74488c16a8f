#pragma once
// HTTP status codes as the texts of our own messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace velto_client::http_status {

// The standard reason phrase of a status code; empty for a code without one.
std::string_view reason_phrase(std::uint16_t status);

// The code, a blank and its reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of a phrase the code does not have.
std::string status_text(std::uint16_t status);

}  // namespace velto_client::http_status
