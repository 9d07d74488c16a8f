#pragma once
// The command executor: starts the client side (channels, HTTP client, event
// stream, client thread), runs one command handler and shuts down in order.

#include <cstdint>

#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/result.hpp>

#include "cli/cli.hpp"
#include "shared/command_handler.hpp"

namespace velto_client::api_requests {
struct ApiRequest;
}

namespace velto::executor {

// Runs `command` against the device that `config` names; gives the exit code
// or the client error for the report. An internal fault (a worker thread
// that ended by an escaped exception, an unusable token) is thrown.
shared::CommandOutcome run(const cli::Cli& cli, const cli_commands::CLICommands& command,
                           const velto_client::shared::Config& config);

// Whether the outcome of `request` arrives on the event stream, so that it
// must not be sent before the stream is open.
bool answered_by_events(const velto_client::api_requests::ApiRequest& request);

}  // namespace velto::executor

// The name the rest of the program knows it by.
namespace velto {
using executor::run;
}  // namespace velto
