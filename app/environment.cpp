/*
 * Finds the configuration file's path: an explicit variable wins, otherwise the home folder is
 * found and ".vefig" is joined to it. A missing home folder becomes a ConfigFailure rather than a
 * client error.
 */
#include "environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>
#include <velto_types/text.hpp>

#include "app.hpp"

namespace velto::environment {

namespace {

// `HOME` when it is set and not empty, else the home folder of the current
// user's entry in the password database; empty without either.
std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  // The password entry's strings are stored in this fixed 16384-byte buffer; an entry that does
  // not fit makes getpwuid_r fail, which ends as no home folder.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::optional<std::string> text(const char* name) {
  const char* value = std::getenv(name);
  // A value with invalid UTF-8 is treated as unset, so a VELTO_CONFIG_PATH holding such bytes
  // falls back to the home folder.
  if (value == nullptr || !velto_types::text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

velto_types::Result<std::string, config::ConfigFailure> get_config_path() {
  std::string path;
  if (auto explicit_path = text("VELTO_CONFIG_PATH")) {
    path = std::move(*explicit_path);
  } else {
    const std::string home = home_folder();
    if (home.empty()) return velto_types::Unexpected{config::ConfigFailure{"Unable to find home directory\n"}};
    path = (std::filesystem::path(home) / ".vefig").string();
  }
  VELTO_LOG_DEBUG(log_target, "Using Velto config file at: {}", velto_types::to_debug(path));
  return path;
}

}  // namespace velto::environment
