/*
 * Gives ApiResponse its union members and a debug form, which is the alternative's name as a tuple
 * around the held record's own debug text.
 */
#include <variant>

#include <velto_client/api_responses.hpp>

namespace velto_client::api_responses {

VELTO_UNION_MEMBERS(ApiResponse)

}  // namespace velto_client::api_responses

namespace velto_types::json {

using velto_client::api_responses::ApiResponse;

void Codec<ApiResponse>::debug(debug::Writer& d, const ApiResponse& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& record) { debug_value(d, record); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
