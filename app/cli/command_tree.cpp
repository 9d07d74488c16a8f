/*
 * Defines the CLI's command tree as data and turns parsed argument values into command records.
 * make_families builds each family (dut, binary, script, suite and the rest) as a list of leaf
 * specs. Each leaf pairs its argument specs and groups with a lambda. After a parser has filled a
 * Values object for a chosen leaf, that lambda reads the values by id and wraps the resulting
 * subcommand into a CLICommands through the command overloads. Values stores the raw strings per
 * id and converts them on read, throwing UsageError on missing or malformed input. families() and
 * config_spec() build their specs once in function-local statics and return references to them.
 */
#include "cli/command_tree.hpp"

#include <cstddef>
#include <utility>

namespace velto::cli::command_tree {

namespace cc = velto::cli_commands;

// ---------------------------------------------------------------------------
// Argument descriptions

std::string display(const ArgSpec& arg) {
  // Builds the usage text for one argument. For example, a required positional with value name
  // UUID gives "<UUID>" and an optional one gives "[UUID]"; an option with long name "index" and
  // value name INDEX gives "--index <INDEX>".
  std::string out;
  if (arg.positional()) {
    out = arg.required ? "<" + std::string(arg.value_name) + ">" : "[" + std::string(arg.value_name) + "]";
  } else {
    // The short letter is used only when there is no long name, so an argument that has both shows
    // only its long form, for example "--all" rather than "-a".
    out = arg.long_name.empty() ? "-" + std::string(1, arg.short_name) : "--" + std::string(arg.long_name);
    if (arg.takes_value()) out += " <" + std::string(arg.value_name) + ">";
  }
  // The ellipsis is appended after either form, so a repeatable positional reads like "[FILE]..."
  // and a repeatable option like "--x <X>...".
  if (arg.repeatable()) out += "...";
  return out;
}

// ---------------------------------------------------------------------------
// Parsed values

namespace {

// Turns an empty optional into a UsageError naming the id, and otherwise moves the value out. Each
// required accessor below (text, uuid) is its optional counterpart plus this check.
template <class T>
T require(std::string_view id, std::optional<T> value) {
  if (!value) throw UsageError{"missing required argument '" + std::string(id) + "'"};
  return std::move(*value);
}

}  // namespace

// Records the raw strings given for an id. Only the first add for an id is kept: a later add with
// the same id returns without touching the stored list. Entries live in a vector searched
// linearly, which keeps insertion order.
void Values::add(std::string_view id, std::vector<std::string> given) {
  for (const auto& entry : given_) {
    if (entry.first == id) return;
  }
  given_.emplace_back(id, std::move(given));
}

// Returns the stored strings for an id. The list may be empty when the id was added with no
// values.
const std::vector<std::string>& Values::given(std::string_view id) const {
  for (const auto& [given_id, values] : given_) {
    if (given_id == id) return values;
  }
  // An id that was never added is an error, not an empty result. Every accessor below, including
  // the maybe_ ones, therefore throws for an id that was not registered. The ids read in the leaf
  // lambdas must match the ids in their ArgSpecs.
  throw UsageError{"no argument with the id '" + std::string(id) + "'"};
}

// Yields nullopt when the id was added with no strings. Otherwise the last string wins, so stored
// {"a", "b"} yields "b".
std::optional<std::string> Values::maybe_text(std::string_view id) const {
  const std::vector<std::string>& values = given(id);
  if (values.empty()) return std::nullopt;
  return values.back();
}

std::string Values::text(std::string_view id) const { return require(id, maybe_text(id)); }

// An absent value stays nullopt. A present value that does not parse throws, with the parser's own
// error text appended to the message.
std::optional<velto_types::Uuid> Values::maybe_uuid(std::string_view id) const {
  const auto value = maybe_text(id);
  if (!value) return std::nullopt;
  const auto uuid = velto_types::Uuid::parse(*value);
  if (!uuid) throw UsageError{"invalid UUID for '" + std::string(id) + "': " + uuid.error()};
  return *uuid;
}

velto_types::Uuid Values::uuid(std::string_view id) const { return require(id, maybe_uuid(id)); }

// A flag counts as set when at least one string is stored for it, whatever that string is.
bool Values::flag(std::string_view id) const { return !given(id).empty(); }

// Flattens every stored string for the id into items by splitting on single spaces. For example,
// stored {"a b", "c"} gives ["a", "b", "c"].
std::vector<std::string> Values::list(std::string_view id) const {
  std::vector<std::string> items;
  for (const std::string& value : given(id)) {
    std::size_t start = 0;
    while (true) {
      const std::size_t space = value.find(' ', start);
      // When no space remains, find returns npos and substr takes the rest of the string, so the
      // last word is pushed before the loop stops. Each space splits, so "a  b" gives ["a", "",
      // "b"] and an empty string gives one empty item.
      items.push_back(value.substr(start, space - start));
      if (space == std::string::npos) break;
      start = space + 1;
    }
  }
  return items;
}

// Reads the required text and hands it to parse_gpio_index. A missing value throws from text, and
// a rejected value throws UsageError carrying the parser's message.
velto_types::Usize Values::index(std::string_view id) const {
  const auto index = value_parsers::parse_gpio_index(text(id));
  if (!index) throw UsageError{index.error()};
  return velto_types::Usize{*index};
}

// Only the exact text "out" maps to Out; any other stored text maps to In. A missing value throws
// through text.
cc::InOrOut Values::in_or_out(std::string_view id) const {
  return text(id) == "out" ? cc::InOrOut::Out : cc::InOrOut::In;
}

// Mirrors in_or_out: only the exact text "off" gives Off, and every other text gives On.
cc::OnOrOff Values::on_or_off(std::string_view id) const {
  return text(id) == "off" ? cc::OnOrOff::Off : cc::OnOrOff::On;
}

// Optional counterpart for numbers such as the timeout. An absent value stays nullopt, while text
// that parse_u64 rejects throws UsageError with that parser's message.
std::optional<std::uint64_t> Values::maybe_u64(std::string_view id) const {
  const auto value = maybe_text(id);
  if (!value) return std::nullopt;
  const auto number = value_parsers::parse_u64(*value);
  if (!number) throw UsageError{number.error()};
  return *number;
}

// ---------------------------------------------------------------------------
// Building records

namespace {

// Builds a payload-free alternative of the subcommand type U by selecting the alternative whose
// index equals the numeric value of K. The order of U::Kind must therefore match the order of U's
// alternatives: a K with value 2 constructs alternative 2.
template <class U, typename U::Kind K>
U unit() {
  return U(std::in_place_index<static_cast<std::size_t>(K)>);
}

// Each overload wraps one family's subcommand into its family command, which then converts to
// CLICommands. Overload resolution on the subcommand type picks the family, so the leaf lambdas
// only name the subcommand.
cc::CLICommands command(cc::DutSubcommands s) { return cc::DutCommand{s}; }
cc::CLICommands command(cc::BinarySubcommands s) { return cc::BinaryCommand{std::move(s)}; }
cc::CLICommands command(cc::BinaryProgramSubcommands s) { return cc::BinaryProgramCommand{std::move(s)}; }
cc::CLICommands command(cc::FixtureSubcommands s) { return cc::FixtureCommand{std::move(s)}; }
cc::CLICommands command(cc::ScriptSubcommands s) { return cc::ScriptCommand{std::move(s)}; }
cc::CLICommands command(cc::ScriptRunSubcommands s) { return cc::ScriptRunCommand{std::move(s)}; }
cc::CLICommands command(cc::SystemSubcommands s) { return cc::SystemCommand{std::move(s)}; }
cc::CLICommands command(cc::SuiteSubcommands s) { return cc::SuiteCommand{std::move(s)}; }
cc::CLICommands command(cc::SuiteRunSubcommands s) { return cc::SuiteRunCommand{std::move(s)}; }

// Shared by the binary and script get leaves. The braces fill ObjectGet positionally in this
// order: option UUID, positional UUID, tag, all, long, download file. Reordering either side
// changes which value lands in which field.
cc::ObjectGet object_get(const Values& v) {
  return {v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
          v.maybe_text("tag"),  v.maybe_flag("all"),
          v.maybe_flag("long"), v.maybe_text("file")};
}
// Shared by the binary and script remove leaves. It uses the same selectors as object_get but
// without long and the download file. Suite remove builds its own record because it adds
// keep_linked.
cc::ObjectRemove object_remove(const Values& v) {
  return {v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_text("tag"), v.maybe_flag("all")};
}
// Used by the binary, script and suite tag leaves. The UUID is required, while add and remove go
// through list, so each may hold several space-separated tags or none.
cc::Tag tag(const Values& v) { return {v.uuid("uuid"), v.list("add"), v.list("remove")}; }

// ---------------------------------------------------------------------------
// The families

// A selector group of a get or remove command: option UUID, positional UUID,
// a parent-object or tag selector, and --all.
GroupSpec selectors(std::string_view name, std::string_view third) {
  // The four ids appear in the same order for every get and remove leaf. Only the third, the
  // narrowing selector (tag, binary_uuid, script_uuid or suite_uuid), varies.
  return {name, true, {"uuid", "uuid_positional", third, "all"}};
}

// Builds all families in the order they are pushed, which is the order families() returns them.
// Argument specs used by several leaves are made once here and copied into each leaf.
std::vector<FamilySpec> make_families() {
  using Sys = cc::SystemSubcommands;
  using Fix = cc::FixtureSubcommands;
  // One required index spec is copied into all four GPIO leaves of the fixture family.
  const ArgSpec index =
      option("index", 'i', "index", "INDEX", Kind::GpioIndex, "Index in the range [0-3]").as_required();
  // These lambdas exist because the same argument shape needs different help text in each family.
  // uuid_required stores under the id "uuid", like the option form, so leaves read it with
  // v.uuid("uuid"). uuid_positional stores under "uuid_positional" instead.
  const auto uuid_option = [](std::string_view help) { return option("uuid", 'u', "uuid", "UUID", Kind::Uuid, help); };
  const auto uuid_positional = [](std::string_view help) {
    return positional("uuid_positional", "UUID_POSITIONAL", Kind::Uuid, help);
  };
  const auto uuid_required = [](std::string_view help) {
    return positional("uuid", "UUID", Kind::Uuid, help).as_required();
  };
  // The two all flags differ only in help text. Both use the id "all", so object_get and
  // object_remove read them the same way.
  const ArgSpec all_get = flag("all", 'a', "all", "Get all");
  const ArgSpec all_remove = flag("all", 'a', "all", "Remove all");
  const ArgSpec long_flag = flag("long", 'l', "long", "Print long information");
  // The short letter 'a' is also used by the all flags, but tag leaves take add_tags while get and
  // remove leaves take all, so no leaf holds both.
  const ArgSpec add_tags = option("add", 'a', "add", "ADD", Kind::List, "Add tag(s)");
  const ArgSpec remove_tags = option("remove", 'r', "remove", "REMOVE", Kind::List, "Remove tag(s)");
  // Shared download option, given to the binary and script get leaves and to the script-run
  // results leaf.
  const ArgSpec download = option("file", 'f', "file", "FILE", Kind::Text, "File path for download");
  const auto timeout = [](std::string_view help) {
    return option("timeout", 't', "timeout", "TIMEOUT", Kind::U64, help);
  };
  // Shared by binary program and script run; suite run passes its own longer text, which also
  // covers leaving the timeout unset. The number reaches the record unchanged through maybe_u64.
  constexpr std::string_view timeout_help =
      "Timeout; 0 to wait up to a minute for the started event; or t > 0 to wait up to t seconds for completed event";

  std::vector<FamilySpec> families;

  // Each leaf is written as name, help, argument specs, groups, a list of id pairs and the builder
  // lambda. Leaves with no arguments ignore the Values.
  families.push_back(
      {"dut", "Device under test (DUT) functions", {{"restart", "Restart the DUT", {}, {}, {}, [](const Values&) {
                                                       return command(cc::DutSubcommands::Restart);
                                                     }}}});

  // Binary leaves wrap their record in BinarySubcommands before calling command, so command's
  // overload for that type yields a BinaryCommand.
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
           // label and file are required, so text throws when either is absent; version may be
           // left out.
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
           // Unlike script set, the UUID here comes from a required positional, but both store it
           // under "uuid".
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
           // The program group spans uuid, uuid_positional and file as ways to name the image. The
           // record carries all three as optionals, plus the timeout.
           return command(cc::BinarySubcommands(cc::binary::Program{
               v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"), v.maybe_text("file"), v.maybe_u64("timeout")}));
         }}}});

