// The command tree of velto on top of CLI11.
//
// CLI11 reads options, values and subcommands. What it cannot express is done
// here around it: strict value parsers, argument groups that include
// positionals, flags and options that refuse a repeat, the global options
// repeated at every level of the chosen path (deepest wins), the `help`
// subcommand, the help texts and the outcomes with their exit codes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include <velto_types/text.hpp>

#include "cli/cli.hpp"
#include "cli/cli_commands.hpp"
#include "shared/return_code.hpp"

namespace velto::cli_commands {

// Accepts one optional leading '+' followed by decimal digits only, so "-5", " 5" and "5x" are
// refused while leading zeros pass. An overflow only raises a flag and the loop goes on, so a
// later non-digit is reported as an invalid digit rather than as too large.
velto_types::Result<std::uint64_t, std::string> parse_u64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Emptiness is tested on the text before the sign is stripped, so "" gets its own message while
  // "+" alone reaches the next check as an invalid digit.
  if (text.empty()) return velto_types::Unexpected{std::string("cannot parse integer from empty string")};
  if (digits.empty()) return velto_types::Unexpected{std::string("invalid digit found in string")};
  std::uint64_t value = 0;
  bool overflow = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return velto_types::Unexpected{std::string("invalid digit found in string")};
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit fits exactly when value <= (max - digit) / 10. For "18446744073709551616"
    // the last step has value 1844674407370955161 and digit 6; (max - 6) / 10 is
    // 1844674407370955160, so the flag is set, while a last digit 5 gives the bound
    // 1844674407370955161 and fits.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    // After an overflow the product wraps, as unsigned arithmetic is modular, and the result is
    // discarded by the check after the loop.
    value = value * 10 + digit;
  }
  if (overflow) return velto_types::Unexpected{std::string("number too large to fit in target type")};
  return value;
}

// Every failure of parse_u64 is reported with one message and numbers of 4 and above with the
// range message: "03" gives 3, "4" is refused, "-1" counts as no integer.
velto_types::Result<std::size_t, std::string> parse_gpio_index(std::string_view text) {
  static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the index is read as a 64-bit machine word");
  const auto number = parse_u64(text);
  if (!number) return velto_types::Unexpected{std::string("Please enter a valid integer")};
  if (*number >= 4) return velto_types::Unexpected{std::string("GPIO index must be in the range 0-3")};
  return static_cast<std::size_t>(*number);
}

}  // namespace velto::cli_commands

namespace velto::cli {
namespace {

namespace cc = velto::cli_commands;
using velto::shared::Cli;

// ---------------------------------------------------------------------------
// Argument descriptions

enum class Kind : std::uint8_t {
  Text,       // any UTF-8 text, the empty text included
  Path,       // any non-empty argument, UTF-8 or not
  Uuid,       // a UUID text
  Flag,       // no value; refuses a repeat
  Count,      // no value; repeatable
  GpioIndex,  // 0..3
  InOut,      // "in" or "out"
  OnOff,      // "on" or "off"
  U64,        // unsigned 64-bit
  List,       // one or more values per occurrence, each split at spaces; repeatable
};

// One argument of a command as the tree declares it; CommandLine turns it into a CLI11 option or
// flag and keeps a copy keyed by that option for messages, checks and help.
struct ArgSpec {
  std::string_view id;  // the record field it fills
  char short_name = 0;
  std::string_view long_name;
  std::string_view value_name;
  Kind kind = Kind::Text;
  bool required = false;
  std::string_view help;

