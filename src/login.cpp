// Login and token creation: the one exchange that runs before any client
// object exists, with an HTTP client of its own that carries the session
// cookie instead of a bearer token.

#include <velto_client/shared_http.hpp>

#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/text.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace velto_client::login {

namespace {

using velto_types::Unexpected;
using error::VeltoClientError;
namespace chrono = std::chrono;

constexpr std::string_view log_target = "velto_client";

// --- RFC 2822 date-times -------------------------------------------------------
//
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
  if (s.size() < min) throw Failure{too_short};
  std::int64_t n = 0;
  size_t i = 0;
  for (; i < s.size() && i < max; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') {
      if (i < min) throw Failure{invalid};
      break;
    }
    if (n > (INT64_MAX - (c - '0')) / 10) throw Failure{out_of_range};
    n = n * 10 + (c - '0');
  }
  s.remove_prefix(i);
  return n;
}

// The index of a three-letter abbreviation of `names`, or none.
std::optional<int> abbreviation(std::string_view s, const std::array<std::string_view, 12>& names, size_t count) {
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

chrono::sys_time<chrono::nanoseconds> read_rfc2822(std::string_view s) {
  s = trim_start(s);
  std::optional<int> weekday;  // 0 is Monday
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
  if (year_digits == 2) {
    year += year < 50 ? 2000 : 1900;
  } else if (year_digits == 3) {
    year += 1900;
  }
  if (year > INT32_MAX) throw Failure{out_of_range};
  s = space(s);
  const std::int64_t hour = number(s, 2, 2);
  if (hour > 23) throw Failure{out_of_range};
  s = trim_start(expect_char(trim_start(s), ':'));
  const std::int64_t minute = number(s, 2, 2);
  if (minute > 59) throw Failure{out_of_range};
  std::int64_t second = 0;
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
  if (static_cast<unsigned>(day) > days_in_month(year, m)) throw Failure{out_of_range};
  const std::int64_t days = days_from_civil(year, m, static_cast<unsigned>(day));
  // 1970-01-01 was a Thursday (3, counting Monday as 0).
  if (weekday && ((days % 7 + 7 + 3) % 7) != *weekday) throw Failure{impossible};
  if (*offset <= -86400 || *offset >= 86400) throw Failure{out_of_range};

  std::int64_t nanos = 0;
  if (second == 60) {
    second = 59;
    nanos = 999'999'999;
  }
  const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return chrono::sys_time<chrono::nanoseconds>(chrono::seconds(local - *offset) + chrono::nanoseconds(nanos));
}

// The Set-Cookie value with the cookie's own value replaced by "***".
std::string mask_cookie_value(std::string_view header) {
  const size_t equals = header.find('=');
  if (equals == std::string_view::npos) return std::string(header);
  const size_t end = header.find("; ", equals + 1);
  std::string masked(header.substr(0, equals + 1));
  masked += "***";
  if (end != std::string_view::npos) masked += header.substr(end);
  return masked;
}

VeltoClientError server_error(std::string message) {
  VELTO_LOG_ERROR(log_target, "{}", message);
  return VeltoClientError(error::Server{std::move(message)});
}

std::string url(const std::string& hostname, std::string_view path) {
  return fmt::format("https://{}/{}", hostname, path);
}

http::Request json_request(http::Method method, std::string target, std::optional<std::string> body) {
  http::Request request;
  request.method = method;
  request.url = std::move(target);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  return request;
}

std::string body_text(const http::Response& response) {
  return shared::decode_text(response.body, response.head.find("Content-Type"));
}

}  // namespace

velto_types::Result<chrono::sys_time<chrono::nanoseconds>, std::string_view> parse_rfc2822(std::string_view text) {
  try {
    return read_rfc2822(text);
  } catch (const Failure& failure) {
    return Unexpected{failure.reason};
  }
}

