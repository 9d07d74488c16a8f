// The login against the fake device, and the session cookie's expiry.

#include "login.hpp"

#include <velto_client/lib.hpp>

#include "support/client_http.hpp"

namespace login_test {

namespace {

using namespace velto_test::client_http;

namespace login = velto_client::login;

class ClientHttpLogin : public ClientHttp {
 protected:
  // Gives the inner fragment of a route that answers with a JSON system-info record; the version
  // field is the one the client prints after connecting.
  std::string system_info() const {
    return R"("json": {"version": "4.5.6", "buildVersion": "b", "lastCommitTime": "t", "serialNumber": "s"})";
  }
  // Builds a `POST /login` route that answers `welcome` with the given status; an empty
  // `set_cookie` leaves out the Set-Cookie header entirely, so that case means no session cookie
  // at all.
  std::string login_route(int status, const std::string& set_cookie) const {
    const std::string headers =
        set_cookie.empty() ? "" : fmt::format(R"(, "headers": [["Set-Cookie", {}]])", json_string(set_cookie));
    return route("POST", "/login", status, fmt::format(R"("body": "welcome"{})", headers));
  }
  // Runs the whole token flow with fixed credentials against the fake device's host; when no CA
  // path is passed, the device's own `ca.crt` is the root, so the TLS handshake succeeds.
  velto_types::Result<std::string, VeltoClientError> obtain(std::optional<std::string> ca = std::nullopt) {
    return velto_client::VeltoClient::obtain_token(device().hostname(), "operator", "pa55-w0rd",
                                                   ca ? ca : device().cert("ca.crt").string());
  }
};

TEST_F(ClientHttpLogin, HappyPath) {
  // The cookie expires an hour from now, so the expiry check passes and the flow goes on past
  // login.
  const std::string cookie =
      fmt::format("velto_session=c00k1e-value; Expires={}; Path=/; HttpOnly", cookie_date(3600s));
  // The three routes are the full flow in order: login, system info, then token creation, which
  // must answer 201.
  device().load(scenario({login_route(200, cookie), route("GET", "/v1/system/info", 200, system_info()),
                          route("POST", "/v1/auth/tokens", 201, R"("json": {"token": "t0k3n-value", "id": 7})")}));
  LogCapture logs;
  testing::internal::CaptureStdout();
  const auto token = obtain();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(token.has_value()) << velto_types::to_debug(token.error());
  EXPECT_EQ(*token, "t0k3n-value");
  // Stdout carries only the connect line, built from the version in the system-info reply.
  EXPECT_EQ(out, "Connected to velto, version: 4.5.6\n");
  const auto record = device().record();
  ASSERT_EQ(record.size(), 3U);
  // The login request carries the credentials as a JSON body, and the token request asks for an
  // hour-long token under a fixed label.
  EXPECT_EQ(body_of(record[0]), R"({"username":"operator","password":"pa55-w0rd"})");
  EXPECT_EQ(header_values(record[0], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(record[1], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(text(record[1], "method"), "GET");
  EXPECT_EQ(body_of(record[2]), R"({"label":"Velto CLI","expires":3600})");
  // The flow authenticates only by cookie: no request, not even the token request, carries an
  // Authorization header.
  for (const Value& entry : record) EXPECT_TRUE(header_values(entry, "Authorization").empty());
  // Only the cookie's name=value pair is sent back; the Expires, Path and HttpOnly attributes are
  // stripped.
  EXPECT_EQ(header_values(record[1], "Cookie"), std::vector<std::string>{"velto_session=c00k1e-value"});
  EXPECT_EQ(header_values(record[2], "Cookie"), std::vector<std::string>{"velto_session=c00k1e-value"});
  const std::string log = logs.text();
  EXPECT_NE(log.find("Logged in, attempting to get new token"), std::string::npos) << log;
  // None of the password, the token or the cookie value may appear in the log or on stdout.
  for (const std::string secret : {"pa55-w0rd", "t0k3n-value", "c00k1e-value"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ClientHttpLogin, Failures) {
  // A cookie ten minutes ahead, valid enough to get past login in the cases that fail later in the
  // flow.
  const std::string good_cookie = fmt::format("s=v4lue; Expires={}", cookie_date(600s));
  // `kind` is the error's variant name, `message` only a prefix of its message, and `requests` how
  // many requests the device saw before the flow stopped.
  struct Case {
    std::string name;
    std::vector<std::string> routes;
    std::string kind;
    std::string message;
    size_t requests;
  };
  const std::string info = route("GET", "/v1/system/info", 200, system_info());
  // 401 and 403 get fixed messages; other failing statuses become Client errors carrying the body.
  // The Expires attribute is found only with that exact spelling after "; ", and a hyphenated date
  // does not parse. A token reply that is not 201 is a Client error even when it holds a token,
  // and that token, even JSON-escaped, is masked as ********.
  const std::vector<Case> cases = {
      {"401", {login_route(401, "")}, "Unauthorized", "User login unsuccessful, check username and password", 1},
      {"403",
       {login_route(403, "")},
       "ResourceLimit",
       "Max tokens reached, system setup required, or non-admin user",
       1},
      {"500 empty", {route("POST", "/login", 500, R"("body": "")")}, "Client", "", 1},
      {"418", {login_route(418, "")}, "Client", "welcome", 1},
      {"no expiry",
       {login_route(200, "s=v4lue; Path=/")},
       "Server",
       "No Expires attribute found in session header Set-Cookie",
       1},
      {"lower-case expires",
       {login_route(200, "s=v4lue; expires=" + cookie_date(600s))},
       "Server",
       "No Expires attribute found in session header Set-Cookie",
       1},
      {"no blank before it",
       {login_route(200, "s=v4lue;Expires=" + cookie_date(600s))},
       "Server",
       "No Expires attribute found in session header Set-Cookie",
       1},
      {"hyphens",
       {login_route(200, "s=v4lue; Expires=Wed, 21-Oct-2037 07:28:00 GMT")},
       "Server",
       "Failed to parse the session header Set-Cookie expiration date: input contains invalid characters",
       1},
      {"expired",
       {login_route(200, "s=v4lue; Expires=" + cookie_date(-3600s))},
       "Server",
       "New session already expired! Fix Velto system time using web browser and try again",
       1},
      {"info is an error record",
       {login_route(200, good_cookie), route("GET", "/v1/system/info", 401, error_body(401, "Unauthorized", "x"))},
       "Http",
       "missing field `version`",
       2},
      {"token 200",
       {login_route(200, good_cookie), info, route("POST", "/v1/auth/tokens", 200, R"("body": "nope")")},
       "Client",
       "nope",
       3},
      // A token in a reply that says the request failed is never shown.
      {"token 200 carrying a token",
       {login_route(200, good_cookie), info,
        route("POST", "/v1/auth/tokens", 200, R"("body": "{\"token\":\"n3w-t0k3n\",\"id\":3}")")},
       "Client",
       R"({"token":"********","id":3})",
       3},
      {"token 500 carrying a token",
       {login_route(200, good_cookie), info, route("POST", "/v1/auth/tokens", 500, R"("body": "[\"n3w-t0k3n\"]")")},
       "Client",
       R"(["********"])",
       3},
      {"token 200 carrying an escaped token",
       {login_route(200, good_cookie), info,
        route("POST", "/v1/auth/tokens", 200, R"("body": "{\"token\":\"n3w\\u002dt0k3n\"}")")},
       "Client",
       "********",
       3},
      {"token without token",
       {login_route(200, good_cookie), info, route("POST", "/v1/auth/tokens", 201, R"("json": {"id": 1})")},
       "Http",
       "missing field `token`",
       3},
  };
  // The same fixture is reloaded for each case, so every case starts with a fresh route table and
  // an empty record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device().load(scenario(c.routes));
    LogCapture logs;
    testing::internal::CaptureStdout();
    const auto token = obtain();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().variant_name(), c.kind);
    EXPECT_TRUE(message_of(token.error()).starts_with(c.message)) << message_of(token.error());
    // Only these two kinds are checked in full debug form, with the status and reason each maps
    // to: 401 "Unauthorized" and 403 "Forbidden".
    if (c.kind == "Unauthorized" || c.kind == "ResourceLimit") {
      EXPECT_EQ(velto_types::to_debug(token.error()),
                fmt::format("{}({} {{ status_code: {}, reason: {}, message: {} }})", c.kind, c.kind,
                            c.kind == "Unauthorized" ? 401 : 403,
                            c.kind == "Unauthorized" ? "\"Unauthorized\"" : "\"Forbidden\"", json_string(c.message)));
    }
    // The token step fails after system info succeeded, so the connect line was already printed.
    if (c.name == "token 200") {
      EXPECT_EQ(std::get<velto_client::error::Client>(token.error().value).location_sub_code, 926);
      EXPECT_EQ(out, "Connected to velto, version: 4.5.6\n");
    }
    if (c.name == "418") {
      EXPECT_EQ(std::get<velto_client::error::Client>(token.error().value).location_sub_code, 885);
    }
    // An empty error body is still logged, shown as a quoted empty string at the end of the line.
    if (c.name == "500 empty") {
      EXPECT_NE(logs.text().find("] \"\"\n"), std::string::npos) << logs.text();
    }
    // The count proves the flow stops at the first failing step: one request for a login failure,
    // two or three for later ones.
    EXPECT_EQ(device().record().size(), c.requests);
    // The escaped token spelling is checked too, so masking must work on the raw body text, not
    // only on the decoded value.
    for (const std::string secret : {"pa55-w0rd", "v4lue", "n3w-t0k3n", "n3w\\u002dt0k3n"}) {
      EXPECT_EQ(logs.text().find(secret), std::string::npos) << secret << " in\n" << logs.text();
      EXPECT_EQ(out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(message_of(token.error()).find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(ClientHttpLogin, RootCertificateChecks) {
  // The login route exists, but none of these checks may reach it, because the root certificate is
  // read and checked before any request goes out.
  device().load(scenario({login_route(401, "")}));
  // A CA path that does not exist is a BadArgument with status 400, not an I/O error.
  const auto missing = obtain(temp("no-such-ca.crt").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(velto_types::to_debug(missing.error()),
            "BadArgument(BadArgument { status_code: 400, reason: \"Bad Request\", message: \"Root CA file was not "
            "found\" })");
  const auto directory = obtain(device().dir().string());
  ASSERT_FALSE(directory.has_value());
  // A directory path does get through to reading, which fails with the system's I/O message.
  EXPECT_EQ(message_of(directory.error()), "I/O error: Is a directory");
  write_file(temp("not-a-cert.pem"), "hello\n");
  const auto garbage = obtain(temp("not-a-cert.pem").string());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().variant_name(), "Http");
  // Neither the missing file, the directory nor the non-certificate text let any request reach the
  // device.
  EXPECT_TRUE(device().record().empty());
  // The unrelated CA does not vouch for the device: the handshake fails.
  const auto other = obtain(device().cert("other-ca.crt").string());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().variant_name(), "Http");
  // The refused handshake means no HTTP exchange was ever recorded.
  EXPECT_TRUE(device().record().empty());
}

TEST(ClientHttpSession, CookieExpiryAgainstTheClock) {
  using std::chrono::system_clock;
  // Builds a UTC instant from calendar fields, to compare exactly against the cookie's GMT expiry.
  const auto at = [](int year, int month, int day, int h, int m, int s) {
    return system_clock::time_point(std::chrono::sys_days(std::chrono::year(year) / month / day) +
                                    std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s));
  };
  const std::string cookie = "id=abc; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure";
  // `check_session_cookie` takes a pointer to the header value, and a null pointer means there was
  // no header.
  const std::string header = cookie;
  // Equal passes; a nanosecond later fails.
  EXPECT_TRUE(login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 0)).has_value());
  EXPECT_FALSE(
      login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 0) + std::chrono::nanoseconds(1)).has_value());
  // One second past the expiry, the cookie is refused as well.
  EXPECT_FALSE(login::check_session_cookie(&header, at(2037, 10, 21, 7, 28, 1)).has_value());
  // A numeric zone names its instant: 09:28 at +0200 is 07:28 UTC.
  const std::string offset = "id=abc; Expires=Wed, 21 Oct 2037 09:28:00 +0200";
  EXPECT_TRUE(login::check_session_cookie(&offset, at(2037, 10, 21, 7, 28, 0)).has_value());
  EXPECT_FALSE(login::check_session_cookie(&offset, at(2037, 10, 21, 7, 28, 1)).has_value());
  // No header at all is fine; a value that is not visible ASCII is not.
  EXPECT_TRUE(login::check_session_cookie(nullptr, system_clock::now()).has_value());
  // The value holds two bytes outside visible ASCII, so the header cannot be read as text and is
  // refused before any expiry check.
  const std::string binary = "id=\xC3\xA9; Expires=Wed, 21 Oct 2037 07:28:00 GMT";
  const auto refused = login::check_session_cookie(&binary, system_clock::now());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message_of(refused.error()), "Error: failed to convert header to a str");
  // The expired log masks the cookie's value.
  LogCapture logs;
  // A clock well past the expiry makes the check fail and log the header.
  EXPECT_FALSE(login::check_session_cookie(&header, at(2040, 1, 1, 0, 0, 0)).has_value());
  EXPECT_NE(logs.text().find("Set-Cookie header: \"id=***; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Secure\""),
            std::string::npos)
      << logs.text();
  // The masked log line must not leak the cookie's value anywhere.
  EXPECT_EQ(logs.text().find("abc"), std::string::npos);
}

}  // namespace

}  // namespace login_test
