#pragma once
// How long the request exchange waits for its reply.

#include <cstdint>
#include <optional>

namespace velto::shared {

// 60 s without a time-out, 10 s for a time-out of 0, the time-out and one
// second more otherwise. Both saturate: a time-out near the 64-bit limit
// means no practical deadline.
std::uint64_t reply_wait_seconds(std::optional<std::uint64_t> timeout);
std::uint64_t reply_wait_millis(std::optional<std::uint64_t> timeout);

}  // namespace velto::shared