velto_types::Result<velto_types::Ok, VeltoClientError> check_session_cookie(const std::string* set_cookie,
                                                                            chrono::system_clock::time_point now) {
  if (set_cookie == nullptr) {
    VELTO_LOG_DEBUG(log_target, "Set-Cookie header not found, continuing");
    return velto_types::Ok{};
  }
  const auto text = error::header_value_to_str(*set_cookie);
  if (!text) return Unexpected{VeltoClientError::from(text.error())};
  const std::string_view value = *text;

  std::optional<std::string_view> expires;
  for (size_t start = 0;;) {
    const size_t end = value.find("; ", start);
    const std::string_view part = value.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.starts_with("Expires=")) {
      expires = part;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  if (!expires) return Unexpected{server_error("No Expires attribute found in session header Set-Cookie")};
  std::string_view date = *expires;
  while (date.starts_with("Expires=")) date.remove_prefix(8);
  const auto expiry = parse_rfc2822(date);
  if (!expiry) {
    return Unexpected{
        server_error(fmt::format("Failed to parse the session header Set-Cookie expiration date: {}", expiry.error()))};
  }
  if (now > *expiry) {
    VELTO_LOG_DEBUG(log_target, "Set-Cookie header: {}", velto_types::to_debug(mask_cookie_value(value)));
    return Unexpected{
        server_error("New session already expired! Fix Velto system time using web browser and try again")};
  }
  return velto_types::Ok{};
}

velto_types::Result<std::string, VeltoClientError> obtain_token(const std::string& hostname,
                                                                const std::string& username,
                                                                const std::string& password,
                                                                const std::optional<std::string>& root_ca_path) {
  // The client: a cookie store for the session, no bearer token.
  http::ClientOptions options;
  if (root_ca_path) {
    auto certificate = shared::load_root_certificate(*root_ca_path);
    if (!certificate) return Unexpected{std::move(certificate).error()};
    options.root_certificate = std::move(certificate).value();
  }
  auto built = http::HttpClient::build(std::move(options));
  if (!built) return Unexpected{VeltoClientError::from(std::move(built).error())};
  const http::HttpClient& client = **built;

  // Login. Only the status of a 401 or 403 matters, not what it says.
  const velto_types::http_requests::AuthLogin credentials{username, password};
  auto login = client.send(
      json_request(http::Method::Post, url(hostname, "login"), velto_types::json::to_string(credentials)),
      [](const http::ResponseHead& head) {
        return head.status == 401 || head.status == 403 ? http::BodyPlan::skip() : http::BodyPlan::keep();
      });
  if (!login) return Unexpected{VeltoClientError::from(std::move(login).error())};
  switch (login->head.status) {
    case 200:
      break;
    case 403: {
      constexpr std::string_view message = "Max tokens reached, system setup required, or non-admin user";
      VELTO_LOG_ERROR(log_target, "{}", message);
      return Unexpected{VeltoClientError(velto_types::error::ResourceLimit{403, "Forbidden", std::string(message)})};
    }
    case 401: {
      constexpr std::string_view message = "User login unsuccessful, check username and password";
      VELTO_LOG_ERROR(log_target, "{}", message);
      return Unexpected{
          VeltoClientError(velto_types::error::Unauthorized{401, "Unauthorized", std::string(message)})};
    }
    default: {
      std::string text = body_text(*login);
      VELTO_LOG_ERROR(log_target, "{}", velto_types::to_debug(text));
      return Unexpected{error::client_error(std::move(text), error::sites::login_failed)};
    }
  }

  // The session the device opened must not have expired by our clock.
  auto session = check_session_cookie(login->head.find("Set-Cookie"), chrono::system_clock::now());
  if (!session) return Unexpected{std::move(session).error()};
  VELTO_LOG_INFO(log_target, "Logged in, attempting to get new token");

  auto info = client.send(json_request(http::Method::Get, url(hostname, "v1/system/info"), std::nullopt));
  if (!info) return Unexpected{VeltoClientError::from(std::move(info).error())};
  auto system = shared::read_system_info_response(info->body);
  if (!system) return Unexpected{VeltoClientError::from(std::move(system).error())};
  fmt::print(stdout, "Connected to velto, version: {}\n", system->version);
  std::fflush(stdout);

  const velto_types::http_requests::AddToken request{"Velto CLI", 3600};
  auto token = client.send(
      json_request(http::Method::Post, url(hostname, "v1/auth/tokens"), velto_types::json::to_string(request)));
  if (!token) return Unexpected{VeltoClientError::from(std::move(token).error())};
  if (token->head.status != 201) {
    std::string text = body_text(*token);
    VELTO_LOG_ERROR(log_target, "Add token error: {}", velto_types::to_debug(text));
    return Unexpected{error::client_error(std::move(text), error::sites::add_token_failed)};
  }
  auto created = shared::read_json_body<velto_types::http_responses::AddTokenResponse>(token->body);
  if (!created) return Unexpected{VeltoClientError::from(std::move(created).error())};
  return std::move(created->token);
}

}  // namespace velto_client::login
