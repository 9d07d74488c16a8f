// How long the request exchange waits for its reply.

#include "shared/reply_deadline.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace reply_deadline_test {

namespace {

constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();

TEST(ReplyDeadline, WaitFromTimeout) {
  struct Case {
    std::optional<std::uint64_t> timeout;
    std::uint64_t seconds;
    std::uint64_t millis;
  };
  const Case cases[] = {
      {std::nullopt, 60, 60000},
      {0, 10, 10000},
      {5, 6, 6000},
      // Saturates instead of wrapping into a short deadline.
      {max / 1000, max / 1000 + 1, max},
      {max - 1, max, max},
      {max, max, max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout ? std::to_string(*c.timeout) : "none");
    EXPECT_EQ(velto::shared::reply_wait_seconds(c.timeout), c.seconds);
    EXPECT_EQ(velto::shared::reply_wait_millis(c.timeout), c.millis);
  }
}

}  // namespace

}  // namespace reply_deadline_test
