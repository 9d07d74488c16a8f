#pragma once
// RFC 2822 date-times (the Expires attribute of the login's session cookie).

#include <chrono>
#include <string_view>

#include <velto_types/result.hpp>

namespace velto_client::rfc2822_date {

// An RFC 2822 date-time with its zone, as the instant it names, or the reason
// it is not one ("premature end of input", "trailing input", ...). A leap
// second (:60) is the last instant of the second before it.
velto_types::Result<std::chrono::sys_time<std::chrono::nanoseconds>, std::string_view> parse_rfc2822(
    std::string_view text);

}  // namespace velto_client::rfc2822_date
