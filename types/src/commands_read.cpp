// The reader of `Command` over documents: the variant name matched against
// the 129 names, then the payload record of that variant.

// The generic array reader leaves a helper unused for records without fields
// (Noop, Exit, ServerReady, CaptureDisplay); GCC warns at the instantiation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include "velto_types/commands.hpp"
#pragma GCC diagnostic pop

namespace velto_types::json {

void Codec<commands::Command>::read(TextReader& r, commands::Command& out) {
  using ReadView = commands::detail::CommandView<commands::Command::Variant>;
  ReadView view{out.value};
  Codec<ReadView>::read(r, view);
}

}  // namespace velto_types::json
