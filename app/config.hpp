#pragma once
// The configuration: environment, then the configuration file, then the
// interactive set-up that ends in a login. The file holds the token in clear,
// so it is only ever created with owner-only permissions.

#include <optional>
#include <string>
#include <string_view>

#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/result.hpp>

#include "cli/cli.hpp"

namespace velto {

using velto_client::shared::Config;
using ConfigResult = velto_types::Result<Config, velto_client::error::VeltoClientError>;

// Environment route, file route, or the first-run / login set-up.
ConfigResult handle_config(const shared::Cli& cli);

// `VELTO_CONFIG_PATH`, else the home directory and ".vefig". Without either,
// stops the program with "Unable to find home directory".
std::string get_config_path();

// Refuses a file that is not a regular file (a FIFO would block the read)
// and a host name that `valid_host` refuses.
ConfigResult load_config(const std::string& path);

// Whether `host` can stand between "https://" and the path of the device's
// URLs as the one host meant: a host name or address with an optional
// ":port", an IPv6 address in brackets, and no "/", "?", "#", "@" or blank.
bool valid_host(std::string_view host);

// The TOML text of the file: hostname, access_token, root_ca_path, one line
// each, absent values left out. None when a value is not valid UTF-8.
std::optional<std::string> config_to_toml(const Config& config);

// Writes the file with mode 0600 from its creation on: the text goes to a new
// file beside it, which then replaces it (at a symbolic link, the file the
// link leads to is replaced). A failure stops the program and leaves the old
// file as it was.
void save_config(const Config& config, const std::string& path);

// The login set-up on top of `stored` (its token is ignored): prompts for host
// name, root CA, user name and password, logs in and gives the configuration
// with the new token. With `save_before_login` the answers are saved (without
// a token) after the last prompt and before any network traffic; either way
// the file is written with the token only once a login succeeded.
ConfigResult login_setup(const Config& stored, const std::string& path, bool save_before_login);

std::string prompt(const std::string& label);
std::string prompt_default(const std::string& label, const std::string& default_value);
std::string prompt_password();

}  // namespace velto
