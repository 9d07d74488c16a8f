/*
 * Declares the command values that a parse yields below the global options, as types with JSON
 * descriptions. The top union `CLICommands` holds either `ConfigCommand` or a `FamilyCommand` that
 * wraps one family's subcommand union, and each subcommand alternative is either a record or
 * `json::Unit`. Every union takes its alternatives from an X-macro list of name and payload type
 * that `VELTO_UNION` expands. Most records describe their fields through `VELTO_RECORD`; the
 * shared selection records give `wire_name` and `wire_fields()` instead, built on
 * `selection_fields`. `app.cpp` handles `ConfigCommand` itself and passes any other command to
 * `run`.
 */
#pragma once
// What one parsed command line yields below the top level: the first-level
// command `CLICommands`, one subcommand enum per command family with the
// payload records of its subcommands, and the value enums of the GPIO options.
// Their debug texts come from the record descriptions; a subcommand with named
// fields prints as a record carrying the subcommand's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto::cli_commands {

namespace json = velto_types::json;
using velto_types::Usize;
using velto_types::Uuid;

// The command-line texts are the wire texts.
VELTO_UNIT_ENUM(InOrOut, (In, "in"), (Out, "out"))
VELTO_UNIT_ENUM(OnOrOff, (On, "on"), (Off, "off"))

// ---------------------------------------------------------------------------
// Records shared by several families.

// Adds and removes tags of a stored object (binary image, test script, test suite).
struct Tag {
  // Marks a record with named fields, which is the form the header says prints as a record
  // carrying the subcommand's name.
  static constexpr bool struct_variant = true;
  // The stored object whose tags change; `add` and `remove` may each be empty.
  Uuid uuid;
  std::vector<std::string> add;
  std::vector<std::string> remove;
  VELTO_RECORD(Tag, (uuid, "uuid"), (add, "add"), (remove, "remove"))
};

// The output of one programming run or script run.
struct Stdout {
  // Also serves as the `Stdout` alternative of both binary-program and script-run.
  static constexpr bool struct_variant = true;
  Uuid uuid;
  VELTO_RECORD(Stdout, (uuid, "uuid"))
};

// Selects binary images or test scripts to fetch; `long` is a keyword, hence `long_`.
struct ObjectGet {
  // `uuid` and `uuid_positional` are the two ways of giving one UUID, by option or by argument;
  // the optional bools stand for flags.
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<std::string> tag;
  std::optional<bool> all;
  std::optional<bool> long_;
  std::optional<std::string> file;

  // Shared with every `GetMatching`, so all of these records go by "Get" rather than by their C++
  // type names.
  static constexpr std::string_view wire_name = "Get";
  // Lists each member with its debug name and its wire name, which are the same here; this is
  // where `long_` becomes "long".
  static constexpr auto wire_fields() {
    return json::fields(json::field("uuid", "uuid", &ObjectGet::uuid),
                        json::field("uuid_positional", "uuid_positional", &ObjectGet::uuid_positional),
                        json::field("tag", "tag", &ObjectGet::tag), json::field("all", "all", &ObjectGet::all),
                        json::field("long", "long", &ObjectGet::long_), json::field("file", "file", &ObjectGet::file));
  }
  // The defaulted comparison compares every member in declaration order.
  friend bool operator==(const ObjectGet&, const ObjectGet&) = default;
};

// Selects what a `get` or `remove` acts on: one UUID (as option or as
// argument), everything matching a filter, or all. The listings differ only in
// their filter, a tag or the UUID of what the runs ran; `FilterName` is its
// name in debug texts and on the wire, `filter` its value.
template <class Self, json::FixedString FilterName>
constexpr auto selection_fields() {
  // Fixes the field order as uuid, uuid_positional, the filter, then all; `Self` must have members
  // with exactly these four names.
  return json::fields(json::field("uuid", "uuid", &Self::uuid),
                      json::field("uuid_positional", "uuid_positional", &Self::uuid_positional),
                      json::field(FilterName.view(), FilterName.view(), &Self::filter),
                      json::field("all", "all", &Self::all));
}

// For example, `GetMatching<Uuid, "binary_uuid">` holds an `std::optional<Uuid>` filter that is
// written under the name "binary_uuid".
template <class Filter, json::FixedString FilterName>
struct GetMatching {
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<Filter> filter;
  std::optional<bool> all;
  std::optional<bool> long_;

  static constexpr std::string_view wire_name = "Get";
  static constexpr auto wire_fields() {
    // `concat` appends "long" after the four selection fields, so it always comes last.
    return json::concat(selection_fields<GetMatching, FilterName>(),
                        json::fields(json::field("long", "long", &GetMatching::long_)));
  }
  friend bool operator==(const GetMatching&, const GetMatching&) = default;
};

