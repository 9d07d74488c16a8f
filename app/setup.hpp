#pragma once
// The configuration of one invocation: the environment route, the file
// route, or the interactive set-up that ends in a login and a saved file.

#include <string>

#include <velto_types/result.hpp>

#include "cli/cli.hpp"
#include "config.hpp"

namespace velto::setup {

using SetupResult = velto_types::Result<config::Config, config::ConfigError>;

// Environment route, file route, or the first-run / login set-up.
SetupResult handle_config(const cli::Cli& cli);

// The login set-up on top of `stored` (its token is ignored): prompts for host
// name, root CA, user name and password, logs in and gives the configuration
// with the new token. With `save_before_login` the answers are saved (without
// a token) after the last prompt and before any network traffic; either way
// the file is written with the token only once a login succeeded.
SetupResult login_setup(const config::Config& stored, const std::string& path, bool save_before_login);

}  // namespace velto::setup

// The names the rest of the program knows these by.
namespace velto {
using setup::handle_config;
}  // namespace velto
