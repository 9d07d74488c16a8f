/*
 * Registers the members of the SynchronousCommandResultData union and defines its JSON codec.
 * write emits only the active payload with no tag naming the variant. debug wraps that payload in
 * a tuple named after its variant.
 */
#include "velto_types/synchronous_command_results.hpp"

namespace velto_types::synchronous_command_results {

VELTO_UNION_MEMBERS(SynchronousCommandResultData)

}  // namespace velto_types::synchronous_command_results

namespace velto_types::json {

using synchronous_command_results::SynchronousCommandResultData;

void Codec<SynchronousCommandResultData>::write(Writer& w, const SynchronousCommandResultData& v) {
  std::visit([&](const auto& payload) { write_value(w, payload); }, v.value);
}

void Codec<SynchronousCommandResultData>::debug(debug::Writer& d, const SynchronousCommandResultData& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& payload) { debug_value(d, payload); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
