#pragma once
// The record of one parsed command line, and the parse itself. The commands
// and their arguments are described in command_tree.hpp, their values read by
// value_parsers.hpp, and their help laid out by help_format.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/cli_commands.hpp"
#include "velto_types/json/codec.hpp"

// The count of -v is an unsigned 8-bit value; the core describes the wider
// unsigned kinds only.
template <>
struct velto_types::json::Codec<std::uint8_t> : velto_types::json::UnsignedCodec<std::uint8_t, "u8"> {};

namespace velto::cli {

// One parsed command line: the global options and the chosen command.
struct Cli {
  std::uint8_t verbose = 0;
  std::optional<std::string> maybe_root_ca_path;
  std::optional<std::string> maybe_hostname;
  cli_commands::CLICommands command;
  VELTO_RECORD(Cli, (verbose, "verbose"), (maybe_root_ca_path, "maybe_root_ca_path"),
               (maybe_hostname, "maybe_hostname"), (command, "command"))
};

// A parse that ends the program instead of yielding a `Cli`: help, version,
// an incomplete command (its help) or a usage error.
struct ParseExit {
  enum class Stream : std::uint8_t { Stdout, Stderr };
  int code = 0;
  Stream stream = Stream::Stdout;
  std::string text;  // complete, with its final line break
};

using ParseOutcome = std::variant<velto::cli::Cli, ParseExit>;

// Parses the process arguments; `args[0]` is the program's own name and is
// not interpreted.
ParseOutcome parse(const std::vector<std::string>& args);

}  // namespace velto::cli
