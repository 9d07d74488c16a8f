// Writing and debug printing of `Command`, and the request-UUID access. The
// reader lives in commands_read.cpp, so the two halves compile in parallel.

// The generic array reader leaves a helper unused for records without fields
// (Noop, Exit, ServerReady, CaptureDisplay); GCC warns at the instantiation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include "velto_types/commands.hpp"
#pragma GCC diagnostic pop

namespace velto_types::json {

namespace {
using PrintView = commands::detail::CommandView<const commands::Command::Variant>;
}  // namespace

void Codec<commands::Command>::write(Writer& w, const commands::Command& v) {
  Codec<PrintView>::write(w, PrintView{v.value});
}

void Codec<commands::Command>::debug(debug::Writer& d, const commands::Command& v) {
  Codec<PrintView>::debug(d, PrintView{v.value});
}

}  // namespace velto_types::json

namespace velto_types::commands {

namespace {

template <class Payload>
concept OffersRequestUuid = requires(const Payload& p) {
  p.get_request_uuid();
};

// The list decides which commands tie their completion to a request; a payload
// that offers the UUID without being marked in the list (or the reverse) is a
// mistake in one of the two.
#define VELTO_DETAIL_CHECK_PLAIN(Name, Type) \
  static_assert(!OffersRequestUuid<Type>, #Type " offers a request UUID but " #Name " is not marked for waiting");
#define VELTO_DETAIL_CHECK_WAITED(Name, Type) \
  static_assert(OffersRequestUuid<Type>, #Type " must offer get_request_uuid for " #Name);
VELTO_COMMAND_LIST(VELTO_DETAIL_CHECK_PLAIN, VELTO_DETAIL_CHECK_WAITED)
#undef VELTO_DETAIL_CHECK_PLAIN
#undef VELTO_DETAIL_CHECK_WAITED

}  // namespace

static_assert(Command::variant_count == 129);

std::optional<enums::HasRequestUuid> Command::as_request_uuid() const {
#define VELTO_DETAIL_PLAIN(Name, Type)
#define VELTO_DETAIL_WAITED(Name, Type) \
  case Kind::Name: return enums::HasRequestUuid(json::get<static_cast<std::size_t>(Kind::Name)>(value));
  switch (kind()) {
    VELTO_COMMAND_LIST(VELTO_DETAIL_PLAIN, VELTO_DETAIL_WAITED)
    default: return std::nullopt;
  }
#undef VELTO_DETAIL_PLAIN
#undef VELTO_DETAIL_WAITED
}

}  // namespace velto_types::commands
