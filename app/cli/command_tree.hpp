#pragma once
// The command tree of velto as data: the top-level command with its options,
// the `config` command and the command families with their subcommands, every
// argument with its id, names, value kind and help text, the argument groups
// and dependencies, and for each command that takes arguments the conversion
// of its parsed values into its record. The parser (cli.hpp) gives it to
// CLI11 and checks what CLI11 cannot; the help format prints it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_commands.hpp"
#include "cli/value_parsers.hpp"
#include "velto_types/types.hpp"

namespace velto::cli::command_tree {

using value_parsers::Kind;

// A refusal of the command line, by the parser or by the conversion into
// records. The message is shown after "error: ".
struct UsageError {
  std::string message;
};

// ---------------------------------------------------------------------------
// Argument descriptions

struct ArgSpec {
  std::string_view id;  // the record field it fills
  char short_name = 0;
  std::string_view long_name;
  std::string_view value_name;
  Kind kind = Kind::Text;
  bool required = false;
  std::string_view help;

  constexpr bool positional() const { return short_name == 0 && long_name.empty(); }
  constexpr bool takes_value() const { return kind != Kind::Flag && kind != Kind::Count; }
  // Collects every occurrence instead of refusing a repeat.
  constexpr bool repeatable() const { return kind == Kind::List || kind == Kind::Count; }
  constexpr ArgSpec as_required() const {
    ArgSpec copy = *this;
    copy.required = true;
    return copy;
  }
};

constexpr ArgSpec option(std::string_view id, char short_name, std::string_view long_name, std::string_view value_name,
                         Kind kind, std::string_view help) {
  return {id, short_name, long_name, value_name, kind, false, help};
}
constexpr ArgSpec flag(std::string_view id, char short_name, std::string_view long_name, std::string_view help) {
  return {id, short_name, long_name, {}, Kind::Flag, false, help};
}
constexpr ArgSpec positional(std::string_view id, std::string_view value_name, Kind kind, std::string_view help) {
  return {id, 0, {}, value_name, kind, false, help};
}

// How an argument is named in messages and usage lines: "--uuid <UUID>",
// "--all", "<UUID>", "[UUID_POSITIONAL]", "--add <ADD>...".
std::string display(const ArgSpec& arg);

// Members are argument ids. A required group needs one of them; no group
// accepts two.
struct GroupSpec {
  std::string_view name;
  bool required = false;
  std::vector<std::string_view> members;
};

// `id`, when given, needs `needs` given too.
struct Dependency {
  std::string_view id;
  std::string_view needs;
};

// What the command line gave the arguments of one command, read by id for the
// conversion into its record. An argument given at several levels of the
// command line (a global option) holds the value that counts. A value that
// cannot be read, and an id the command does not declare, throw `UsageError`.
class Values {
 public:
  // Records what argument `id` was given: its values in command-line order,
  // as typed (one entry per use of a flag). A second record of an id is
  // ignored.
  void add(std::string_view id, std::vector<std::string> given);

  std::optional<std::string> maybe_text(std::string_view id) const;
  std::string text(std::string_view id) const;
  std::optional<velto_types::Uuid> maybe_uuid(std::string_view id) const;
  velto_types::Uuid uuid(std::string_view id) const;
  bool flag(std::string_view id) const;
  std::optional<bool> maybe_flag(std::string_view id) const { return flag(id); }
  // Every value split at each space, in command-line order.
  std::vector<std::string> list(std::string_view id) const;
  velto_types::Usize index(std::string_view id) const;
  cli_commands::InOrOut in_or_out(std::string_view id) const;
  cli_commands::OnOrOff on_or_off(std::string_view id) const;
  std::optional<std::uint64_t> maybe_u64(std::string_view id) const;

 private:
  const std::vector<std::string>& given(std::string_view id) const;

  std::vector<std::pair<std::string_view, std::vector<std::string>>> given_;
};

using Convert = cli_commands::CLICommands (*)(const Values&);

// A command that takes arguments and no subcommand: `config` and every
// second-level command.
struct LeafSpec {
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> args;
  std::vector<GroupSpec> groups;
  std::vector<Dependency> dependencies;
  Convert convert = nullptr;
};

struct FamilySpec {
  std::string_view name;
  std::string_view about;
  std::vector<LeafSpec> leaves;
};

// ---------------------------------------------------------------------------
// The tree

inline constexpr std::string_view program_name = "velto";
inline constexpr std::string_view program_about = "Velto CLI";
// Shown in place of `program_about` by --help and `help`.
inline constexpr std::string_view program_long_about =
    "CLI application to operate on a Velto Lumeno device.\n"
    "For non-interactive use, these eviroment variables may be utilized:\n"
    "\n"
    "    VELTO_API_TOKEN    - Existing API token generated manually via web interface\n"
    "    VELTO_API_HOSTNAME - Default hostname of the Velto\n"
    "    VELTO_CONFIG_PATH  - Where the configuration data will be stored (default: ~/.vefig)";

// The top level's own options.
inline constexpr ArgSpec verbose_arg{"verbose", 'v', "verbose", {}, Kind::Count, false, "Sets the level of verbosity"};
inline constexpr ArgSpec version_arg{"version", 'V', "version", {}, Kind::Flag, false, "Print version"};

// The global options: at the top level and at every level below it (`config`
// declares its own options of the same ids instead).
inline constexpr ArgSpec root_ca_arg =
    option("maybe_root_ca_path", 0, "root-ca", "ROOT_CA_PATH", Kind::Path, "Use this root CA PEM file for HTTPS");
inline constexpr ArgSpec hostname_arg =
    option("maybe_hostname", 0, "hostname", "HOSTNAME", Kind::Text, "Override the hostname in the configuration");
// The ids that global options share with the fields they reach.
inline constexpr std::string_view global_ids[] = {"maybe_root_ca_path", "maybe_hostname"};

// On every command: -h/--help, and on the top level and every family a `help`
// subcommand with the names of the command whose help to print.
inline constexpr ArgSpec help_arg{"help", 'h', "help", {}, Kind::Flag, false, "Print help"};
inline constexpr std::string_view help_command_name = "help";
inline constexpr std::string_view help_command_about = "Print this message or the help of the given subcommand(s)";
inline constexpr ArgSpec help_command_arg{
    "command", 0, {}, "COMMAND", Kind::List, false, "The subcommand whose help to print"};

// The first-level command that is no family.
const LeafSpec& config_spec();

// The families in the order of the first level (after `config`).
const std::vector<FamilySpec>& families();

}  // namespace velto::cli::command_tree
