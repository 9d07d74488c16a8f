// RFC 2822 date-times, as a session cookie's expiry gives them.

#include "rfc2822_date.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <velto_types/text.hpp>

namespace velto_client::rfc2822_date {

namespace {

using velto_types::Unexpected;
namespace chrono = std::chrono;

// Read as a lenient mail date reader does: any white space where the grammar
// has some, an optional day name, one- or two-digit days, two-, three- or
// four-digit years, optional seconds, a numeric or named zone, then nothing
// but comments.

constexpr std::string_view out_of_range = "input is out of range";
constexpr std::string_view impossible = "no possible date and time matching input";
constexpr std::string_view not_enough = "input is not enough for unique date and time";
constexpr std::string_view invalid = "input contains invalid characters";
constexpr std::string_view too_short = "premature end of input";
constexpr std::string_view too_long = "trailing input";

// Thrown by the readers below and caught only in parse_rfc2822; each throw passes one of the
// constants above.
struct Failure {
  std::string_view reason;
};

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  return s;
}

// At least one white-space character.
std::string_view space(std::string_view s) {
  const std::string_view rest = trim_start(s);
  if (rest.size() < s.size()) return rest;
  throw Failure{s.empty() ? too_short : invalid};
}

std::string_view expect_char(std::string_view s, char c) {
  if (s.empty()) throw Failure{too_short};
  if (s.front() != c) throw Failure{invalid};
  return s.substr(1);
}

// Between `min` and `max` digits.
std::int64_t number(std::string_view& s, size_t min, size_t max) {
  // Advances s past the digits it takes, stopping after max digits or at a non-digit once min are
  // read: "7 Jan" read with 1 and 2 gives 7 and leaves " Jan".
  if (s.size() < min) throw Failure{too_short};
  std::int64_t n = 0;
  size_t i = 0;
  for (; i < s.size() && i < max; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') {
      if (i < min) throw Failure{invalid};
      break;
    }
    // Tested before multiplying, so an overlong digit run fails as out of range instead of
    // wrapping.
    if (n > (INT64_MAX - (c - '0')) / 10) throw Failure{out_of_range};
    n = n * 10 + (c - '0');
  }
  s.remove_prefix(i);
  return n;
}

