/*
 * Reads, writes and debug-prints `CommandResult`, which has two variants and travels as an object
 * with one key naming the variant. Text documents and parsed value trees go through one shared
 * reader template, so both are checked the same way. The writer chooses the key from the variant's
 * index.
 */
#include "velto_types/command_results.hpp"

#include <iterator>

namespace velto_types::enums {

VELTO_UNION_MEMBERS(CommandResult)

}  // namespace velto_types::enums

namespace velto_types::json {

namespace {

using enums::CommandResult;

// Reads either form of an externally tagged value whose every variant carries
// data: a bare key fails, an object holds exactly one key and its value.
template <class R>
void read_result(R& r, CommandResult& out) {
  std::string_view key;
  const EnumForm form = r.begin_enum(key);
  constexpr std::size_t count = std::size(CommandResult::wire_keys);
  // `count` means "not found"; if the key matches no name, the index keeps this value and the
  // check below fails.
  std::size_t index = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (CommandResult::wire_keys[i] == key) {
      index = i;
      break;
    }
  }
  if (index == count) r.fail(msg::unknown_variant(key, std::data(CommandResult::wire_keys), count));
  // The name is checked before the form, so an unknown bare string is reported as an unknown
  // variant, not as a type mismatch.
  if (form == EnumForm::String) r.fail(msg::invalid_type("unit variant", "newtype variant"));
  r.colon();
  // Any index other than Success reads the error payload; the alternative is emplaced first and
  // then filled in place.
  if (index == static_cast<std::size_t>(CommandResult::Kind::Success)) {
    read_value(r, out.value.emplace<std::string>());
  } else {
    read_value(r, out.value.emplace<error::VeltoError>());
  }
  r.end_enum_object();
}

}  // namespace

void Codec<CommandResult>::read(TextReader& r, CommandResult& out) { read_result(r, out); }

void Codec<CommandResult>::read(ValueReader& r, CommandResult& out) { read_result(r, out); }

void Codec<CommandResult>::write(Writer& w, const CommandResult& v) {
  w.begin_object();
  // The key is indexed by the variant's alternative, so `wire_keys` must list the names in the
  // alternatives' order.
  w.key(CommandResult::wire_keys[v.value.index()]);
  std::visit([&](const auto& payload) { write_value(w, payload); }, v.value);
  w.end_object();
}

void Codec<CommandResult>::debug(debug::Writer& d, const CommandResult& v) {
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& payload) { debug_value(d, payload); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
