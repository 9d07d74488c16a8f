/*
 * Defines `HTTPResponse`'s union members, reads reply bodies into their records, and writes or
 * debug-prints a response as its held payload alone.
 */
#include "velto_types/http_responses.hpp"

namespace velto_types::http_responses {

VELTO_UNION_MEMBERS(HTTPResponse)

template <class T>
Result<T, json::Error> read_body(std::string_view body) {
  return json::from_slice<T>(body);
}

// `read_body` is defined only here, so each record it is used with is instantiated explicitly:
// every record the reply-body list names, plus `AddTokenResponse`.
#define VELTO_READ_BODY_INSTANCE(reader, Record) template Result<Record, json::Error> read_body(std::string_view);
VELTO_REPLY_BODY_RECORDS(VELTO_READ_BODY_INSTANCE)
#undef VELTO_READ_BODY_INSTANCE
template Result<AddTokenResponse, json::Error> read_body(std::string_view);

}  // namespace velto_types::http_responses

namespace velto_types::json {

using http_responses::HTTPResponse;

void Codec<HTTPResponse>::write(Writer& w, const HTTPResponse& v) {
  std::visit([&](const auto& payload) { write_value(w, payload); }, v.value);
}

void Codec<HTTPResponse>::debug(debug::Writer& d, const HTTPResponse& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& payload) { debug_value(d, payload); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
