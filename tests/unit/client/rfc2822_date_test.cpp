// RFC 2822 date-times, as session cookies give them.

#include "rfc2822_date.hpp"

#include "support/client_http.hpp"

namespace rfc2822_date_test {

namespace {

using namespace velto_test::client_http;

// Each case pairs an input with its expected outcome, so successes and failure reasons share one
// table. The first five name one instant: 09:28 at +0200 and 03:28 EDT, four hours behind, both
// come to 07:28 GMT.
TEST(ClientHttpSession, Rfc2822Dates) {
  struct Case {
    std::string text;
    std::string outcome;  // seconds since the epoch, or the failure reason
  };
  // A nested parenthesized comment after the zone is skipped, and a two-digit year 70 reads as
  // 1970, so both epoch cases give 0. A weekday that disagrees with its date fails as no possible
  // date; an unknown zone name fails as not unique.
  const std::vector<Case> cases = {
      {"Wed, 21 Oct 2037 07:28:00 GMT", "2139722880"},
      {"21 Oct 2037 07:28:00 GMT", "2139722880"},
      {"wed, 21 oct 2037 07:28 gmt", "2139722880"},
      {"Wed, 21 Oct 2037 09:28:00 +0200", "2139722880"},
      {"Wed, 21 Oct 2037 03:28:00 EDT", "2139722880"},
      {"Thu, 1 Jan 1970 00:00:00 UT (comment (nested))", "0"},
      {"Thu, 01 Jan 70 00:00:00 Z", "0"},
      {"Thu, 21 Oct 2037 07:28:00 GMT", "no possible date and time matching input"},
      {"Wed, 21-Oct-2037 07:28:00 GMT", "input contains invalid characters"},
      {"Wed 21 Oct 2037 07:28:00 GMT", "input contains invalid characters"},
      {"Wed, 21 Oct 2037 07:28:00", "premature end of input"},
      {"Wed, 21 Oct", "premature end of input"},
      {"", "premature end of input"},
      {"Wed, 21 Oct 2037 07:28:00 GMT x", "trailing input"},
      {"Wed, 21 Oct 2037 07:28:00 GMT ", "trailing input"},
      {"Wed, 32 Oct 2037 07:28:00 GMT", "input is out of range"},
      {"Wed, 21 Oct 2037 24:28:00 GMT", "input is out of range"},
      {"Fri, 30 Feb 2037 07:28:00 GMT", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 +0060", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 +2500", "input is out of range"},
      {"Wed, 21 Oct 2037 07:28:00 XYZ", "input is not enough for unique date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // parse_rfc2822 gives either a time point or a text reason, and the two branches below compare
    // whichever came back.
    const auto parsed = velto_client::rfc2822_date::parse_rfc2822(c.text);
    if (parsed) {
      // The time point is cut to whole seconds and compared as decimal text, so one string field
      // can hold both kinds of outcome.
      EXPECT_EQ(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch()).count()),
                c.outcome);
    } else {
      EXPECT_EQ(parsed.error(), c.outcome);
    }
  }
}

}  // namespace

}  // namespace rfc2822_date_test