// The same selection as `GetMatching` without `long_`, written under the name "Remove".
template <class Filter, json::FixedString FilterName>
struct RemoveMatching {
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<Filter> filter;
  std::optional<bool> all;

  static constexpr std::string_view wire_name = "Remove";
  static constexpr auto wire_fields() { return selection_fields<RemoveMatching, FilterName>(); }
  friend bool operator==(const RemoveMatching&, const RemoveMatching&) = default;
};

// Selects binary images or test scripts to remove.
using ObjectRemove = RemoveMatching<std::string, "tag">;

// ---------------------------------------------------------------------------
// dut

VELTO_UNIT_ENUM(DutSubcommands, (Restart, "restart"))

// ---------------------------------------------------------------------------
// binary-program

namespace binary_program {

using Get = GetMatching<Uuid, "binary_uuid">;
using Remove = RemoveMatching<Uuid, "binary_uuid">;

}  // namespace binary_program

// Each entry pairs an alternative name with its payload type; `Stdout` is the shared record above.
#define VELTO_BINARY_PROGRAM_SUBCOMMANDS(X) \
  X(Get, binary_program::Get)               \
  X(Stdout, Stdout)                         \
  X(Remove, binary_program::Remove)

struct BinaryProgramSubcommands {
  // `External` is given to every union in this file.
  VELTO_UNION(BinaryProgramSubcommands, External, VELTO_BINARY_PROGRAM_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// fixture

namespace fixture {

// `index` picks the GPIO; `direction` defaults to `In` until the parse sets it.
struct SetGpioDirection {
  static constexpr bool struct_variant = true;
  Usize index;
  InOrOut direction = InOrOut::In;
  VELTO_RECORD(SetGpioDirection, (index, "index"), (direction, "direction"))
};

struct GetGpioDirection {
  static constexpr bool struct_variant = true;
  Usize index;
  VELTO_RECORD(GetGpioDirection, (index, "index"))
};

struct SetGpio {
  static constexpr bool struct_variant = true;
  Usize index;
  // The default holds only until the parse stores the value that was given.
  OnOrOff on_or_off = OnOrOff::On;
  VELTO_RECORD(SetGpio, (index, "index"), (on_or_off, "on_or_off"))
};

struct GetGpio {
  static constexpr bool struct_variant = true;
  Usize index;
  VELTO_RECORD(GetGpio, (index, "index"))
};

}  // namespace fixture

// `Restart` carries `json::Unit` and so has no fields, unlike the four GPIO records.
#define VELTO_FIXTURE_SUBCOMMANDS(X)             \
  X(SetGpioDirection, fixture::SetGpioDirection) \
  X(GetGpioDirection, fixture::GetGpioDirection) \
  X(SetGpio, fixture::SetGpio)                   \
  X(GetGpio, fixture::GetGpio)                   \
  X(Restart, ::velto_types::json::Unit)

struct FixtureSubcommands {
  VELTO_UNION(FixtureSubcommands, External, VELTO_FIXTURE_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// script-run

namespace script_run {

using Get = GetMatching<Uuid, "script_uuid">;

// `uuid` is required; `file` may be absent.
struct Results {
  static constexpr bool struct_variant = true;
  Uuid uuid;
  std::optional<std::string> file;
  VELTO_RECORD(Results, (uuid, "uuid"), (file, "file"))
};

using Remove = RemoveMatching<Uuid, "script_uuid">;

}  // namespace script_run

#define VELTO_SCRIPT_RUN_SUBCOMMANDS(X) \
  X(Get, script_run::Get)               \
  X(Stdout, Stdout)                     \
  X(Results, script_run::Results)       \
  X(Remove, script_run::Remove)

struct ScriptRunSubcommands {
  VELTO_UNION(ScriptRunSubcommands, External, VELTO_SCRIPT_RUN_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// system

namespace system {

struct RequestStatus {
  static constexpr bool struct_variant = true;
  Uuid uuid;
  VELTO_RECORD(RequestStatus, (uuid, "uuid"))
};

}  // namespace system

// Only `RequestStatus` carries a record; every other system subcommand carries `json::Unit`.
#define VELTO_SYSTEM_SUBCOMMANDS(X)       \
  X(Info, ::velto_types::json::Unit)      \
  X(Requests, ::velto_types::json::Unit)  \
  X(RequestStatus, system::RequestStatus) \
  X(Watch, ::velto_types::json::Unit)     \
  X(State, ::velto_types::json::Unit)     \
  X(Pause, ::velto_types::json::Unit)     \
  X(Resume, ::velto_types::json::Unit)    \
  X(Stop, ::velto_types::json::Unit)      \
  X(Abort, ::velto_types::json::Unit)     \
  X(SendLogs, ::velto_types::json::Unit)

struct SystemSubcommands {
  VELTO_UNION(SystemSubcommands, External, VELTO_SYSTEM_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// suite-run

namespace suite_run {

using Get = GetMatching<Uuid, "suite_uuid">;
using Remove = RemoveMatching<Uuid, "suite_uuid">;

}  // namespace suite_run

#define VELTO_SUITE_RUN_SUBCOMMANDS(X) \
  X(Get, suite_run::Get)               \
  X(Remove, suite_run::Remove)

struct SuiteRunSubcommands {
  VELTO_UNION(SuiteRunSubcommands, External, VELTO_SUITE_RUN_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// binary

namespace binary {

// `label` and `file` are plain strings and so always hold a value; only `version` may be absent.
struct Add {
  static constexpr bool struct_variant = true;
  std::string label;
  std::optional<std::string> version;
  std::string file;
  VELTO_RECORD(Add, (label, "label"), (version, "version"), (file, "file"))
};

// Every field except `uuid` is optional.
struct Set {
  static constexpr bool struct_variant = true;
  Uuid uuid;
  std::optional<std::string> label;
  std::optional<std::string> version;
  std::optional<std::string> file;
  VELTO_RECORD(Set, (uuid, "uuid"), (label, "label"), (version, "version"), (file, "file"))
};

// Both UUID forms are optional, as in the selection records; `timeout` is an unsigned 64-bit
// count.
struct Program {
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<std::string> file;
  std::optional<std::uint64_t> timeout;
  VELTO_RECORD(Program, (uuid, "uuid"), (uuid_positional, "uuid_positional"), (file, "file"), (timeout, "timeout"))
};

}  // namespace binary

// `Get` and `Remove` use `ObjectGet` and `ObjectRemove`, the same records as the script family,
// and `Tag` is shared with script and suite.
#define VELTO_BINARY_SUBCOMMANDS(X) \
  X(Add, binary::Add)               \
  X(Tag, Tag)                       \
  X(Get, ObjectGet)                 \
  X(Set, binary::Set)               \
  X(Remove, ObjectRemove)           \
  X(Program, binary::Program)

struct BinarySubcommands {
  VELTO_UNION(BinarySubcommands, External, VELTO_BINARY_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// script

namespace script {

// `string` and `file` are both optional here; the record does not itself require either of them.
struct Add {
  static constexpr bool struct_variant = true;
  std::string label;
  std::optional<std::string> version;
  std::optional<std::string> string;
  std::optional<std::string> file;
  VELTO_RECORD(Add, (label, "label"), (version, "version"), (string, "string"), (file, "file"))
};

struct Set {
  static constexpr bool struct_variant = true;
  Uuid uuid;
  std::optional<std::string> label;
  std::optional<std::string> version;
  std::optional<std::string> string;
  std::optional<std::string> file;
  VELTO_RECORD(Set, (uuid, "uuid"), (label, "label"), (version, "version"), (string, "string"), (file, "file"))
};

// Holds only the two optional inputs, with no UUID.
struct Check {
  static constexpr bool struct_variant = true;
  std::optional<std::string> string;
  std::optional<std::string> file;
  VELTO_RECORD(Check, (string, "string"), (file, "file"))
};

// Adds `string`, `file` and `timeout` to the two UUID forms of a selection.
struct Run {
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<std::string> string;
  std::optional<std::string> file;
  std::optional<std::uint64_t> timeout;
  VELTO_RECORD(Run, (uuid, "uuid"), (uuid_positional, "uuid_positional"), (string, "string"), (file, "file"),
               (timeout, "timeout"))
};

}  // namespace script

#define VELTO_SCRIPT_SUBCOMMANDS(X) \
  X(Add, script::Add)               \
  X(Tag, Tag)                       \
  X(Get, ObjectGet)                 \
  X(Set, script::Set)               \
  X(Remove, ObjectRemove)           \
  X(Check, script::Check)           \
  X(Run, script::Run)

struct ScriptSubcommands {
  VELTO_UNION(ScriptSubcommands, External, VELTO_SCRIPT_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// suite

namespace suite {

// Both `bundle` and `spec` are optional.
struct Add {
  static constexpr bool struct_variant = true;
  std::optional<std::string> bundle;
  std::optional<std::string> spec;
  VELTO_RECORD(Add, (bundle, "bundle"), (spec, "spec"))
};

using Get = GetMatching<std::string, "tag">;

// `label` and `output` always hold a value; `binaries` and `scripts` may be empty.
struct Build {
  static constexpr bool struct_variant = true;
  std::string label;
  std::string output;
  std::optional<std::string> spec;
  std::vector<std::string> binaries;
  std::vector<std::string> scripts;
  VELTO_RECORD(Build, (label, "label"), (output, "output"), (spec, "spec"), (binaries, "binaries"),
               (scripts, "scripts"))
};

// A record of its own rather than `RemoveMatching`, because it adds `keep_linked`, and its filter
// is the field "tag".
struct Remove {
  static constexpr bool struct_variant = true;
  std::optional<Uuid> uuid;
  std::optional<Uuid> uuid_positional;
  std::optional<std::string> tag;
  std::optional<bool> all;
  std::optional<bool> keep_linked;
  VELTO_RECORD(Remove, (uuid, "uuid"), (uuid_positional, "uuid_positional"), (tag, "tag"), (all, "all"),
               (keep_linked, "keep_linked"))
};

// Unlike `script::Run`, this takes its UUID in one required field only.
struct Run {
  static constexpr bool struct_variant = true;
  Uuid uuid;
  std::optional<std::uint64_t> timeout;
  VELTO_RECORD(Run, (uuid, "uuid"), (timeout, "timeout"))
};

}  // namespace suite

#define VELTO_SUITE_SUBCOMMANDS(X) \
  X(Add, suite::Add)               \
  X(Tag, Tag)                      \
  X(Get, suite::Get)               \
  X(Build, suite::Build)           \
  X(Remove, suite::Remove)         \
  X(Run, suite::Run)

struct SuiteSubcommands {
  VELTO_UNION(SuiteSubcommands, External, VELTO_SUITE_SUBCOMMANDS)
};

// ---------------------------------------------------------------------------
// The first-level command.

struct ConfigCommand {
  // The shared marker of a record with named fields.
  static constexpr bool struct_variant = true;
  // `app.cpp` checks `reset` first and `login` second; when neither is set, it prints the stored
  // configuration.
  bool reset = false;
  std::optional<std::string> maybe_hostname;
  bool login = false;
  std::optional<std::string> maybe_root_ca_path;
  // Names the record "Config" instead of using its type name.
  VELTO_RECORD_NAMED(ConfigCommand, "Config", (reset, "reset"), (maybe_hostname, "maybe_hostname"), (login, "login"),
                     (maybe_root_ca_path, "maybe_root_ca_path"))
};

// A family command: the family's subcommand in the field `subcommand`.
template <json::FixedString Name, class Subcommands>
struct FamilyCommand {
  // Every family command carries one member, `subcommand`, which holds one alternative of the
  // family's union.
  static constexpr bool struct_variant = true;
  Subcommands subcommand;
  // The record takes its name from the template argument, so `DutCommand` prints as "DUT".
  VELTO_RECORD_NAMED(FamilyCommand, Name.view(), (subcommand, "subcommand"))
};

using DutCommand = FamilyCommand<"DUT", DutSubcommands>;
using BinaryCommand = FamilyCommand<"Binary", BinarySubcommands>;
using BinaryProgramCommand = FamilyCommand<"BinaryProgram", BinaryProgramSubcommands>;
using FixtureCommand = FamilyCommand<"Fixture", FixtureSubcommands>;
using ScriptCommand = FamilyCommand<"Script", ScriptSubcommands>;
using ScriptRunCommand = FamilyCommand<"ScriptRun", ScriptRunSubcommands>;
using SystemCommand = FamilyCommand<"System", SystemSubcommands>;
using SuiteCommand = FamilyCommand<"Suite", SuiteSubcommands>;
using SuiteRunCommand = FamilyCommand<"SuiteRun", SuiteRunSubcommands>;

// Ten alternatives: `Config` and nine families, each paired with its payload type.
#define VELTO_CLI_COMMANDS(X)            \
  X(Config, ConfigCommand)               \
  X(DUT, DutCommand)                     \
  X(Binary, BinaryCommand)               \
  X(BinaryProgram, BinaryProgramCommand) \
  X(Fixture, FixtureCommand)             \
  X(Script, ScriptCommand)               \
  X(ScriptRun, ScriptRunCommand)         \
  X(System, SystemCommand)               \
  X(Suite, SuiteCommand)                 \
  X(SuiteRun, SuiteRunCommand)

struct CLICommands {
  // `app.cpp` reaches into this union with `std::get_if<ConfigCommand>` on its `value` member.
  VELTO_UNION(CLICommands, External, VELTO_CLI_COMMANDS)
};

}  // namespace velto::cli_commands
