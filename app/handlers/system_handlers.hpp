#pragma once
// The `system` commands: device identity, request list and status, state,
// the run commands (pause, resume, stop, abort), send-logs, and the event
// watch.

#include <string>
#include <string_view>

#include <velto_types/types.hpp>

#include "handlers/exchange.hpp"

namespace velto::system_handlers {

using shared::HandlerChannels;
using shared::HandlerResult;

HandlerResult info(const HandlerChannels& channels);
HandlerResult requests(const HandlerChannels& channels);
HandlerResult request_status(const velto_types::Uuid& uuid, const HandlerChannels& channels);
HandlerResult watch(const HandlerChannels& channels);
HandlerResult state(const HandlerChannels& channels);
HandlerResult pause(const HandlerChannels& channels);
HandlerResult resume(const HandlerChannels& channels);
HandlerResult stop(const HandlerChannels& channels);
HandlerResult abort(const HandlerChannels& channels);
HandlerResult send_logs(const HandlerChannels& channels);

// An event text as `watch` prints it: the JSON value with two-space indent,
// object members in ascending key order, and the value of every
// `passphrase` member masked. Fails when the text is no JSON.
velto_types::Result<std::string, velto_types::json::Error> pretty_event(std::string_view text);

}  // namespace velto::system_handlers
