#include "setup.hpp"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/lib.hpp>
#include <velto_client/log.hpp>

#include "app.hpp"
#include "environment.hpp"
#include "shared/print.hpp"
#include "prompts.hpp"

namespace velto::setup {

namespace {

using config::Config;
using config::ConfigError;
using velto_client::error::VeltoClientError;

bool is_yes(const std::string& answer) { return answer == "y" || answer == "yes"; }

// A host name typed at a prompt or given in the environment that cannot be
// the host of the device's URLs.
std::optional<VeltoClientError> refuse_host(std::string_view host) {
  if (config::valid_host(host)) return std::nullopt;
  return VeltoClientError(velto_types::error::BadArgument::with_message(config::host_refusal(host)));
}

// Prompts for user name and password, saves the answers so far (without a
// token) when asked to, logs in, and gives the token. Every prompt comes
// before the save, so a set-up abandoned at a prompt leaves the file as it
// was. The password is cleared as soon as the login is over.
velto_types::Result<std::string, ConfigError> log_in(const Config& config, const std::string& path,
                                                     bool save_before_login) {
  std::string username = prompts::prompt("Username");
  std::string password = prompts::prompt_password();
  if (save_before_login) {
    if (auto saved = config::save_config(config, path); !saved) {
      prompts::wipe(password);
      prompts::wipe(username);
      return velto_types::Unexpected{std::move(saved).error()};
    }
  }
  auto token = velto_client::VeltoClient::obtain_token(config.hostname, username, password, config.root_ca_path);
  prompts::wipe(password);
  prompts::wipe(username);
  if (!token) return velto_types::Unexpected{std::move(token).error()};
  return std::move(*token);
}

// Saves `config` with the new token and gives it.
SetupResult saved(Config config, const std::string& path) {
  if (auto done = config::save_config(config, path); !done) return velto_types::Unexpected{std::move(done).error()};
  return config;
}

}  // namespace

SetupResult login_setup(const Config& stored, const std::string& path, bool save_before_login) {
  shared::velto_print("No token provided by config, please enter the following details:\n");
  Config config;
  config.hostname = prompts::prompt_default("Hostname", stored.hostname);
  if (auto refused = refuse_host(config.hostname)) return velto_types::Unexpected{std::move(*refused)};
  if (!stored.root_ca_path) {
    if (is_yes(prompts::prompt_default("Have Root CA", "no"))) config.root_ca_path = prompts::prompt("Root CA Path");
  } else if (is_yes(prompts::prompt_default("Have Root CA", "yes"))) {
    config.root_ca_path = prompts::prompt_default("Root CA Path", *stored.root_ca_path);
  }
  auto token = log_in(config, path, save_before_login);
  if (!token) return velto_types::Unexpected{std::move(token).error()};
  config.access_token = std::move(*token);
  return saved(std::move(config), path);
}

SetupResult handle_config(const cli::Cli& cli) {
  const std::optional<std::string> token = environment::text("VELTO_API_TOKEN");
  std::optional<std::string> hostname = environment::text("VELTO_API_HOSTNAME");
  if (!hostname) hostname = cli.maybe_hostname;
  const auto path = environment::get_config_path();
  if (!path) return velto_types::Unexpected{path.error()};

  if (token && hostname) {
    if (auto refused = refuse_host(*hostname)) return velto_types::Unexpected{std::move(*refused)};
    return Config{*hostname, *token, cli.maybe_root_ca_path};
  }

  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    shared::velto_print("Config file not found, please enter the following details:\n", shared::TextStyle::Bold);
    Config config;
    config.hostname = prompts::prompt("Hostname");
    if (auto refused = refuse_host(config.hostname)) return velto_types::Unexpected{std::move(*refused)};
    if (is_yes(prompts::prompt_default("Have Root CA", "no"))) config.root_ca_path = prompts::prompt("Root CA Path");
    // Saved before the login, so the file exists (owner-only) whatever the
    // login's outcome.
    auto new_token = log_in(config, *path, true);
    if (!new_token) return velto_types::Unexpected{std::move(new_token).error()};
    config.access_token = std::move(*new_token);
    return saved(std::move(config), *path);
  }

  VELTO_LOG_DEBUG(log_target, "Config file already exists");
  auto stored = config::load_config(*path);
  if (!stored) return velto_types::Unexpected{std::move(stored).error()};
  if (stored->access_token) return std::move(*stored);
  auto fresh = login_setup(*stored, *path, true);
  if (!fresh) return fresh;
  auto reread = config::load_config(*path);
  if (!reread) return velto_types::Unexpected{std::move(reread).error()};
  return std::move(*reread);
}

}  // namespace velto::setup
