#pragma once
// How the device's replies show on standard output: every printed reply goes
// out through print_reply.

#include <cstdint>

#include <velto_client/api_responses.hpp>
#include <velto_types/http_responses.hpp>

namespace velto::shared {

// How an expected empty record shows: "Ok", the empty record as JSON ("{}"),
// or nothing (the reply carried no news of its own).
enum class EmptyShown : std::uint8_t { Ok, Json, Nothing };

// The replies that need no interpretation, as the exchange receives them:
// the plain empty reply as "{}", a text with a line end, a device event as
// pretty JSON, all unstyled. Other replies print nothing here.
void print_reply(const velto_client::api_responses::ApiResponse& reply);

// A reply record the command expected: bold pretty JSON, the empty record as
// `empty` says.
void print_reply(const velto_types::http_responses::HTTPResponse& record, EmptyShown empty);

}  // namespace velto::shared