// The index of a three-letter abbreviation of `names`, or none.
std::optional<int> abbreviation(std::string_view s, const std::array<std::string_view, 12>& names, size_t count) {
  // Compares only the first three characters and consumes none, so "Monday," matches mon but then
  // fails the comma check as invalid.
  if (s.size() < 3) return std::nullopt;
  for (size_t i = 0; i < count; ++i) {
    if (velto_types::text::equal_ignoring_ascii_case(s.substr(0, 3), names[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 12> weekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// The zone's offset east of UTC in seconds; none for a name we cannot place.
std::optional<std::int64_t> zone(std::string_view& s) {
  // A run of letters is consumed even when it is unknown, and then yields no offset; the caller
  // reports that as not enough only after the rest of the input has parsed.
  size_t letters = 0;
  while (letters < s.size() && ((s[letters] >= 'a' && s[letters] <= 'z') || (s[letters] >= 'A' && s[letters] <= 'Z'))) {
    ++letters;
  }
  if (letters > 0) {
    const std::string_view name = s.substr(0, letters);
    s.remove_prefix(letters);
    constexpr std::array<std::pair<std::string_view, int>, 10> names = {{{"gmt", 0},
                                                                         {"ut", 0},
                                                                         {"edt", -4},
                                                                         {"est", -5},
                                                                         {"cdt", -5},
                                                                         {"cst", -6},
                                                                         {"mdt", -6},
                                                                         {"mst", -7},
                                                                         {"pdt", -7},
                                                                         {"pst", -8}}};
    for (const auto& [known, hours] : names) {
      if (velto_types::text::equal_ignoring_ascii_case(name, known)) return hours * 3600;
    }
    // Military single letters, J excepted, stand for UTC here.
    if (name.size() == 1 && velto_types::text::ascii_lower(name[0]) != 'j') return 0;
    return std::nullopt;
  }
  // Otherwise a sign and exactly four digits, hhmm: "-0130" gives -(3600 + 1800) = -5400. Hours up
  // to 99 pass here and are bounded by the caller.
  if (s.empty()) throw Failure{too_short};
  if (s.front() != '+' && s.front() != '-') throw Failure{invalid};
  const bool negative = s.front() == '-';
  s.remove_prefix(1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.size() < 2) throw Failure{too_short};
  if (!digit(s[0]) || !digit(s[1])) throw Failure{invalid};
  const int hours = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  if (s.size() < 2) throw Failure{too_short};
  if (!digit(s[1]) || !digit(s[0])) throw Failure{invalid};
  if (s[0] >= '6') throw Failure{out_of_range};
  const int minutes = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

// "(" ... ")" with nesting and backslash escapes, after optional white space.
bool skip_comment(std::string_view& s) {
  std::string_view t = trim_start(s);
  // Depth counts nested parentheses and a backslash skips the next character; an unterminated
  // comment returns false and leaves s as it was.
  if (t.empty() || t.front() != '(') return false;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '(') {
      ++depth;
    } else if (t[i] == ')' && --depth == 0) {
      s = t.substr(i + 1);
      return true;
    }
  }
  return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so the leap day ends the year. An era is 400 years of 146097 days. For
  // 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days.at(m - 1);
}

// Syntax is checked to the end before values are judged, so trailing input is reported ahead of an
// unknown zone, an impossible day or a wrong weekday.
chrono::sys_time<chrono::nanoseconds> read_rfc2822(std::string_view s) {
  s = trim_start(s);
  std::optional<int> weekday;  // 0 is Monday
  // A day name must be followed directly by a comma; its index is kept only for the weekday check
  // at the end.
  if (const auto day_name = abbreviation(s, weekdays, 7)) {
    s = expect_char(s.substr(3), ',');
    weekday = day_name;
  }
  s = trim_start(s);
  const std::int64_t day = number(s, 1, 2);
  if (day < 1 || day > 31) throw Failure{out_of_range};
  s = space(s);
  if (s.size() < 3) throw Failure{too_short};
  const auto month = abbreviation(s, months, 12);
  if (!month) throw Failure{invalid};
  s = space(s.substr(3));
  const size_t before_year = s.size();
  std::int64_t year = number(s, 2, SIZE_MAX);
  const size_t year_digits = before_year - s.size();
  // Two-digit years pivot at 50: "49" is 2049 and "50" is 1950. Three digits add 1900, so "099" is
  // 1999. Four or more digits stand as written.
  if (year_digits == 2) {
    year += year < 50 ? 2000 : 1900;
  } else if (year_digits == 3) {
    year += 1900;
  }
  // An early bound on an unlimited digit run; the tighter limit applies only once the whole input
  // has parsed.
  if (year > INT32_MAX) throw Failure{out_of_range};
  s = space(s);
  const std::int64_t hour = number(s, 2, 2);
  if (hour > 23) throw Failure{out_of_range};
  s = trim_start(expect_char(trim_start(s), ':'));
  const std::int64_t minute = number(s, 2, 2);
  if (minute > 59) throw Failure{out_of_range};
  std::int64_t second = 0;
  // The seconds are looked for on a trimmed copy, so when they are absent the white space stays in
  // s for space() below, which needs at least one character.
  if (const std::string_view t = trim_start(s); !t.empty() && t.front() == ':') {
    s = t.substr(1);
    second = number(s, 2, 2);
    if (second > 60) throw Failure{out_of_range};
  }
  s = space(s);
  const std::optional<std::int64_t> offset = zone(s);
  while (skip_comment(s)) {
  }
  if (!s.empty()) throw Failure{too_long};

  if (!offset) throw Failure{not_enough};
  if (year > 262143) throw Failure{out_of_range};
  const auto m = static_cast<unsigned>(*month + 1);
  // The month length is checked only here, so "31 Feb" and "29 Feb 2023" fail as out of range
  // while 29 Feb 2024 passes.
  if (static_cast<unsigned>(day) > days_in_month(year, m)) throw Failure{out_of_range};
  // The weekday check below shifts the remainder to be non-negative: day -1 gives (-1 + 7 + 3) % 7
  // = 2, a Wednesday.
  const std::int64_t days = days_from_civil(year, m, static_cast<unsigned>(day));
  // 1970-01-01 was a Thursday (3, counting Monday as 0).
  if (weekday && ((days % 7 + 7 + 3) % 7) != *weekday) throw Failure{impossible};
  // An offset of a full day or more, such as +9900, is out of range.
  if (*offset <= -86400 || *offset >= 86400) throw Failure{out_of_range};

  std::int64_t nanos = 0;
  // A leap second becomes the last nanosecond of second 59.
  if (second == 60) {
    second = 59;
    nanos = 999'999'999;
  }
  // Local time minus the offset east gives UTC: 01:00 +0100 on 1 Jan 1970 gives 3600 - 3600 = 0.
  const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return chrono::sys_time<chrono::nanoseconds>(chrono::seconds(local - *offset) + chrono::nanoseconds(nanos));
}

}  // namespace

// Turns a thrown Failure into the error value carrying its reason.
velto_types::Result<chrono::sys_time<chrono::nanoseconds>, std::string_view> parse_rfc2822(std::string_view text) {
  try {
    return read_rfc2822(text);
  } catch (const Failure& failure) {
    return Unexpected{failure.reason};
  }
}

}  // namespace velto_client::rfc2822_date