  // binary-program leaves narrow by the binary's UUID through binary_uuid, which is parsed as a
  // UUID rather than read as text like the tag selectors.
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
           // Built inline rather than through object_get because the third selector is a UUID and
           // there is no download file.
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
           // Same shape as object_remove, except that the parent selector is read with maybe_uuid.
           return command(cc::BinaryProgramSubcommands(
               cc::binary_program::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                          v.maybe_uuid("binary_uuid"), v.maybe_flag("all")}));
         }}}});

  // Fixture leaves abbreviate FixtureSubcommands as Fix.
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
           // Both index and direction are required. A missing or malformed index throws from index
           // before the record is built.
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
           // on_or_off falls back to On for any text other than "off".
           return command(Fix(cc::fixture::SetGpio{v.index("index"), v.on_or_off("on_or_off")}));
         }},
        {"get-gpio",
         "Get the fixture GPIO",
         {index},
         {},
         {},
         [](const Values& v) { return command(Fix(cc::fixture::GetGpio{v.index("index")})); }},
        {"restart", "Restart the fixture", {}, {}, {}, [](const Values&) {
           // Restart carries no data, so unit builds the bare alternative chosen by
           // Fix::Kind::Restart.
           return command(unit<Fix, Fix::Kind::Restart>());
         }}}});

  // Script leaves take the script body either inline through string or from file, and each leaf
  // sets this through a group over those ids.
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
           // label is required. string and file are passed as optionals, and the add group names
           // them as the two sources.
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
           // Script set takes its UUID through the required option form, and its group over string
           // and file is built with false, unlike the groups in add, check and run.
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
           // Check needs no UUID or label, so only the two sources are forwarded.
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
           // Run may name a stored script by either UUID form or pass a script inline or by file.
           // Its run group spans all four ids, and the timeout is forwarded as an optional number.
           return command(cc::ScriptSubcommands(cc::script::Run{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                                v.maybe_text("string"), v.maybe_text("file"),
                                                                v.maybe_u64("timeout")}));
         }}}});

  // script-run leaves narrow get and remove by the parent script's UUID under the id script_uuid.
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
           // Record fields follow the selector order: option UUID, positional UUID, script UUID,
           // then all and long.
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
           // Results reuses the shared download option, read as optional text.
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
           // Same shape as the binary-program remove record, with script_uuid as the UUID-typed
           // parent selector.
           return command(
               cc::ScriptRunSubcommands(cc::script_run::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                               v.maybe_uuid("script_uuid"), v.maybe_flag("all")}));
         }}}});

  // Every system leaf except request-status takes no arguments and maps to one SystemSubcommands
  // kind through unit.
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
                          // SendLogs, like the other unit leaves, depends on the order of
                          // Sys::Kind matching the alternatives.
                          return command(unit<Sys, Sys::Kind::SendLogs>());
                        }}}});

  // Suite add makes bundle or spec needed through its group rather than through as_required on
  // either option.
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
           // Both sources are forwarded as optionals; the group decides which combinations reach
           // this point.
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
           // Suite get builds its own record instead of using object_get because it has no
           // download file.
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
           // label and output are required. binaries and scripts are split on spaces by list, so
           // one value may name several files.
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
           // keep_linked is the only field added compared with object_remove.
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
           // Unlike binary program and script run, the suite is named only by a single required
           // positional UUID.
           return command(cc::SuiteSubcommands(cc::suite::Run{v.uuid("uuid"), v.maybe_u64("timeout")}));
         }}}});

  // suite-run leaves narrow get and remove by the parent suite's UUID under the id suite_uuid.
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
           // Fields follow the selector order: option UUID, positional UUID, suite UUID, then all
           // and long.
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
           // Same shape as the other run-removal records, with suite_uuid read as a UUID.
           return command(
               cc::SuiteRunSubcommands(cc::suite_run::Remove{v.maybe_uuid("uuid"), v.maybe_uuid("uuid_positional"),
                                                             v.maybe_uuid("suite_uuid"), v.maybe_flag("all")}));
         }}}});

  // Returned by value; families() calls this once and keeps the result.
  return families;
}

}  // namespace

// The top-level config leaf, kept apart from the families. The static is built on the first call,
// and the language's rules for function-local statics initialize it once even with concurrent
// callers.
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
        // reset and login are read with flag, so each is false when no string is stored for it.
        // The hostname and the root CA path stay optional text, including the path-kind option.
        return cc::ConfigCommand{v.flag("reset"), v.maybe_text("maybe_hostname"), v.flag("login"),
                                 v.maybe_text("maybe_root_ca_path")};
      }};
  return spec;
}

// Returns the same vector on every call. References into it stay valid for the rest of the program
// because it is a function-local static.
const std::vector<FamilySpec>& families() {
  static const std::vector<FamilySpec> all = make_families();
  return all;
}

}  // namespace velto::cli::command_tree
