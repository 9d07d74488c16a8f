// The program from its arguments to its exit code.

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli.hpp"
#include "velto_client/log.hpp"
#include "velto_types/json/codec.hpp"

namespace velto {

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> args(argv, argv + argc);
  const cli::ParseOutcome outcome = cli::parse(args);
  if (const auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
    std::ostream& stream = exit->stream == cli::ParseExit::Stream::Stdout ? out : err;
    stream << exit->text << std::flush;
    return exit->code;
  }
  const shared::Cli& parsed = std::get<shared::Cli>(outcome);
  velto_client::log::set_level_from_verbosity(parsed.verbose);

  // No command has its executor yet: each ends as one without a handler.
  err << "Error: Unimplemented CLI subcommand: " << velto_types::to_debug(parsed.command) << "\n" << std::flush;
  return 1;
}

}  // namespace velto
