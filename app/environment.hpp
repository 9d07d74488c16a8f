#pragma once
// What the program takes from its environment: variables read as text, and
// the configuration file's path (`VELTO_CONFIG_PATH`, else the home folder).

#include <optional>
#include <string>

#include <velto_types/result.hpp>

#include "config.hpp"

namespace velto::environment {

// The value of the variable `name`; none when it is unset or not valid UTF-8
// (which counts as unset).
std::optional<std::string> text(const char* name);

// `VELTO_CONFIG_PATH` as it is, else the home folder and ".vefig". The home
// folder is `HOME` when it is set and not empty, else the one of the current
// user's entry in the password database; without either, the failure
// "Unable to find home directory".
velto_types::Result<std::string, config::ConfigFailure> get_config_path();

}  // namespace velto::environment

// The names the rest of the program knows these by.
namespace velto {
using environment::get_config_path;
}  // namespace velto