  // Neither name set means positional; add_arg then registers it under its value name.
  bool positional() const { return short_name == 0 && long_name.empty(); }
  // Flag and Count become CLI11 flags; every other kind becomes an option that expects a value.
  bool takes_value() const { return kind != Kind::Flag && kind != Kind::Count; }
  // Returns a changed copy, so a shared spec stays optional wherever it is used as it stands and
  // becomes required only where this copy is used.
  ArgSpec as_required() const {
    ArgSpec copy = *this;
    copy.required = true;
    return copy;
  }
};

// These helpers build optional specs; a command makes one required with as_required.
ArgSpec option(std::string_view id, char short_name, std::string_view long_name, std::string_view value_name, Kind kind,
               std::string_view help) {
  return {id, short_name, long_name, value_name, kind, false, help};
}
ArgSpec flag(std::string_view id, char short_name, std::string_view long_name, std::string_view help) {
  return {id, short_name, long_name, {}, Kind::Flag, false, help};
}
ArgSpec positional(std::string_view id, std::string_view value_name, Kind kind, std::string_view help) {
  return {id, 0, {}, value_name, kind, false, help};
}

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

// Declared ahead because Convert, and through it LeafSpec, refers to Values before its definition.
class Values;
using Convert = cc::CLICommands (*)(const Values&);

// A command that takes arguments and no subcommand: `config` and every
// second-level command.
struct LeafSpec {
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> args;
  std::vector<GroupSpec> groups;
  std::vector<Dependency> dependencies;
  // Called by finish with the leaf's parsed values to build the command record.
  Convert convert = nullptr;
};

struct FamilySpec {
  std::string_view name;
  std::string_view about;
  std::vector<LeafSpec> leaves;
};

// Only the top level's Level receives this (see the constructor), so only the top level's long
// help shows it.
constexpr std::string_view long_about =
    "CLI application to operate on a Velto Lumeno device.\n"
    "For non-interactive use, these eviroment variables may be utilized:\n"
    "\n"
    "    VELTO_API_TOKEN    - Existing API token generated manually via web interface\n"
    "    VELTO_API_HOSTNAME - Default hostname of the Velto\n"
    "    VELTO_CONFIG_PATH  - Where the configuration data will be stored (default: ~/.vefig)";

// These specs are registered at several levels; each registration stores its own copy in specs_.
const ArgSpec verbose_arg{"verbose", 'v', "verbose", {}, Kind::Count, false, "Sets the level of verbosity"};
const ArgSpec version_arg{"version", 'V', "version", {}, Kind::Flag, false, "Print version"};
const ArgSpec help_arg{"help", 'h', "help", {}, Kind::Flag, false, "Print help"};
const ArgSpec help_command_arg{"command", 0, {}, "COMMAND", Kind::List, false, "The subcommand whose help to print"};
const ArgSpec root_ca_arg =
    option("maybe_root_ca_path", 0, "root-ca", "ROOT_CA_PATH", Kind::Path, "Use this root CA PEM file for HTTPS");
const ArgSpec hostname_arg =
    option("maybe_hostname", 0, "hostname", "HOSTNAME", Kind::Text, "Override the hostname in the configuration");
// The ids that global options share with the fields they reach.
constexpr std::string_view global_ids[] = {"maybe_root_ca_path", "maybe_hostname"};

// ---------------------------------------------------------------------------
// Outcomes that end the parse early

struct UsageError {
  std::string message;
};
// Thrown from a help flag's callback during CLI11's parse; app is the command whose flag was used,
// long_form is true for --help and false for -h.
struct HelpRequested {
  const CLI::App* app;
  bool long_form;
};
// Thrown from the -V/--version callback; parse answers it with the version line on stdout.
struct VersionRequested {};

// CLI11 splits a value "[a,b]" of a many-valued option at its commas. Every
// argument that begins with "[" (or with the marker itself) gets a marker in
// front, taken off again wherever a value is read.
constexpr char escape_mark = '\x01';

// "[a,b]" becomes the marker followed by "[a,b]" and comes back unchanged from unescape. An
// argument that already starts with the marker gets a second one, so taking one off restores it as
// typed.
std::string escape(std::string_view arg) {
  std::string out;
  if (!arg.empty() && (arg.front() == '[' || arg.front() == escape_mark)) out += escape_mark;
  out += arg;
  return out;
}

// Takes off at most one leading marker, matching the single one escape adds.
std::string unescape(std::string_view value) {
  if (!value.empty() && value.front() == escape_mark) value.remove_prefix(1);
  return std::string(value);
}

// How an argument is named in messages: "--uuid <UUID>", "--all", "<UUID>",
// "[UUID_POSITIONAL]", "--add <ADD>...".
std::string display(const ArgSpec& a) {
  // Positionals read "<NAME>" when required and "[NAME]" otherwise; named arguments use the long
  // name, or "-x" without one, plus " <VALUE>" when they take a value. List and Count append
  // "...", so the verbosity flag reads "--verbose..." and the help command's names "[COMMAND]...".
  std::string out;
  if (a.positional()) {
    out = a.required ? "<" + std::string(a.value_name) + ">" : "[" + std::string(a.value_name) + "]";
  } else {
    out = a.long_name.empty() ? "-" + std::string(1, a.short_name) : "--" + std::string(a.long_name);
    if (a.takes_value()) out += " <" + std::string(a.value_name) + ">";
  }
  if (a.kind == Kind::List || a.kind == Kind::Count) out += "...";
  return out;
}

// validate passes the value already unescaped, so the marker does not appear in this message.
std::string invalid_value(std::string_view value, const ArgSpec& a) {
  return "invalid value '" + std::string(value) + "' for '" + display(a) + "'";
}

// Checks one value as its kind requires; a refusal ends the parse.
void validate(const ArgSpec& a, std::string_view raw) {
  // Runs as a CLI11 check on each value as it is read. The marker is taken off first, so an
  // escaped "[...]" is judged by its own text and not by the marker.
  const std::string value = unescape(raw);
  // A path only needs to be non-empty and skips the UTF-8 check below, so an argument whose bytes
  // are not UTF-8 passes.
  if (a.kind == Kind::Path) {
    if (value.empty()) throw UsageError{"a value is required for '" + display(a) + "' but none was supplied"};
    return;
  }
  // Every other kind must be valid UTF-8; Text and List need nothing further.
  if (!velto_types::text::valid_utf8(value)) throw UsageError{"invalid UTF-8 was detected in one or more arguments"};
  switch (a.kind) {
    case Kind::Uuid: {
      const auto uuid = velto_types::Uuid::parse(value);
      if (!uuid) throw UsageError{invalid_value(value, a) + ": " + uuid.error()};
      break;
    }
    case Kind::GpioIndex: {
      const auto index = cc::parse_gpio_index(value);
      if (!index) throw UsageError{invalid_value(value, a) + ": " + index.error()};
      break;
    }
    case Kind::U64: {
      const auto number = cc::parse_u64(value);
      if (!number) throw UsageError{invalid_value(value, a) + ": " + number.error()};
      break;
    }
    case Kind::InOut:
      if (value != "in" && value != "out") throw UsageError{invalid_value(value, a) + "\n  [possible values: in, out]"};
      break;
    case Kind::OnOff:
      if (value != "on" && value != "off") throw UsageError{invalid_value(value, a) + "\n  [possible values: on, off]"};
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// One command of the tree as built

struct Level {
  // Points into the static tree from config_spec or families, which lives for the whole run; null
  // for the top level, the families and the help commands.
  const LeafSpec* leaf = nullptr;  // config and second-level commands
  bool family = false;             // a command with subcommands
  bool help_command = false;       // a generated `help` subcommand
  // By id, in declaration order (global options included).
  std::vector<std::pair<std::string_view, CLI::Option*>> options;
  std::string_view long_about;  // shown by --help and `help` when not empty

  // Linear search for the first option with the id; null when this command does not declare it, as
  // with a global id on a help command.
  CLI::Option* find(std::string_view id) const {
    for (const auto& [option_id, option] : options) {
      if (option_id == id) return option;
    }
    return nullptr;
  }
};

// Typed access to the parsed values of one command, for the conversion into
// records. Values of global options come merged across the chosen path.
class Values {
 public:
  // Keeps references only, so the Level and the merged map must outlive it; finish builds it
  // inside the call to convert.
  Values(const Level& level, const std::map<std::string_view, std::optional<std::string>>& merged)
      : level_(level), merged_(merged) {}

  std::optional<std::string> maybe_text(std::string_view id) const {
    // The merged value counts only for a global id that this command also declares; it is the
    // deepest value given along the path, possibly by a parent. "velto --hostname a system state"
    // gives "a" for maybe_hostname although state itself received none.
    if (const auto it = merged_.find(id); it != merged_.end() && level_.find(id) != nullptr) return it->second;
    const CLI::Option* option = find(id);
    // For other ids the last recorded value counts; refuse_repeats has already refused a second
    // one of every kind but List and Count.
    if (option->count() == 0) return std::nullopt;
    return unescape(option->results().back());
  }
  // check_leaf normally reports a missing required argument first; this throw is reached when a
  // conversion asks for text the tree does not make required.
  std::string text(std::string_view id) const { return require(id, maybe_text(id)); }

  // Parses the text once more into a Uuid; an absent value stays nullopt.
  std::optional<velto_types::Uuid> maybe_uuid(std::string_view id) const {
    const auto value = maybe_text(id);
    if (!value) return std::nullopt;
    const auto uuid = velto_types::Uuid::parse(*value);
    if (!uuid) throw UsageError{"invalid UUID for '" + std::string(id) + "': " + uuid.error()};
    return *uuid;
  }
  velto_types::Uuid uuid(std::string_view id) const { return require(id, maybe_uuid(id)); }

  // An id the command does not declare throws through find instead of reading as false.
  bool flag(std::string_view id) const { return find(id)->count() > 0; }
  // Always holds a value: false when the flag was not given, never nullopt.
  std::optional<bool> maybe_flag(std::string_view id) const { return flag(id); }

  // Every value split at each space, in command-line order.
  std::vector<std::string> list(std::string_view id) const {
    // "a b" gives {"a", "b"}, "a  b" gives {"a", "", "b"}, and an empty value gives one empty
    // item; an argument never given gives an empty list.
    std::vector<std::string> items;
    for (const std::string& raw : find(id)->results()) {
      const std::string value = unescape(raw);
      std::size_t start = 0;
      while (true) {
        const std::size_t space = value.find(' ', start);
        // When no space is left, npos - start exceeds the rest of the value and substr stops at
        // its end.
        items.push_back(value.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
      }
    }
    return items;
  }

  // Parses the text once more; the parse has already refused anything outside 0..3, so the throw
  // carries only parse_gpio_index's message without the "invalid value" prefix.
  velto_types::Usize index(std::string_view id) const {
    const auto index = cc::parse_gpio_index(text(id));
    if (!index) throw UsageError{index.error()};
    return velto_types::Usize{*index};
  }

  // Any text other than "out" maps to In, and on_or_off below maps anything but "off" to On;
  // validate has already limited both values to their two words.
  cc::InOrOut in_or_out(std::string_view id) const { return text(id) == "out" ? cc::InOrOut::Out : cc::InOrOut::In; }
  cc::OnOrOff on_or_off(std::string_view id) const { return text(id) == "off" ? cc::OnOrOff::Off : cc::OnOrOff::On; }

  // An absent value stays nullopt; a given one is parsed once more with parse_u64.
  std::optional<std::uint64_t> maybe_u64(std::string_view id) const {
    const auto value = maybe_text(id);
    if (!value) return std::nullopt;
    const auto number = cc::parse_u64(*value);
    if (!number) throw UsageError{number.error()};
    return *number;
  }

 private:
  // Refuses an id the command does not declare, so a conversion that names a wrong id ends with a
  // usage error instead of dereferencing null.
  const CLI::Option* find(std::string_view id) const {
    const CLI::Option* option = level_.find(id);
    if (option == nullptr) throw UsageError{"no argument with the id '" + std::string(id) + "'"};
    return option;
  }
  template <class T>
  static T require(std::string_view id, std::optional<T> value) {
    if (!value) throw UsageError{"missing required argument '" + std::string(id) + "'"};
    return std::move(*value);
  }

  const Level& level_;
  const std::map<std::string_view, std::optional<std::string>>& merged_;
};

// ---------------------------------------------------------------------------
// Building records

template <class U, typename U::Kind K>
U unit() {
  return U(std::in_place_index<static_cast<std::size_t>(K)>);
}

// Each overload wraps one family's subcommand record in that family's command, which converts to
// CLICommands.
cc::CLICommands command(cc::DutSubcommands s) { return cc::DutCommand{s}; }
cc::CLICommands command(cc::BinarySubcommands s) { return cc::BinaryCommand{std::move(s)}; }
cc::CLICommands command(cc::BinaryProgramSubcommands s) { return cc::BinaryProgramCommand{std::move(s)}; }
cc::CLICommands command(cc::FixtureSubcommands s) { return cc::FixtureCommand{std::move(s)}; }
cc::CLICommands command(cc::ScriptSubcommands s) { return cc::ScriptCommand{std::move(s)}; }
cc::CLICommands command(cc::ScriptRunSubcommands s) { return cc::ScriptRunCommand{std::move(s)}; }
cc::CLICommands command(cc::SystemSubcommands s) { return cc::SystemCommand{std::move(s)}; }
cc::CLICommands command(cc::SuiteSubcommands s) { return cc::SuiteCommand{std::move(s)}; }
cc::CLICommands command(cc::SuiteRunSubcommands s) { return cc::SuiteRunCommand{std::move(s)}; }

// Braced initialisation fills the fields in order, so this list follows the field order of
// cc::ObjectGet: option UUID, positional UUID, tag, all, long, file.
cc::ObjectGet object_get(const Values& v) {
  return {v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
          v.maybe_text("tag"),  v.maybe_flag("all"),
          v.maybe_flag("long"), v.maybe_text("file")};
}
// The same order as object_get without long and file, for cc::ObjectRemove.
cc::ObjectRemove object_remove(const Values& v) {
  return {v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_text("tag"), v.maybe_flag("all")};
}
// The UUID is required; --add and --remove give empty lists when they are not used.
cc::Tag tag(const Values& v) { return {v.uuid("uuid"), v.list("add"), v.list("remove")}; }

// ---------------------------------------------------------------------------
// The tree

// A selector group of a get or remove command: option UUID, positional UUID,
// a parent-object or tag selector, and --all.
GroupSpec selectors(std::string_view name, std::string_view third) {
  return {name, true, {"uuid", "uuid_positional", third, "all"}};
}

// Built once and kept for the run; Level::leaf points at it. Its group is optional, so at most one
// of --reset, --hostname, --login and --root-ca-path may be given and none is needed. It declares
// options under the global ids itself, named --root-ca-path rather than --root-ca, so add_leaf
// adds no global options to it.
const LeafSpec& config_spec() {
  static const LeafSpec spec{
      "config",
      "Configure the application",
      {flag("reset", 'r', "reset", "Resets the configuration to default settings"),
       option("maybe_hostname", 0, "hostname", "MAYBE_HOSTNAME", Kind::Text, "Specifies the hostname"),
       flag("login", 0, "login", "Obtain new token"),
       option("maybe_root_ca_path", 0, "root-ca-path", "MAYBE_ROOT_CA_PATH", Kind::Path,
              "Specifies the path to the root CA certificate")},
      {{"config", false, {"reset", "maybe_hostname", "login", "maybe_root_ca_path"}}},
      {},
      [](const Values& v) -> cc::CLICommands {
        // These maybe_text calls read merged values: "velto --hostname a config" yields the
        // hostname "a" as if config had received it.
        return cc::ConfigCommand{v.flag("reset"), v.maybe_text("maybe_hostname"), v.flag("login"),
                                 v.maybe_text("maybe_root_ca_path")};
      }};
  return spec;
}

// Builds every family with its leaves; each spec below is copied into every leaf that lists it.
std::vector<FamilySpec> make_families() {
  using Sys = cc::SystemSubcommands;
  using Fix = cc::FixtureSubcommands;
  // Required on every GPIO command, so a missing one is reported by check_leaf as "--index
  // <INDEX>".
  const ArgSpec index =
      option("index", 'i', "index", "INDEX", Kind::GpioIndex, "Index in the range [0-3]").as_required();
  // uuid_option is named -u/--uuid while uuid_required is a required positional under the same id
  // "uuid", so conversions read either kind with uuid("uuid") or maybe_uuid("uuid").
  const auto uuid_option = [](std::string_view help) { return option("uuid", 'u', "uuid", "UUID", Kind::Uuid, help); };
  const auto uuid_positional = [](std::string_view help) {
    return positional("uuid_positional", "UUID_POSITIONAL", Kind::Uuid, help);
  };
  const auto uuid_required = [](std::string_view help) {
    return positional("uuid", "UUID", Kind::Uuid, help).as_required();
  };
  // Both flags share the id "all" and differ only in help text.
  const ArgSpec all_get = flag("all", 'a', "all", "Get all");
  const ArgSpec all_remove = flag("all", 'a', "all", "Remove all");
  const ArgSpec long_flag = flag("long", 'l', "long", "Print long information");
  // List kind: one use can take several values and the option can be repeated; Values::list joins
  // all of them, split at spaces.
  const ArgSpec add_tags = option("add", 'a', "add", "ADD", Kind::List, "Add tag(s)");
  const ArgSpec remove_tags = option("remove", 'r', "remove", "REMOVE", Kind::List, "Remove tag(s)");
  const ArgSpec download = option("file", 'f', "file", "FILE", Kind::Text, "File path for download");
  const auto timeout = [](std::string_view help) {
    return option("timeout", 't', "timeout", "TIMEOUT", Kind::U64, help);
  };
  // Shared by binary program and script run; suite run carries its own longer wording.
  constexpr std::string_view timeout_help =
      "Timeout; 0 to wait up to a minute for the started event; or t > 0 to wait up to t seconds for completed event";

  std::vector<FamilySpec> families;

  families.push_back(
      {"dut", "Device under test (DUT) functions", {{"restart", "Restart the DUT", {}, {}, {}, [](const Values&) {
                                                       return command(cc::DutSubcommands::Restart);
                                                     }}}});

  // In get, --file depends on the --uuid option only, so "binary get <UUID> --file f" with the
  // positional is reported as missing "--uuid <UUID>". The add leaf's empty description leaves its
  // page without a description paragraph and its Commands row without a right column.
  families.push_back(
      {"binary",
       "Binary image functions",
       {{"add",
         "",
         {option("label", 'l', "label", "LABEL", Kind::Text, "Binary image label").as_required(),
          option("version", 'v', "version", "VERSION", Kind::Text, "Binary image version"),
          option("file", 'f', "file", "FILE", Kind::Text, "Binary image file").as_required()},
         {},
         {},
         [](const Values& v) {
           // Label and file are required in the tree, so text() finds them; version may be absent.
           return command(
               cc::BinarySubcommands(cc::binary::Add{v.text("label"), v.maybe_text("version"), v.text("file")}));
         }},
        {"tag",
         "Add or remove a tag",
         {uuid_required("Binary image UUID"), add_tags, remove_tags},
         {},
         {},
         [](const Values& v) { return command(cc::BinarySubcommands(tag(v))); }},
        {"get",
         "Get binary image(s)",
         {uuid_option("Binary image UUID"), uuid_positional("Binary image UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Get all matching tag"), all_get, long_flag, download},
         {selectors("get", "tag")},
         {{"file", "uuid"}},
         [](const Values& v) { return command(cc::BinarySubcommands(object_get(v))); }},
        {"set",
         "Replace binary image or set the binary image metadata",
         {uuid_required("Binary image UUID"),
          option("label", 'l', "label", "LABEL", Kind::Text, "New binary image label"),
          option("version", 'v', "version", "VERSION", Kind::Text, "New binary image version"),
          option("file", 'f', "file", "FILE", Kind::Text, "Binary image file")},
         {},
         {},
         [](const Values& v) {
           // The UUID is a required positional here and every other field is optional, so "binary
           // set <UUID>" alone converts with nothing else set.
           return command(cc::BinarySubcommands(
               cc::binary::Set{v.uuid("uuid"), v.maybe_text("label"), v.maybe_text("version"), v.maybe_text("file")}));
         }},
        {"remove",
         "Remove one or many binary images",
         {uuid_option("Binary image UUID"), uuid_positional("Binary image UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Remove by tag"), all_remove},
         {selectors("remove", "tag")},
         {},
         [](const Values& v) { return command(cc::BinarySubcommands(object_remove(v))); }},
        {"program",
         "Program a binary image",
         {uuid_option("Binary image UUID"), uuid_positional("Binary image UUID"),
          option("file", 'f', "file", "FILE", Kind::Text, "Program binary image from file"), timeout(timeout_help)},
         {{"program", true, {"uuid", "uuid_positional", "file"}}},
         {},
         [](const Values& v) {
           // The group requires exactly one source among --uuid, the positional and --file; the
           // timeout stays nullopt when not given.
           return command(cc::BinarySubcommands(cc::binary::Program{
               v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_text("file"), v.maybe_u64("timeout")}));
         }}}});

  // The third selector here is --binary-uuid, a UUID rather than a tag, so conversions read it
  // with maybe_uuid.
  families.push_back(
      {"binary-program",
       "Binary image program functions",
       {{"get",
         "Get binary image run(s)",
         {uuid_option("Binary program UUID"), uuid_positional("Binary program UUID"),
          option("binary_uuid", 'b', "binary-uuid", "BINARY_UUID", Kind::Uuid, "Get all matching binary program UUID"),
          all_get, long_flag},
         {selectors("get", "binary_uuid")},
         {},
         [](const Values& v) {
           return command(cc::BinaryProgramSubcommands(
               cc::binary_program::Get{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                       v.maybe_uuid("binary_uuid"), v.maybe_flag("all"), v.maybe_flag("long")}));
         }},
        {"stdout",
         "Get binary program output",
         {uuid_required("Binary program UUID")},
         {},
         {},
         [](const Values& v) { return command(cc::BinaryProgramSubcommands(cc::Stdout{v.uuid("uuid")})); }},
        {"remove",
         "Remove one or many binary programs",
         {uuid_option("Binary program UUID"), uuid_positional("Binary program UUID"),
          option("binary_uuid", 'b', "binary-uuid", "BINARY_UUID", Kind::Uuid,
                 "Remove all runs for matching binary by UUID"),
          all_remove},
         {selectors("remove", "binary_uuid")},
         {},
         [](const Values& v) {
           return command(cc::BinaryProgramSubcommands(
               cc::binary_program::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                          v.maybe_uuid("binary_uuid"), v.maybe_flag("all")}));
         }}}});

  // The required index spec is shared by all four GPIO leaves.
  families.push_back(
      {"fixture",
       "Test fixture functions",
       {{"set-gpio-direction",
         "Set the fixture GPIO direction",
         {index, option("direction", 'd', "direction", "DIRECTION", Kind::InOut,
                        "Direction which can be 'in' or 'out' (case-insensitive)")
                     .as_required()},
         {},
         {},
         [](const Values& v) {
           // index parses the text once more into 0..3; direction has already been limited to "in"
           // or "out".
           return command(Fix(cc::fixture::SetGpioDirection{v.index("index"), v.in_or_out("direction")}));
         }},
        {"get-gpio-direction",
         "Get the fixture GPIO direction",
         {index},
         {},
         {},
         [](const Values& v) { return command(Fix(cc::fixture::GetGpioDirection{v.index("index")})); }},
        {"set-gpio",
         "Set the fixture GPIO",
         {index, option("on_or_off", 'o', "on-or-off", "ON_OR_OFF", Kind::OnOff, "On or off (case-insensitive)")
                     .as_required()},
         {},
         {},
         [](const Values& v) {
           return command(Fix(cc::fixture::SetGpio{v.index("index"), v.on_or_off("on_or_off")}));
         }},
        {"get-gpio",
         "Get the fixture GPIO",
         {index},
         {},
         {},
         [](const Values& v) { return command(Fix(cc::fixture::GetGpio{v.index("index")})); }},
        {"restart", "Restart the fixture", {}, {}, {}, [](const Values&) {
           // Restart carries no data, so its alternative is built directly with unit.
           return command(unit<Fix, Fix::Kind::Restart>());
         }}}});

  // script add needs --label and exactly one of --string and --file.
  families.push_back(
      {"script",
       "Test script functions",
       {{"add",
         "Add a test script to the bank",
         {option("label", 'l', "label", "LABEL", Kind::Text, "Test script label").as_required(),
          option("version", 'v', "version", "VERSION", Kind::Text, "Test script version"),
          option("string", 's', "string", "STRING", Kind::Text, "Test script string"),
          option("file", 'f', "file", "FILE", Kind::Text, "Test script file")},
         {{"add", true, {"string", "file"}}},
         {},
         [](const Values& v) {
           return command(cc::ScriptSubcommands(cc::script::Add{v.text("label"), v.maybe_text("version"),
                                                                v.maybe_text("string"), v.maybe_text("file")}));
         }},
        {"tag",
         "Add or remove a tag",
         {uuid_required("Test script UUID"), add_tags, remove_tags},
         {},
         {},
         [](const Values& v) { return command(cc::ScriptSubcommands(tag(v))); }},
        {"get",
         "Get test scripts",
         {uuid_option("Test script UUID"), uuid_positional("Test script UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Get by tag"), all_get, long_flag, download},
         {selectors("get", "tag")},
         {{"file", "uuid"}},
         [](const Values& v) { return command(cc::ScriptSubcommands(object_get(v))); }},
        {"set",
         "Replace test script or set the test script metadata",
         {uuid_option("Test script UUID").as_required(),
          option("label", 'l', "label", "LABEL", Kind::Text, "New test script label"),
          option("version", 'v', "version", "VERSION", Kind::Text, "New test script version"),
          option("string", 's', "string", "STRING", Kind::Text, "Test script string"),
          option("file", 'f', "file", "FILE", Kind::Text, "Test script file")},
         {{"set", false, {"string", "file"}}},
         {},
         [](const Values& v) {
           // In script set the UUID is a required named option, unlike binary set's positional,
           // and its optional group allows at most one of --string and --file.
           return command(
               cc::ScriptSubcommands(cc::script::Set{v.uuid("uuid"), v.maybe_text("label"), v.maybe_text("version"),
                                                     v.maybe_text("string"), v.maybe_text("file")}));
         }},
        {"remove",
         "Remove one or many test scripts",
         {uuid_option("Test script UUID"), uuid_positional("Test script UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Remove by tag"), all_remove},
         {selectors("remove", "tag")},
         {},
         [](const Values& v) { return command(cc::ScriptSubcommands(object_remove(v))); }},
        {"check",
         "Check a test script",
         {option("string", 's', "string", "STRING", Kind::Text, "Check test script from string"),
          option("file", 'f', "file", "FILE", Kind::Text, "Check test script from file")},
         {{"check", true, {"string", "file"}}},
         {},
         [](const Values& v) {
           // The required group makes exactly one of --string and --file present, so one of these
           // two fields is always set.
           return command(cc::ScriptSubcommands(cc::script::Check{v.maybe_text("string"), v.maybe_text("file")}));
         }},
        {"run",
         "Run a test script",
         {uuid_option("Test script UUID"), uuid_positional("Test script UUID"),
          option("string", 's', "string", "STRING", Kind::Text, "Run test script from string"),
          option("file", 'f', "file", "FILE", Kind::Text, "Run test script from file"), timeout(timeout_help)},
         {{"run", true, {"uuid", "uuid_positional", "string", "file"}}},
         {},
         [](const Values& v) {
           // Exactly one of the four sources is given, the positional UUID counting as one of
           // them.
           return command(cc::ScriptSubcommands(cc::script::Run{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                                v.maybe_text("string"), v.maybe_text("file"),
                                                                v.maybe_u64("timeout")}));
         }}}});

  families.push_back(
      {"script-run",
       "Test script run functions",
       {{"get",
         "Get test script run(s)",
         {uuid_option("Test script run UUID"), uuid_positional("Test script run UUID"),
          option("script_uuid", 's', "script-uuid", "SCRIPT_UUID", Kind::Uuid, "Get all matching script UUID"), all_get,
          long_flag},
         {selectors("get", "script_uuid")},
         {},
         [](const Values& v) {
           return command(cc::ScriptRunSubcommands(
               cc::script_run::Get{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_uuid("script_uuid"),
                                   v.maybe_flag("all"), v.maybe_flag("long")}));
         }},
        {"stdout",
         "Get test script output",
         {uuid_required("Test script run UUID")},
         {},
         {},
         [](const Values& v) { return command(cc::ScriptRunSubcommands(cc::Stdout{v.uuid("uuid")})); }},
        {"results",
         "Get test script results",
         {uuid_required("Test script run UUID"), download},
         {},
         {},
         [](const Values& v) {
           // results takes a required positional UUID and an optional --file download path.
           return command(cc::ScriptRunSubcommands(cc::script_run::Results{v.uuid("uuid"), v.maybe_text("file")}));
         }},
        {"remove",
         "Remove one or many test script runs",
         {uuid_option("Test script run UUID"), uuid_positional("Test script run UUID"),
          option("script_uuid", 's', "script-uuid", "SCRIPT_UUID", Kind::Uuid,
                 "Remove all runs for matching script by UUID"),
          all_remove},
         {selectors("remove", "script_uuid")},
         {},
         [](const Values& v) {
           return command(
               cc::ScriptRunSubcommands(cc::script_run::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                               v.maybe_uuid("script_uuid"), v.maybe_flag("all")}));
         }}}});

  // Every system leaf but request-status takes no arguments, ignores its Values and builds its
  // record with unit.
  families.push_back({"system",
                      "Velto system functions",
                      {{"info",
                        "Get version and build information",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Info>()); }},
                       {"requests",
                        "Get the list of processed requests",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Requests>()); }},
                       {"request-status",
                        "Get the status of a processed requests",
                        {uuid_required("Request UUID")},
                        {},
                        {},
                        [](const Values& v) { return command(Sys(cc::system::RequestStatus{v.uuid("uuid")})); }},
                       {"watch",
                        "Watch the system events and stream as JSON",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Watch>()); }},
                       {"state",
                        "Get the system state",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::State>()); }},
                       {"pause",
                        "Pause the current operation",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Pause>()); }},
                       {"resume",
                        "Resume the paused current operation",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Resume>()); }},
                       {"stop",
                        "Stop the current operation",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Stop>()); }},
                       {"abort",
                        "Abort the current operation",
                        {},
                        {},
                        {},
                        [](const Values&) { return command(unit<Sys, Sys::Kind::Abort>()); }},
                       {"send-logs", "Send logs back to the mother ship", {}, {}, {}, [](const Values&) {
                          return command(unit<Sys, Sys::Kind::SendLogs>());
                        }}}});

  families.push_back(
      {"suite",
       "Test suite functions",
       {{"add",
         "Add a test suite either from bundle or a spec file",
         {option("bundle", 'b', "bundle", "BUNDLE", Kind::Text, "Add test suite from bundle"),
          option("spec", 's', "spec", "SPEC", Kind::Text, "Add test suite from spec")},
         {{"add", true, {"bundle", "spec"}}},
         {},
         [](const Values& v) {
           // The required group makes exactly one of --bundle and --spec present.
           return command(cc::SuiteSubcommands(cc::suite::Add{v.maybe_text("bundle"), v.maybe_text("spec")}));
         }},
        {"tag",
         "Add or remove a tag",
         {uuid_required("Test suite UUID"), add_tags, remove_tags},
         {},
         {},
         [](const Values& v) { return command(cc::SuiteSubcommands(tag(v))); }},
        {"get",
         "Get test suite(s)",
         {uuid_option("Test suite UUID"), uuid_positional("Test suite UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Get all matching tag"), all_get,
          flag("long", 'l', "long", "Print long information or test cases if UUID provided")},
         {selectors("get", "tag")},
         {},
         [](const Values& v) {
           return command(
               cc::SuiteSubcommands(cc::suite::Get{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                   v.maybe_text("tag"), v.maybe_flag("all"), v.maybe_flag("long")}));
         }},
        {"build",
         "Build a test suite bundle",
         {option("label", 'l', "label", "LABEL", Kind::Text, "Test suite label").as_required(),
          option("output", 'o', "output", "OUTPUT", Kind::Text, "Set the output filename of the bundle").as_required(),
          option("spec", 's', "spec", "SPEC", Kind::Text, "The test suite specification"),
          option("binaries", 'b', "binaries", "BINARIES", Kind::List, "The binary file(s) to add"),
          option("scripts", 0, "scripts", "SCRIPTS", Kind::List, "The test script(s) to add")},
         {},
         {},
         [](const Values& v) {
           // --label and --output are required; --binaries and --scripts give empty lists when not
           // used.
           return command(cc::SuiteSubcommands(cc::suite::Build{v.text("label"), v.text("output"), v.maybe_text("spec"),
                                                                v.list("binaries"), v.list("scripts")}));
         }},
        {"remove",
         "Remove one or many test suites",
         {uuid_option("Test suite UUID"), uuid_positional("Test suite UUID"),
          option("tag", 't', "tag", "TAG", Kind::Text, "Remove by tag"), all_remove,
          flag("keep_linked", 'k', "keep-linked",
               "Keep the binary images and test scripts linked to the removed test suites")},
         {selectors("remove", "tag")},
         {},
         [](const Values& v) {
           // --keep-linked stands outside the selector group, so it combines with any selector.
           return command(cc::SuiteSubcommands(cc::suite::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                                 v.maybe_text("tag"), v.maybe_flag("all"),
                                                                 v.maybe_flag("keep_linked")}));
         }},
        {"run",
         "Run a test suite",
         {uuid_required("Test suite UUID"),
          timeout("Timeout; 0 to wait up to a minute for the started event; or t > 0 to wait up to t seconds for "
                  "completed event or leave unset to wait up to a minute for the completed event")},
         {},
         {},
         [](const Values& v) {
           // The UUID is a required positional; the timeout stays nullopt when not given.
           return command(cc::SuiteSubcommands(cc::suite::Run{v.uuid("uuid"), v.maybe_u64("timeout")}));
         }}}});

  families.push_back(
      {"suite-run",
       "Test suite run functions",
       {{"get",
         "Get test suite run(s)",
         {uuid_option("Test suite run UUID"), uuid_positional("Test suite run UUID"),
          option("suite_uuid", 's', "suite-uuid", "SUITE_UUID", Kind::Uuid, "Get all matching suite UUID"), all_get,
          long_flag},
         {selectors("get", "suite_uuid")},
         {},
         [](const Values& v) {
           return command(cc::SuiteRunSubcommands(
               cc::suite_run::Get{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_uuid("suite_uuid"),
                                  v.maybe_flag("all"), v.maybe_flag("long")}));
         }},
        {"remove",
         "Remove one or many test suite runs",
         {uuid_option("Test suite run UUID"), uuid_positional("Test suite run UUID"),
          option("suite_uuid", 's', "suite-uuid", "SUITE_UUID", Kind::Uuid,
                 "Remove all runs for matching suite by UUID"),
          all_remove},
         {selectors("remove", "suite_uuid")},
         {},
         [](const Values& v) {
           // The third selector is --suite-uuid, read with maybe_uuid like the other run families'
           // parent UUIDs.
           return command(
               cc::SuiteRunSubcommands(cc::suite_run::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                             v.maybe_uuid("suite_uuid"), v.maybe_flag("all")}));
         }}}});

  return families;
}

