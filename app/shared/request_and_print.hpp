#pragma once
// The pattern of the single-exchange commands: the debug line, the request,
// the exchange, then the expected reply record printed.

#include <optional>
#include <string_view>
#include <vector>

#include <velto_client/api_requests.hpp>
#include <velto_types/http_responses.hpp>

#include "shared/command_handler.hpp"
#include "shared/reply_print.hpp"

namespace velto::shared {

// The reply records a subcommand expects and how they are shown. A record
// of another kind is logged as `unexpected` ("{:?}" is its debug text) and
// gives exit code 3; the device's error reply keeps the exchange's code.
struct Expected {
  std::vector<velto_types::http_responses::HTTPResponse::Kind> kinds;
  EmptyShown empty = EmptyShown::Ok;
  std::string_view unexpected = "Unexpected reply";
};

// The expectation of the commands the device acknowledges without content:
// "Ok".
inline Expected acknowledged() { return {{velto_types::http_responses::HTTPResponse::Kind::EmptyResponse}}; }

CommandOutcome request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                 std::string_view debug_text, velto_client::api_requests::ApiRequest request,
                                 std::optional<std::uint64_t> timeout, const Expected& expected);

// One expected record, the empty one shown as "Ok".
CommandOutcome request_and_print(const HandlerChannels& channels, std::string_view log_target,
                                 std::string_view debug_text, velto_client::api_requests::ApiRequest request,
                                 std::optional<std::uint64_t> timeout,
                                 velto_types::http_responses::HTTPResponse::Kind expected,
                                 std::string_view unexpected = "Unexpected reply");

}  // namespace velto::shared
