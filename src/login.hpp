#pragma once
// Login and token creation: the one exchange that runs before any client
// object exists, with an HTTP client of its own that carries the session
// cookie instead of a bearer token.

#include <chrono>
#include <optional>
#include <string>

#include <velto_client/error.hpp>
#include <velto_types/result.hpp>

namespace velto_client::login {

// Logs in with the user name and password, checks the session cookie's
// expiry against the system clock, prints "Connected to velto, version: ..."
// on standard output, and creates an API token labelled "Velto CLI" that
// expires in an hour. Uses an HTTP client of its own, with a cookie store and
// no bearer token, that lives only for the call. Blocks the calling thread.
velto_types::Result<std::string, error::VeltoClientError> obtain_token(const std::string& hostname,
                                                                       const std::string& username,
                                                                       const std::string& password,
                                                                       const std::optional<std::string>& root_ca_path);

// The check of the login's first Set-Cookie value (none: the header was
// absent) against `now`: an "Expires=" attribute, read as an RFC 2822
// date-time, that `now` has not passed.
velto_types::Result<velto_types::Ok, error::VeltoClientError> check_session_cookie(
    const std::string* set_cookie, std::chrono::system_clock::time_point now);

}  // namespace velto_client::login