// The families in the order of the first level (config comes first).
const std::vector<FamilySpec>& families() {
  // Built on the first call and kept; Level::leaf points into this vector, so it must not change
  // afterwards.
  static const std::vector<FamilySpec> all = make_families();
  return all;
}

// ---------------------------------------------------------------------------
// The command description, built anew for each parse.

class CommandLine {
 public:
  // Only a family named among the arguments gets its subcommands and options:
  // the parser can enter no other, and the whole tree of every family costs
  // milliseconds at each start. The others stay as names for the help and
  // the usage errors of the first level.
  explicit CommandLine(const std::vector<std::string>& argv) {
    // Called without arguments, set_help_flag removes CLI11's own help flag; add_help_flag
    // installs the replacement on each command.
    top_.set_help_flag();  // replaced by our own on every command
    // At most one subcommand per level; CLI11 allows none so that finish and incomplete decide
    // what a missing one means.
    top_.require_subcommand(0, 1);
    // Creating the top level's entry here keeps levels_.at(&top_) in finish and help_text from
    // throwing.
    Level& top = levels_[&top_];
    top.long_about = long_about;
    add_arg(&top_, top, verbose_arg);
    add_arg(&top_, top, root_ca_arg);
    add_arg(&top_, top, hostname_arg);
    add_help_flag(&top_, top);
    const std::string version_help(version_arg.help);
    // Registered directly, not through add_arg, so it is absent from the top level's options list
    // and exempt from refuse_repeats; its specs_ entry is still needed because help_text looks up
    // every option of the command.
    CLI::Option* version = top_.add_flag("-V,--version", version_help);
    // trigger_on_parse runs the callback as soon as the flag is read, so VersionRequested ends the
    // parse at that argument, before any leaf checks.
    version->disable_flag_override()->trigger_on_parse()->each([](const std::string&) { throw VersionRequested{}; });
    specs_[version] = version_arg;

    // config is registered first, so it comes first among the top level's subcommands.
    add_leaf(&top_, config_spec(), false);
    for (const FamilySpec& family : families()) {
      // Every family is registered by name, so the first level's help lists it even when its
      // leaves are not built.
      CLI::App* app = top_.add_subcommand(std::string(family.name), std::string(family.about));
      app->require_subcommand(0, 1);
      Level& level = levels_[app];
      level.family = true;
      // Compares whole arguments: "velto system state" builds only system, and "velto help system
      // state" names system too, so its leaves exist for the help command to walk.
      if (std::find(argv.begin(), argv.end(), family.name) == argv.end()) continue;
      add_arg(app, level, root_ca_arg);
      add_arg(app, level, hostname_arg);
      add_help_flag(app, level);
      for (const LeafSpec& leaf : family.leaves) add_leaf(app, leaf, true);
      // Added after the leaves, so `help` comes last in the family's Commands section.
      add_help_command(app);
    }
    // Added after config and the families, so `help` comes last at the first level too.
    add_help_command(&top_);
  }

