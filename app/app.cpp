#include "app.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include <velto_client/error_sites.hpp>
#include <velto_client/log.hpp>
#include <velto_types/json/codec.hpp>

#include "cli/cli.hpp"
#include "config.hpp"
#include "environment.hpp"
#include "executor.hpp"
#include "setup.hpp"
#include "shared/print.hpp"
#include "shared/return_code.hpp"

// The entry's own helpers, apart from every other source's.
namespace velto::app {

namespace {

using velto_client::error::VeltoClientError;

int report(const VeltoClientError& error) {
  const ErrorReport r = error_report(error);
  shared::write_stderr(r.text);
  return r.code;
}

// A failure of the configuration's own is its one line alone.
int report(const config::ConfigFailure& failure) {
  shared::write_stderr(failure.text);
  return shared::exit_status(shared::exit_code(shared::Ending::ConfigFailed));
}

int report(const config::ConfigError& error) {
  return std::visit([](const auto& reported) { return report(reported); }, error);
}

int config_command(const cli::Cli& cli, const cli_commands::ConfigCommand& command) {
  if (command.reset) {
    // Before the configuration is resolved: a reset needs no login and works
    // on a file that no longer reads.
    const auto path = environment::get_config_path();
    if (!path) return report(path.error());
    // unlink, not remove: a path that names a directory is left alone, as
    // is any other failure to remove the file.
    ::unlink(path->c_str());
    VELTO_LOG_INFO(log_target, "Configuration reset");
    return shared::exit_status(shared::exit_code(shared::Ending::Done));
  }
  auto resolved = setup::handle_config(cli);
  if (!resolved) return report(resolved.error());

  if (command.login) {
    VELTO_LOG_DEBUG(log_target, "Logging in again");
    const auto path = environment::get_config_path();
    if (!path) return report(path.error());
    auto stored = config::load_config(*path);
    if (!stored) return report(stored.error());
    // The stored token stays until a new one was obtained.
    auto fresh = setup::login_setup(*stored, *path, false);
    if (!fresh) return report(fresh.error());
    return shared::exit_status(shared::exit_code(shared::Ending::Done));
  }

  VELTO_LOG_DEBUG(log_target, "Print config");
  const auto path = environment::get_config_path();
  if (!path) return report(path.error());
  auto stored = config::load_config(*path);
  if (!stored) return report(stored.error());
  shared::velto_print(velto_types::json::to_string_pretty(*stored) + "\n\n");
  return shared::exit_status(shared::exit_code(shared::Ending::Done));
}

}  // namespace

}  // namespace velto::app

namespace velto {

ErrorReport error_report(const velto_client::error::VeltoClientError& error) {
  using velto_client::error::VeltoClientError;
  using velto_types::to_debug;
  const int code = shared::exit_status(shared::exit_code(error.kind()));
  switch (error.kind()) {
    case VeltoClientError::Kind::Client: {
      const auto& record = std::get<velto_client::error::Client>(error.value);
      return {"Error:\nAn unexpected error occurred:\n\n" + fmt::format("   message: {}\n", to_debug(record.message)) +
                  fmt::format("   id:      {}\n\n", record.error_id.to_string()) +
                  "Report this failure or find out more about it here, or try verbose mode (`-vvv`):\n\n" +
                  fmt::format("   {}\n\n", record.report_to_url),
              code};
    }
    case VeltoClientError::Kind::Server:
      return {"Server Error:\n" +
                  fmt::format("   message: {}\n", to_debug(std::get<velto_client::error::Server>(error.value).message)),
              code};
    case VeltoClientError::Kind::Http:
      return {fmt::format("Error: HTTP: {}\n", std::get<velto_client::error::Http>(error.value).message), code};
    case VeltoClientError::Kind::BadArgument:
      return {
          fmt::format("Error: Usage: {}\n", to_debug(std::get<velto_types::error::BadArgument>(error.value).message)),
          code};
    case VeltoClientError::Kind::Unauthorized:
      return {fmt::format("Error: Unauthorized: {}\n", std::get<velto_types::error::Unauthorized>(error.value).message),
              code};
    case VeltoClientError::Kind::ResourceLimit:
    case VeltoClientError::Kind::NotFound:
    case VeltoClientError::Kind::Conflict:
    case VeltoClientError::Kind::General:
    case VeltoClientError::Kind::NotImplemented:
    case VeltoClientError::Kind::ServiceUnavailable: break;
  }
  return {fmt::format("Error: Other: {}\n", to_debug(error)), code};
}

}  // namespace velto

namespace velto::app {

namespace {

int run_program(int argc, const char* const* argv) {
  // Prompts read byte by byte: nothing typed (a password) lingers in a
  // read-ahead buffer, and nothing read ahead is lost to the next reader.
  std::setvbuf(stdin, nullptr, _IONBF, 0);

  const std::vector<std::string> args(argv, argv + argc);
  cli::ParseOutcome outcome = cli::parse(args);
  if (const auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
    if (exit->stream == cli::ParseExit::Stream::Stdout) {
      shared::velto_print(exit->text);
    } else {
      shared::write_stderr(exit->text);
    }
    return exit->code;
  }
  const cli::Cli& cli = std::get<cli::Cli>(outcome);
  velto_client::log::set_level_from_verbosity(cli.verbose);

  if (const auto* config = std::get_if<cli_commands::ConfigCommand>(&cli.command.value)) {
    return config_command(cli, *config);
  }

  auto config = setup::handle_config(cli);
  if (!config) return report(config.error());
  VELTO_LOG_DEBUG(log_target, "Configuration done");

  try {
    shared::CommandOutcome result = run(cli, cli.command, *config);
    if (!result) return report(result.error());
    return static_cast<int>(*result);
  } catch (const std::exception& fault) {
    const auto& site = velto_client::error::sites::app_executor_fault;
    return report(velto_client::error::client_error(fault.what(), site));
  } catch (...) {
    const auto& site = velto_client::error::sites::app_executor_fault;
    return report(velto_client::error::client_error("An unknown panic occurred", site));
  }
}

}  // namespace

}  // namespace velto::app

namespace velto {

int main(int argc, const char* const* argv) {
  const int code = app::run_program(argc, argv);
  // What could not be printed is a failure whatever the operation gave; a
  // closed pipe never gets here, it ends the process with SIGPIPE.
  if (const auto failed = shared::stdout_failure()) {
    shared::write_stderr(fmt::format("Error: Writing to standard output failed: {}\n", std::strerror(*failed)));
    return shared::exit_status(shared::exit_code(shared::Ending::OutputFailed));
  }
  return code;
}

}  // namespace velto
