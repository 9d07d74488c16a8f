/*
 * Turns a command's time-out into the reply wait, in seconds or milliseconds, saturating instead
 * of wrapping.
 */
#include "shared/reply_deadline.hpp"

#include <limits>

namespace velto::shared {

std::uint64_t reply_wait_seconds(std::optional<std::uint64_t> timeout) {
  if (!timeout) return 60;
  if (*timeout == 0) return 10;
  // Adding one to the maximum would wrap to 0.
  if (*timeout == std::numeric_limits<std::uint64_t>::max()) return *timeout;
  return *timeout + 1;
}

std::uint64_t reply_wait_millis(std::optional<std::uint64_t> timeout) {
  const std::uint64_t seconds = reply_wait_seconds(timeout);
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return seconds > max / 1000 ? max : seconds * 1000;
}

}  // namespace velto::shared