  ParseOutcome parse(const std::vector<std::string>& argv) {
    // With no argument beyond the program name, the top level's short help goes to stderr with the
    // usage-failure code, as for any incomplete command.
    if (argv.size() <= 1) return incomplete(&top_);
    std::vector<std::string> args = prepare(argv);
    // CLI11's vector overload of parse consumes its arguments from the back, so the order is
    // reversed first.
    std::reverse(args.begin(), args.end());
    try {
      top_.parse(args);
      return finish();
    } catch (const HelpRequested& request) {
      // Help goes to stdout with the success code, in the form the flag or command asked for.
      return ParseExit{exit_status(shared::ExitCode::Success), ParseExit::Stream::Stdout,
                       help_text(request.app, request.long_form)};
    } catch (const VersionRequested&) {
      return ParseExit{exit_status(shared::ExitCode::Success), ParseExit::Stream::Stdout,
                       "velto " + std::string(velto::shared::VERSION) + "\n"};
    } catch (const UsageError& error) {
      return usage_error(error.message);
    } catch (const CLI::Error& error) {
      // CLI11's messages may quote arguments as escape left them, so every marker is removed from
      // the text.
      std::string message = error.what();
      std::erase(message, escape_mark);
      return usage_error(message);
    }
  }

 private:
  // Gives the value of "--name=value" the escape marker like any other
  // argument. The pair stays one argument, so that a flag refuses the value
  // instead of handing it on as a positional; only "--name=" is split, since
  // CLI11 would take the next argument as the value of an empty one.
  static std::vector<std::string> prepare(const std::vector<std::string>& argv) {
    std::vector<std::string> args;
    bool positional_only = false;
    // Starts at 1 to leave out the program name.
    for (std::size_t i = 1; i < argv.size(); ++i) {
      const std::string& arg = argv[i];
      if (!positional_only) {
        // After "--" every later argument is escaped as a plain value; "--" itself goes on raw so
        // CLI11 still sees it.
        if (arg == "--") {
          positional_only = true;
          args.push_back(arg);
          continue;
        }
        const std::size_t equals = arg.find('=');
        // equals > 2 needs a name before '=', so "--=x" falls to the general case. "--tag=[x]"
        // becomes "--tag=" followed by the marker and "[x]".
        if (arg.starts_with("--") && equals != std::string::npos && equals > 2) {
          // "--tag=" becomes the two arguments "--tag" and "", so the option receives an empty
          // value.
          if (equals + 1 == arg.size()) {
            args.push_back(arg.substr(0, equals));
            args.emplace_back();
          } else {
            args.push_back(arg.substr(0, equals + 1) + escape(std::string_view(arg).substr(equals + 1)));
          }
          continue;
        }
        // A short option joined to a bracketed value, "-t[x]", is split into "-t" and the escaped
        // "[x]"; escape would add no marker to an argument that starts with '-'.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '[') {
          args.push_back(arg.substr(0, 2));
          args.push_back(escape(std::string_view(arg).substr(2)));
          continue;
        }
      }
      // Everything else goes through escape, which changes only arguments starting with '[' or
      // with the marker.
      args.push_back(escape(arg));
    }
    return args;
  }

  // Registration order is the order of rows in the help: the leaf's own arguments, then the global
  // options, then -h/--help. config passes false because it declares options under the global ids
  // itself.
  void add_leaf(CLI::App* parent, const LeafSpec& spec, bool with_globals) {
    CLI::App* app = parent->add_subcommand(std::string(spec.name), std::string(spec.about));
    Level& level = levels_[app];
    level.leaf = &spec;
    for (const ArgSpec& arg : spec.args) add_arg(app, level, arg);
    if (with_globals) {
      add_arg(app, level, root_ca_arg);
      add_arg(app, level, hostname_arg);
    }
    add_help_flag(app, level);
  }

  void add_arg(CLI::App* app, Level& level, const ArgSpec& arg) {
    std::string names;
    if (arg.positional()) {
      // A positional is registered under its value name, such as "UUID_POSITIONAL"; named
      // arguments become "-u,--uuid", or "--root-ca" when there is no short name.
      names = std::string(arg.value_name);
    } else {
      if (arg.short_name != 0) names = std::string("-") + arg.short_name;
      if (!arg.long_name.empty()) names += (names.empty() ? "--" : ",--") + std::string(arg.long_name);
    }
    CLI::Option* option = nullptr;
    if (arg.takes_value()) {
      // The empty callback stores nothing; values are read later from the option's results.
      option = app->add_option(names, CLI::callback_t{}, std::string(arg.help));
      option->type_name(std::string(arg.value_name));
      if (arg.kind == Kind::List) {
        // A List option takes one or more values per use and keeps taking the arguments that
        // follow as values until CLI11 meets the next option or subcommand.
        option->expected(1, -1)->allow_extra_args();
      } else {
        option->expected(1);
      }
      // The check calls validate on each raw value and returns an empty string, which CLI11 reads
      // as a pass. The spec is captured by copy; its string_views point into the static tree or
      // the constants above.
      option->check([arg](const std::string& raw) {
        validate(arg, raw);
        return std::string();
      });
    } else {
      const std::string help(arg.help);
      option = app->add_flag(names, help);
      // disable_flag_override makes CLI11 refuse a value attached to a flag, as in "--all=x",
      // which prepare keeps as one argument.
      option->disable_flag_override();
    }
    // Repeats are collected and refused, where refused, after the parse.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Every option registered here gets its spec; specs_.at in refuse_repeats, check_leaf and
    // help_text relies on it.
    specs_[option] = arg;
    // Listed under the spec's id, which Values and check_leaf look up.
    level.options.emplace_back(arg.id, option);
  }

  void add_help_flag(CLI::App* app, Level&) {
    const std::string help_text(help_arg.help);
    // The "{short}" and "{long}" defaults make CLI11 hand the callback "short" for -h and "long"
    // for --help, which selects the form.
    CLI::Option* help = app->add_flag("-h{short},--help{long}", help_text);
    // Triggered during the parse, so help is shown even when required arguments are missing, since
    // those are checked only after the parse.
    help->disable_flag_override()->trigger_on_parse()->each([app](const std::string& form) {
      throw HelpRequested{app, form == "long"};
    });
    // The help flag is not added to the level's options, so repeats of it are not refused.
    specs_[help] = help_arg;
  }

  // Each help subcommand gets a Level with no leaf, no family mark and only the names option,
  // which help_command reads.
  void add_help_command(CLI::App* parent) {
    CLI::App* app = parent->add_subcommand("help", "Print this message or the help of the given subcommand(s)");
    Level& level = levels_[app];
    level.help_command = true;
    CLI::Option* names = app->add_option(std::string(help_command_arg.value_name), CLI::callback_t{},
                                         std::string(help_command_arg.help));
    // Zero names are allowed; they give the help of the parent itself.
    names->expected(0, -1)->allow_extra_args();
    specs_[names] = help_command_arg;
    level.options.emplace_back(help_command_arg.id, names);
  }

  ParseOutcome finish() {
    // Follows the chosen subcommand of each level; require_subcommand(0, 1) leaves at most one to
    // follow.
    std::vector<CLI::App*> path{&top_};
    while (true) {
      const auto chosen = path.back()->get_subcommands();
      if (chosen.empty()) break;
      path.push_back(chosen.front());
    }
    // Reached when only top-level options were given, as in "velto -v".
    if (path.size() == 1) throw UsageError{"'velto' requires a subcommand but one was not provided"};
    const Level& deepest = levels_.at(path.back());
    // The help command is handled before any repeat or leaf check, so its names need nothing else
    // to be valid.
    if (deepest.help_command) return help_command(path.back());
    // "velto system" without a leaf prints the family's short help as a usage failure.
    if (deepest.family) return incomplete(path.back());

    // Repeats are refused level by level, so "--hostname a" at the top and "--hostname b" under a
    // leaf are both accepted, while two at one level are not.
    for (CLI::App* app : path) refuse_repeats(levels_.at(app));
    // Groups, required arguments and dependencies are checked for the leaf only.
    check_leaf(deepest);

    std::map<std::string_view, std::optional<std::string>> merged;
    // Every global id gets an entry, nullopt when given nowhere. Walking the path from the top, a
    // deeper level overwrites a shallower one: "velto --hostname a system state --hostname b"
    // yields "b".
    for (const std::string_view id : global_ids) {
      std::optional<std::string>& value = merged[id];
      for (CLI::App* app : path) {
        const CLI::Option* option = levels_.at(app).find(id);
        if (option != nullptr && option->count() > 0) value = unescape(option->results().back());
      }
    }

    Cli cli;
    // Each use of -v or --verbose counts one; the count is clamped to 255 to fit the 8-bit field.
    const std::size_t verbose = levels_.at(&top_).find("verbose")->count();
    cli.verbose = static_cast<std::uint8_t>(std::min<std::size_t>(verbose, 255));
    cli.maybe_root_ca_path = merged["maybe_root_ca_path"];
    cli.maybe_hostname = merged["maybe_hostname"];
    // The Values object lives until convert returns, as its references require.
    cli.command = deepest.leaf->convert(Values(deepest, merged));
    return cli;
  }

  void refuse_repeats(const Level& level) const {
    for (const auto& [id, option] : level.options) {
      const ArgSpec& spec = specs_.at(option);
      // List and Count collect repeats by design, which also exempts the help command's names.
      if (spec.kind == Kind::List || spec.kind == Kind::Count) continue;
      // For example "the argument '--tag <TAG>' cannot be used multiple times".
      if (option->count() > 1) throw UsageError{"the argument '" + display(spec) + "' cannot be used multiple times"};
    }
  }

  void check_leaf(const Level& level) const {
    // An id the leaf does not declare counts as not given.
    const auto given = [&](std::string_view id) {
      const CLI::Option* option = level.find(id);
      return option != nullptr && option->count() > 0;
    };
    const auto shown = [&](std::string_view id) { return display(specs_.at(level.find(id))); };

    for (const GroupSpec& group : level.leaf->groups) {
      std::vector<std::string_view> present;
      for (const std::string_view member : group.members) {
        if (given(member)) present.push_back(member);
      }
      // A conflict is reported with the first two given members in group order, before any missing
      // argument is looked for.
      if (present.size() > 1) {
        throw UsageError{"the argument '" + shown(present[0]) + "' cannot be used with '" + shown(present[1]) + "'"};
      }
    }

    // Missing required arguments, unsatisfied required groups and unmet dependencies are gathered
    // so one message lists them all.
    std::vector<std::string> missing;
    for (const ArgSpec& arg : level.leaf->args) {
      if (arg.required && !given(arg.id)) missing.push_back(display(arg));
    }
    for (const GroupSpec& group : level.leaf->groups) {
      if (!group.required) continue;
      if (std::none_of(group.members.begin(), group.members.end(), given)) {
        // A group reads as its members joined by "|" inside angle brackets, e.g. "<--string
        // <STRING>|--file <FILE>>" for script check.
        std::string line = "<";
        for (std::size_t i = 0; i < group.members.size(); ++i) {
          if (i > 0) line += "|";
          line += shown(group.members[i]);
        }
        missing.push_back(line + ">");
      }
    }
    for (const Dependency& dependency : level.leaf->dependencies) {
      // An unmet dependency is listed by the argument it needs.
      if (given(dependency.id) && !given(dependency.needs)) missing.push_back(shown(dependency.needs));
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const std::string& line : missing) message += "\n  " + line;
      throw UsageError{message};
    }
  }

  // `help` with the names of subcommands below its parent: the help of the
  // command they lead to.
  ParseOutcome help_command(const CLI::App* app) const {
    // Starts from the parent of `help`, so "velto help system state" and "velto system help state"
    // reach the same page.
    const CLI::App* target = app->get_parent();
    for (const std::string& raw : levels_.at(app).find("command")->results()) {
      const std::string name = unescape(raw);
      const CLI::App* next = nullptr;
      // The filter that accepts everything lists all declared subcommands, not only the one chosen
      // in this parse.
      for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == name) next = sub;
      }
      // For example "velto help nosuch" ends with "unrecognized subcommand 'nosuch'".
      if (next == nullptr) throw UsageError{"unrecognized subcommand '" + name + "'"};
      target = next;
    }
    // The help command always shows the long form.
    return ParseExit{exit_status(shared::ExitCode::Success), ParseExit::Stream::Stdout, help_text(target, true)};
  }

  ParseOutcome incomplete(const CLI::App* app) const {
    // The short form goes to stderr with the usage-failure code.
    return ParseExit{exit_status(shared::ExitCode::UsageOrTransport), ParseExit::Stream::Stderr, help_text(app, false)};
  }

  static ParseOutcome usage_error(const std::string& message) {
    return ParseExit{exit_status(shared::ExitCode::UsageOrTransport), ParseExit::Stream::Stderr,
                     "error: " + message + "\n\nFor more information, try '--help'.\n"};
  }

  // -------------------------------------------------------------------------
  // Help texts

  std::string left_column(const CLI::Option* option) const {
    const ArgSpec& spec = specs_.at(option);
    if (spec.positional()) return display(spec);
    // Named arguments without a short name start with four spaces, so long names align under "-x,
    // --": "    --hostname <HOSTNAME>" beside "-v, --verbose...".
    std::string out = spec.short_name != 0 ? std::string("-") + spec.short_name + (spec.long_name.empty() ? "" : ", ")
                                           : std::string("    ");
    if (!spec.long_name.empty()) out += "--" + std::string(spec.long_name);
    if (spec.takes_value()) out += " <" + std::string(spec.value_name) + ">";
    if (spec.kind == Kind::List || spec.kind == Kind::Count) out += "...";
    return out;
  }

  std::string right_column(const CLI::Option* option) const {
    const ArgSpec& spec = specs_.at(option);
    std::string out(spec.help);
    // Only InOut and OnOff list possible values, in the same words as validate's refusals.
    if (spec.kind == Kind::InOut) out += " [possible values: in, out]";
    if (spec.kind == Kind::OnOff) out += " [possible values: on, off]";
    return out;
  }

  static void section(std::string& out, std::string_view title,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    out += "\n";
    out += title;
    out += ":\n";
    for (const auto& [left, right] : rows) {
      std::string line = "  " + left;
      // With a widest left entry of 17 characters, a 9-character one gets 10 spaces; a row without
      // help text ends right after its left column.
      if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
      out += line + "\n";
    }
  }

  std::string help_text(const CLI::App* app, bool long_form) const {
    const Level& level = levels_.at(app);
    // Walks the parents up to the top, giving "velto system state", since top_ is named "velto".
    std::string path = app->get_name();
    for (const CLI::App* up = app->get_parent(); up != nullptr; up = up->get_parent()) {
      path = up->get_name() + " " + path;
    }

    std::string out;
    const std::string about =
        long_form && !level.long_about.empty() ? std::string(level.long_about) : app->get_description();
    if (!about.empty()) out += about + "\n\n";

    std::vector<std::pair<std::string, std::string>> commands;
    std::vector<std::pair<std::string, std::string>> arguments;
    std::vector<std::pair<std::string, std::string>> options;
    // Lists all declared subcommands, including families whose leaves were not built and the help
    // subcommand.
    for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
      commands.emplace_back(sub->get_name(), sub->get_description());
    }
    std::string usage = "Usage: " + path;
    bool has_options = false;
    // Covers every option of the command, help and version flags included, in registration order;
    // each needs a specs_ entry or at() throws.
    for (const CLI::Option* option : app->get_options()) {
      if (specs_.at(option).positional()) {
        arguments.emplace_back(left_column(option), right_column(option));
      } else {
        options.emplace_back(left_column(option), right_column(option));
        has_options = true;
      }
    }
    if (has_options) usage += " [OPTIONS]";
    for (const CLI::Option* option : app->get_options()) {
      if (specs_.at(option).positional()) usage += " " + display(specs_.at(option));
    }
    // Only the top level and the families show " <COMMAND>"; leaves and help subcommands do not.
    if (level.family || app == &top_) usage += " <COMMAND>";

    out += usage + "\n";
    section(out, "Commands", commands);
    section(out, "Arguments", arguments);
    section(out, "Options", options);
    return out;
  }

  // Constructed with the description "Velto CLI" and the name "velto"; it owns every subcommand
  // and option whose pointers key specs_ and levels_, so those maps are valid only while it lives.
  CLI::App top_{"Velto CLI", "velto"};
  std::unordered_map<const CLI::Option*, ArgSpec> specs_;
  std::unordered_map<const CLI::App*, Level> levels_;
};

}  // namespace

// A new CommandLine per call, because which families get built depends on the arguments; the same
// argv feeds both construction and parse.
ParseOutcome parse(const std::vector<std::string>& args) {
  CommandLine command_line(args);
  return command_line.parse(args);
}

}  // namespace velto::cli
