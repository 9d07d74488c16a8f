#pragma once
// The `system` commands: device identity, request list and status, state,
// the run commands (pause, resume, stop, abort), send-logs, and the event
// watch.

#include <string>
#include <string_view>

#include <velto_types/json/error.hpp>
#include <velto_types/result.hpp>
#include <velto_types/types.hpp>

#include "shared/command_handler.hpp"

namespace velto::system_handlers {

using shared::CommandOutcome;
using shared::HandlerChannels;

CommandOutcome info(const HandlerChannels& channels);
CommandOutcome requests(const HandlerChannels& channels);
CommandOutcome request_status(const velto_types::Uuid& uuid, const HandlerChannels& channels);
CommandOutcome watch(const HandlerChannels& channels);
CommandOutcome state(const HandlerChannels& channels);
CommandOutcome pause(const HandlerChannels& channels);
CommandOutcome resume(const HandlerChannels& channels);
CommandOutcome stop(const HandlerChannels& channels);
CommandOutcome abort(const HandlerChannels& channels);
CommandOutcome send_logs(const HandlerChannels& channels);

// An event text as `watch` prints it: the JSON value with two-space indent,
// object members in ascending key order, and the value of every
// `passphrase` member masked. Fails when the text is no JSON.
velto_types::Result<std::string, velto_types::json::Error> pretty_event(std::string_view text);

}  // namespace velto::system_handlers
