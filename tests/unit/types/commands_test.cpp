/*
 * Tests the Command variant and its JSON and debug texts. Every variant is reached without naming
 * its payload type: indices of Command::Variant are walked at compile time, and Sampler fills each
 * payload field by field through the record's wire_fields, so a field lost or swapped on the way
 * through JSON shows. Reads go through both json::from_slice and json::from_str, which must agree
 * on the command or on the exact error. The writers mask the ConnectWifi passphrase, so round-trip
 * checks put json::mask_text into the expected command before comparing. Further tests fix the
 * names and their order, which variants yield a request UUID, the error texts and the forms the
 * reader accepts.
 */
#include "velto_types/commands.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace commands_test {

using namespace velto_types;
using commands::Command;

namespace {

// The 129 command names in declaration order, as the device spells them.
const std::vector<std::string_view> kAllNames = {
    "Noop",
    "Exit",
    "ServerReady",
    "TestScriptRunsGetStdout",
    "TestScriptRunsGetResults",
    "TestScriptRunsGet",
    "TestScriptRunsRemove",
    "TestScriptRunsGetAll",
    "TestScriptRunsGetAllData",
    "TestScriptRunsRemoveAll",
    "BinaryImageProgramsGetStdout",
    "BinaryImageProgramsGet",
    "BinaryImageProgramsRemove",
    "BinaryImageProgramsGetAll",
    "BinaryImageProgramsGetAllData",
    "BinaryImageProgramsRemoveAll",
    "TestCaseRunsGet",
    "TestCaseRunsRemove",
    "TestCaseRunsGetAll",
    "TestCaseRunsRemoveAll",
    "TestSuiteRunsGet",
    "TestSuiteRunsRemove",
    "TestSuiteRunsGetAll",
    "TestSuiteRunsGetAllData",
    "TestSuiteRunsRemoveAll",
    "TestCasesSet",
    "TestCasesGet",
    "TestCasesModify",
    "TestCasesRemove",
    "TestSuitesSetTestCasesOrder",
    "TestSuitesAddTestCases",
    "TestSuitesGetAllTestCases",
    "TestSuitesGetAllTestCasesData",
    "TestSuitesRemoveAllTestCases",
    "TestSuitesRemoveTag",
    "TestSuitesAddTag",
    "TestSuitesRemoveAllTags",
    "TestSuitesStartRun",
    "TestSuitesGet",
    "TestSuitesSet",
    "TestSuitesModify",
    "TestSuitesRemove",
    "TestSuitesAddFromBundle",
    "TestSuitesCopy",
    "TestSuitesGetAll",
    "TestSuitesGetAllData",
    "TestSuitesAdd",
    "TestSuitesRemoveMultiple",
    "SystemCommand",
    "SystemRequestGet",
    "SystemRequestsGet",
    "SystemSetConfigurationValues",
    "SystemGetAllConfigurationValues",
    "SystemRemoveConfigurationValues",
    "SystemNotificationsGet",
    "SystemRefresh",
    "SystemGetState",
    "SystemFactoryReset",
    "SystemConnectWifi",
    "SystemForgetWifi",
    "SystemGetWifiSSIDs",
    "SystemGetWifiStatus",
    "SystemSetTime",
    "SystemGetTime",
    "SystemGetTimezones",
    "SystemGetInfo",
    "SystemCaptureDisplay",
    "FixtureProgram",
    "FixtureRestore",
    "FixtureRestart",
    "FixtureSetReset",
    "FixtureGetReset",
    "FixtureGetReferenceTestScript",
    "FixtureGetReferenceTestScripts",
    "FixtureRunDebugTestScripts",
    "FixtureSetDebugTestScript",
    "FixtureGetDebugTestScript",
    "FixtureRemoveDebugTestScript",
    "FixtureCheckAdHocTestScript",
    "FixtureRunAdHocTestScript",
    "FixtureRunTestScript",
    "FixtureCopyTestScript",
    "FixtureRemoveTestScriptTag",
    "FixtureAddTestScriptTag",
    "FixtureRemoveTestScriptTags",
    "FixtureSetTestScript",
    "FixtureSetTestScriptMetadata",
    "FixtureGetTestScript",
    "FixtureRemoveTestScript",
    "FixtureAddTestScript",
    "FixtureGetTestScripts",
    "FixtureGetTestScriptsMetadata",
    "FixtureRemoveTestScripts",
    "FixtureSetGPIODirection",
    "FixtureGetGPIODirection",
    "FixtureSetGPIO",
    "FixtureGetGPIO",
    "FixtureGetInfo",
    "DUTProgramAdHocBinaryImage",
    "DUTRestart",
    "DUTSetReset",
    "DUTGetReset",
    "DUTRemoveBinaryImageTag",
    "DUTAddBinaryImageTag",
    "DUTRemoveBinaryImageTags",
    "DUTProgramBinaryImage",
    "DUTSetBinaryImage",
    "DUTSetBinaryImageMetadata",
    "DUTGetBinaryImage",
    "DUTRemoveBinaryImage",
    "DUTGetBinaryImages",
    "DUTGetBinaryImagesMetadata",
    "DUTAddBinaryImage",
    "DUTRemoveBinaryImages",
    "DUTSetConfig",
    "DUTGetConfig",
    "DUTRemoveConfig",
    "DUTAddConfig",
    "DUTGetConfigs",
    "DUTRemoveConfigs",
    "SoftwareInstallPackage",
    "SoftwareInstallImage",
    "SoftwareInstallImageFromUSB",
    "DeployerGetConfig",
    "DeployerSetConfig",
    "DeployerRemoveConfig",
    "DeployerAddConfig",
    "DeployerGetConfigs",
    "DeployerRemoveConfigs",
};

// The commands whose completion the client waits for.
const std::set<std::string_view> kWaitedFor = {
    "TestSuitesStartRun",        "TestSuitesAddFromBundle", "SystemCommand",        "FixtureCheckAdHocTestScript",
    "FixtureRunAdHocTestScript", "FixtureRunTestScript",    "FixtureAddTestScript", "DUTProgramAdHocBinaryImage",
    "DUTProgramBinaryImage",     "DUTAddBinaryImage",
};

// kA and kB differ only in their last hex digit, so two UUID fields whose values swap on the way
// through JSON show.
constexpr std::string_view kA = "00000000-0000-0000-0000-00000000000a";
constexpr std::string_view kB = "00000000-0000-0000-0000-00000000000b";

// Dereferences the parse result directly; it is only given kA and kB.
Uuid uuid(std::string_view text) { return *Uuid::parse(text); }

// Builds the list an unknown-variant error names, each command in backticks and joined by ", " in
// declaration order, so it starts "`Noop`, `Exit`, ".
std::string all_names_listed() {
  std::string s;
  for (std::size_t i = 0; i < kAllNames.size(); ++i) {
    if (i) s += ", ";
    s += "`" + std::string(kAllNames[i]) + "`";
  }
  return s;
}

// Fills every field of a payload with a value that differs from its default,
// so a field lost or swapped on the way through JSON shows. Optional fields
// are filled or left none depending on `with_optionals`.
struct Sampler {
  // When false, every optional is reset instead, so it is written and read back as null.
  bool with_optionals = true;
  // Raised before each UUID and string is filled, so successive fields get distinct values.
  std::uint8_t counter = 0;

  // Byte 0 is 0xA0 and byte 15 the counter, all others zero, so each UUID is non-nil and differs
  // from the one filled before it.
  void fill(Uuid& u) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xA0;
    bytes[15] = ++counter;
    u = Uuid(bytes);
  }
  // Adds a quote, a tab and non-ASCII UTF-8 bytes, so the writer's escaping and the reader's
  // unescaping are both exercised.
  void fill(std::string& s) { s = "text " + std::to_string(++counter) + " \"quoted\"\t\xC3\xBC"; }
  void fill(bool& b) { b = true; }
  // The largest u32, so the reader's range check is met exactly at its edge.
  void fill(std::uint32_t& v) { v = 4294967295u; }
  // The largest 64-bit value, which the reader must still accept as usize.
  void fill(Usize& v) { v.value = 18446744073709551615ull; }
  template <json::UnitEnum E>
  void fill(E& e) {
    // Casts the last index of the codec's wire list to E, e.g. 2 for a three-entry enum; the
    // enum's values are taken to count from zero in wire order.
    e = static_cast<E>(json::Codec<E>::info.wire.size() - 1);
  }
  template <class T>
  void fill(std::optional<T>& o) {
    // The optional is emplaced with a default value first, then that value is filled like any
    // other field.
    if (with_optionals) {
      fill(o.emplace());
    } else {
      o.reset();
    }
  }
  // v[1] takes the lower counter value and v[0] the higher, so the list is not in sorted order,
  // and v[2] repeats v[1]; reading must keep both the order and the repeat.
  void fill(std::vector<Uuid>& v) {
    v.resize(3);
    fill(v[1]);
    fill(v[0]);  // out of order on purpose
    v[2] = v[1];
  }
  void fill(std::set<enums::ConfigurationValue>& s) {
    // Given out of enum order; the std::set stores them in enum order, which is how the debug test
    // prints them too.
    s = {enums::ConfigurationValue::Timezone, enums::ConfigurationValue::Hostname};
  }
  void fill(std::map<enums::ConfigurationValue, std::string>& m) {
    m.clear();
    fill(m[enums::ConfigurationValue::NtpEnabled]);
    fill(m[enums::ConfigurationValue::EulaAccepted]);
  }
  template <json::Record T>
  void fill(T& record) {
    // Applies fill to every member pointer the record lists in wire_fields, recursing into nested
    // records; a field type with no overload here fails to compile, so each new field type needs
    // one.
    T::wire_fields().apply([&](const auto&... f) { (fill(record.*f.member), ...); });
  }
};

// The payload type of the command at variant index I.
template <std::size_t I>
using Payload = std::variant_alternative_t<I, Command::Variant>;

template <std::size_t I>
Command sample(bool with_optionals) {
  Payload<I> payload{};
  Sampler{with_optionals}.fill(payload);
  // Built by index, not by payload type, because some variants share a payload type: 17 and 19
  // both hold RemoveTestCaseRun.
  return Command(std::in_place_index<I>, std::move(payload));
}

// Calls f once per index in ascending order through the comma fold, each time with a distinct
// integral_constant type so f can use the index at compile time.
template <class F, std::size_t... I>
void for_each_variant(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}), ...);
}
template <class F>
void for_each_variant(F&& f) {
  // Covers indices 0 to variant_count - 1.
  for_each_variant(f, std::make_index_sequence<Command::variant_count>{});
}

// Returns the error both readers share, or "read without error" when either reads; the two errors
// must be equal.
std::string read_error(std::string_view text) {
  auto slice = json::from_slice<Command>(text);
  auto str = json::from_str<Command>(text);
  if (slice || str) return "read without error";
  EXPECT_EQ(slice.error(), str.error()) << text;
  return slice.error().to_string();
}

// Returns the command both readers agree on, or a default Command after reporting a failure.
Command read(std::string_view text) {
  auto slice = json::from_slice<Command>(text);
  auto str = json::from_str<Command>(text);
  EXPECT_TRUE(slice) << text << "\n" << slice.error().to_string();
  EXPECT_TRUE(str) << text << "\n" << str.error().to_string();
  if (!slice || !str) return Command{};
  EXPECT_EQ(*slice, *str);
  return *slice;
}

}  // namespace

TEST(Commands, NamesInDeclarationOrder) {
  // Stops on a count mismatch before the names are compared one by one.
  ASSERT_EQ(Command::variant_count, kAllNames.size());
  for (std::size_t i = 0; i < kAllNames.size(); ++i) EXPECT_EQ(Command::variant_names[i], kAllNames[i]) << i;
}

// One command, written pretty and read back from a byte buffer and from a
// text, is the same command. Outside the per-variant template, so that these
// checks compile once rather than once per variant.
namespace {
void check_round_trip(const Command& original, std::size_t index, std::string_view payload_name) {
  const std::string_view name = kAllNames[index];
  // The numeric Kind equals the variant index, so kind() and the position in Command::Variant line
  // up.
  ASSERT_EQ(static_cast<std::size_t>(original.kind()), index);
  ASSERT_EQ(original.variant_name(), name);

  const std::string text = json::to_string_pretty(original);
  // rfind with position 0 only tests the start: the pretty text opens with the variant name as the
  // only top-level key and an object as its payload, whatever other form the reader accepts.
  EXPECT_EQ(text.rfind("{\n  \"" + std::string(name) + "\": {", 0), 0u) << text;

  Command expected = original;
  // get_if yields null for every payload other than ConnectWifi, so only that one is changed.
  if (auto* wifi = json::get_if<commands::system::ConnectWifi>(&expected.value)) {
    wifi->passphrase = std::string(json::mask_text);  // the writer never shows it
  }
  auto from_bytes = json::from_slice<Command>(text);
  auto from_text = json::from_str<Command>(text);
  // ASSERT stops this variant's check, printing the name, the error and the full text, before
  // either result is dereferenced.
  ASSERT_TRUE(from_bytes) << name << ": " << from_bytes.error().to_string() << "\n" << text;
  ASSERT_TRUE(from_text) << name << ": " << from_text.error().to_string();
  EXPECT_EQ(*from_bytes, expected) << name;
  EXPECT_EQ(*from_text, expected) << name;
  // kind() is compared on its own as well, as variants 17 and 19 share a payload type.
  EXPECT_EQ(from_bytes->kind(), original.kind()) << name;

  // The debug text names the variant, then the payload by its short name.
  const std::string debug = to_debug(original);
  // The debug text must start with the variant name, "(" and the payload's short name, e.g.
  // "SystemCaptureDisplay(CaptureDisplay", and end with ")".
  const std::string prefix = std::string(name) + "(" + std::string(payload_name);
  EXPECT_EQ(debug.rfind(prefix, 0), 0u) << debug;
  EXPECT_EQ(debug.back(), ')') << debug;
}
}  // namespace

// Every command round-trips; once with every optional field set, once with none.
TEST(Commands, EveryVariantRoundTripsThroughBothReaders) {
  // Two passes: with true every optional field holds a value, with false every one is empty and
  // written as null.
  for (const bool with_optionals : {true, false}) {
    for_each_variant([&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      check_round_trip(sample<I>(with_optionals), I, Payload<I>::wire_name);
    });
  }
}

TEST(Commands, AsRequestUuidOnlyForTheWaitedForCommands) {
  // Collects the name of each variant whose sampled command yields a request UUID.
  std::set<std::string_view> yielding;
  for_each_variant([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    const Command command = sample<I>(true);
    const auto holder = command.as_request_uuid();
    if (!holder) return;
    yielding.insert(command.variant_name());
    // json::get by index rather than by type, as payload types repeat across variants.
    const auto& payload = json::get<I>(command.value);
    // The requires expression is checked at compile time per payload; a variant that yields a
    // holder but has no request_uuid field is reported as a failure.
    if constexpr (requires { payload.request_uuid; }) {
      // Addresses are compared, so the holder must refer to the payload's own field, not to a
      // copy.
      EXPECT_EQ(&holder->get_request_uuid(), &payload.request_uuid) << command.variant_name();
    } else {
      ADD_FAILURE() << command.variant_name() << " has no request UUID to yield";
    }
  });
  // The set of yielding variants must equal kWaitedFor exactly, none missing and none extra.
  EXPECT_EQ(yielding, kWaitedFor);

  // Read from the wire: the UUID is the payload's requestUuid.
  const Command check = read(R"({"FixtureCheckAdHocTestScript":{"requestUuid":")" + std::string(kA) + R"("}})");
  ASSERT_TRUE(check.as_request_uuid());
  EXPECT_EQ(check.as_request_uuid()->get_request_uuid(), uuid(kA));
  const Command set = read(R"({"FixtureSetTestScript":{"requestUuid":")" + std::string(kA) + R"(","uuid":")" +
                           std::string(kB) + R"("}})");
  // FixtureSetTestScript carries a requestUuid but is not waited for, so it yields nothing.
  EXPECT_FALSE(set.as_request_uuid());
}

// Each input is paired with the full error text. In {"Noop":{},"Exit":{}} the second key fails at
// the comma, column 11; the 13-character prefix {"Noop":{"x": plus 126 brackets puts the failing
// bracket at column 139; and 4294967296 is one past the largest u32, 4294967295.
TEST(Commands, ReadFailures) {
  const std::string a(kA);
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      // The command itself.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"("Noop")", "invalid type: unit variant, expected newtype variant at line 1 column 6"},
      {R"("TestCaseRunsRemove")", "invalid type: unit variant, expected newtype variant at line 1 column 20"},
      {R"("noop")", "unknown variant `noop`, expected one of " + all_names_listed() + " at line 1 column 6"},
      {R"({"systemCommand":{}})",
       "unknown variant `systemCommand`, expected one of " + all_names_listed() + " at line 1 column 16"},
      {"{}", "expected value at line 1 column 2"},
      {"{ \n }", "expected value at line 2 column 2"},
      {R"({"Noop":{},"Exit":{}})", "expected value at line 1 column 11"},
      {R"({1:{}})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"({null:{}})", "invalid type: null, expected variant identifier at line 1 column 5"},
      {R"({["Noop"]:{}})", "invalid type: sequence, expected variant identifier at line 1 column 2"},
      {R"({"Noop")", "EOF while parsing an object at line 1 column 7"},
      {R"({"Noop" {}})", "expected `:` at line 1 column 9"},
      {R"({"Noop":{})", "EOF while parsing an object at line 1 column 10"},
      {R"({"Noop":)", "EOF while parsing a value at line 1 column 8"},
      {R"(["Noop",{}])", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"7", "expected value at line 1 column 1"},
      {R"({"Noop":{}} x)", "trailing characters at line 1 column 13"},
      // The command object and its payload count against the nesting limit:
      // 126 arrays inside them make the 128th level.
      {R"({"Noop":{"x":)" + std::string(126, '[') + std::string(126, ']') + "}}",
       "recursion limit exceeded at line 1 column 139"},
      // Payloads without fields.
      {R"({"Noop":null})", "invalid type: null, expected struct Noop at line 1 column 12"},
      {R"({"Noop":[1]})", "trailing characters at line 1 column 10"},
      {R"({"SystemCaptureDisplay":5})",
       "invalid type: integer `5`, expected struct CaptureDisplay at line 1 column 25"},
      // Payload arrays: short (the record's short name, not the variant's) and long.
      {R"({"SystemCommand":[")" + a + R"("]})",
       "invalid length 1, expected struct Command with 2 elements at line 1 column 57"},
      {"{\"SystemCommand\":[\"" + a + "\",\"pause\",\n\"x\"]}", "trailing characters at line 2 column 1"},
      {"{\"SystemCommand\":[\"" + a + "\",\"pause\",\n]}", "trailing comma at line 2 column 1"},
      {R"({"SystemRequestGet":[]})", "invalid length 0, expected struct GetRequest with 1 element at line 1 column 22"},
      {R"({"DUTRestart":[]})", "invalid length 0, expected struct Restart with 1 element at line 1 column 16"},
      {"{\"TestCaseRunsRemoveAll\":\n[\"" + a + "\"]}",
       "invalid length 1, expected struct RemoveTestCaseRun with 2 elements at line 2 column 40"},
      {"{\"DeployerGetConfigs\":\n[\"" + a + "\"]}",
       "invalid length 1, expected struct GetConfigs with 2 elements at line 2 column 40"},
      {"{\"TestSuitesAddTag\":\n[\"" + a + "\",\"" + a + "\"]}",
       "invalid length 2, expected struct AddTestSuiteTag with 3 elements at line 2 column 79"},
      {"{\"FixtureSetGPIO\":\n[\"" + a + "\",4]}",
       "invalid length 2, expected struct SetGPIO with 3 elements at line 2 column 42"},
      {R"({"SystemGetWifiStatus":"x"})",
       R"(invalid type: string "x", expected struct GetWifiStatus at line 1 column 26)"},
      {R"({"TestSuiteRunsGet":true})",
       "invalid type: boolean `true`, expected struct GetTestSuiteRun at line 1 column 24"},
      // Keys of payload objects: duplicates fail before their value is read.
      {"{\"SystemCommand\":{\"requestUuid\":\"" + a + "\",\n\"requestUuid\":5}}",
       "duplicate field `requestUuid` at line 2 column 13"},
      {"{\"DUTGetBinaryImages\":{\"requestUuid\":\"" + a + "\",\"filterByTag\":null,\n\"filterByTag\":null}}",
       "duplicate field `filterByTag` at line 2 column 13"},
      {"{\"SystemCommand\":{\"requestUuid\":\"" + a + "\"\n}}", "missing field `runCommand` at line 2 column 0"},
      {R"({"DUTRestart":{}})", "missing field `requestUuid` at line 1 column 15"},
      {R"({"TestCaseRunsRemove":{"testCaseUuid":null}})",
       "invalid type: null, expected a UUID string at line 1 column 42"},
      {"{\"BinaryImageProgramsGetStdout\":{\"requestUuid\":\"" + a + "\",\"binaryImageProgramUuid\":\"" + a + "\"\n}}",
       "missing field `uuid` at line 2 column 0"},
      {"{\"TestCaseRunsGetAll\":{\"requestUuid\":\"" + a + "\"\n}}", "missing field `testCaseUuid` at line 2 column 0"},
      {"{\"TestSuitesStartRun\":{\"requestUuid\":\"" + a + "\",\"testSuiteUuid\":\"" + a + "\"\n}}",
       "missing field `note` at line 2 column 0"},
      // Field values.
      {"{\"DUTSetConfig\":{\"requestUuid\":\"" + a +
           "\",\n\"deployerType\":null,\"label\":\"l\",\"configData\":\"d\"}}",
       "expected value at line 2 column 16"},
      {"{\"DUTGetConfigs\":{\"requestUuid\":\"" + a + "\",\n\"deployerType\":\"jtag\"}}",
       "unknown variant `jtag`, expected `openocd` or `avr` at line 2 column 21"},
      {"{\"DUTGetConfigs\":{\"requestUuid\":\"" + a + "\",\n\"deployerType\":{\"avr\":1}}}",
       "invalid type: integer `1`, expected unit at line 2 column 23"},
      {"{\"DUTGetConfigs\":{\"requestUuid\":\"" + a + "\",\n\"deployerType\":{\"avr\":null,\"openocd\":null}}}",
       "expected value at line 2 column 27"},
      {"{\"DUTGetConfigs\":{\"requestUuid\":\"" + a + "\",\n\"deployerType\":{\"avr\":null",
       "EOF while parsing an object at line 2 column 26"},
      {"{\"SystemCommand\":{\"requestUuid\":\"" + a + "\",\n\"runCommand\":\"Pause\"}}",
       "unknown variant `Pause`, expected one of `pause`, `resume`, `stop`, `abort` at line 2 column 20"},
      {"{\"FixtureGetTestScript\":{\"requestUuid\":\"" + a + "\",\"uuid\":\"" + a + "\",\n\"metadataLevel\":\"full\"}}",
       "unknown variant `full`, expected one of `none`, `basic`, `extended` at line 2 column 22"},
      {"{\"FixtureSetDebugTestScript\":{\"requestUuid\":\"" + a + "\",\n\"testScriptType\":\"test_case\"}}",
       "unknown variant `test_case`, expected `setup` or `test-case` at line 2 column 28"},
      {"{\"SystemSetConfigurationValues\":{\"requestUuid\":\"" + a +
           "\",\n\"configurationValues\":{\"hostname\":\"h\",\"ntp\":true}}}",
       "unknown variant `ntp`, expected one of `hostname`, `eulaAccepted`, `defaultDeployerType`, "
       "`defaultDeployerConfig`, `defaultDutConfig`, `defaultTestCaseResultsFormat`, `defaultTestCaseResultsFile`, "
       "`ntpEnabled`, `timezone` at line 2 column 43"},
      {"{\"SystemSetConfigurationValues\":{\"requestUuid\":\"" + a +
           "\",\n\"configurationValues\":{\"ntpEnabled\":true}}}",
       "invalid type: boolean `true`, expected a string at line 2 column 40"},
      {"{\"SystemSetConfigurationValues\":{\"requestUuid\":\"" + a + "\",\n\"configurationValues\":[]}}",
       "invalid type: sequence, expected a map at line 2 column 23"},
      {"{\"SystemRemoveConfigurationValues\":{\"requestUuid\":\"" + a + "\",\n\"configurationValues\":{}}}",
       "invalid type: map, expected a sequence at line 2 column 23"},
      {"{\"SystemNotificationsGet\":{\"requestUuid\":\"" + a + "\",\n\"lastN\":4294967296}}",
       "invalid value: integer `4294967296`, expected u32 at line 2 column 18"},
      {"{\"SystemNotificationsGet\":{\"requestUuid\":\"" + a + "\",\n\"lastN\":-1}}",
       "invalid value: integer `-1`, expected u32 at line 2 column 10"},
      {"{\"SystemNotificationsGet\":{\"requestUuid\":\"" + a + "\",\n\"lastN\":1e3}}",
       "invalid type: floating point `1000.0`, expected u32 at line 2 column 11"},
      {"{\"SystemFactoryReset\":{\"requestUuid\":\"" + a + "\",\n\"hardReset\":\"true\"}}",
       R"(invalid type: string "true", expected a boolean at line 2 column 18)"},
      {"{\"FixtureGetGPIO\":{\"requestUuid\":\"" + a + "\",\n\"gpioIndex\":-4}}",
       "invalid value: integer `-4`, expected usize at line 2 column 14"},
      {"{\"TestSuitesSetTestCasesOrder\":{\"requestUuid\":\"" + a + "\",\"testSuiteUuid\":\"" + a +
           "\",\n\"testCaseUuids\":null}}",
       "invalid type: null, expected a sequence at line 2 column 20"},
      {"{\"TestSuitesSetTestCasesOrder\":{\"requestUuid\":\"" + a + "\",\"testSuiteUuid\":\"" + a +
           "\",\n\"testCaseUuids\":[\"nope\"]}}",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 4 at line 2 column 23"},
      {"{\"SystemSetTime\":{\"requestUuid\":\"" + a + "\",\n\"time\":5}}",
       "invalid type: integer `5`, expected a string at line 2 column 8"},
  };
  // One check per case, so every case runs even when an earlier one fails.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.input), c.message) << c.input;
}

// Inputs in forms the writer never produces that the reader still accepts, with the values they
// read to.
TEST(Commands, ReadsWhatTheDeviceMaySend) {
  const std::string a(kA);
  const std::string b(kB);

  // Payloads without fields: any object, or the empty array.
  for (const std::string& text : std::vector<std::string>{
           R"({"Noop":{}})", R"({"Noop":[]})", R"({"Noop":{"x":1,"x":[{}]}})", R"( { "No\u006fp" : { } } )",
           "{\n\t\"Noop\"\r\n:\n{}\n}\n", R"({"Noop":{"x":)" + std::string(125, '[') + std::string(125, ']') + "}}"}) {
    const Command c = read(text);
    EXPECT_EQ(c.kind(), Command::Kind::Noop) << text;
  }

  // One payload type, two commands.
  const Command remove =
      read(R"({"TestCaseRunsRemove":{"testCaseUuid":")" + b + R"(","x":null,"requestUuid":")" + a + R"("}})");
  const Command remove_all = read(R"({"TestCaseRunsRemoveAll":[")" + a + R"(",")" + b + R"("]})");
  EXPECT_EQ(remove.kind(), Command::Kind::TestCaseRunsRemove);
  EXPECT_EQ(remove_all.kind(), Command::Kind::TestCaseRunsRemoveAll);
  // Index 17 is TestCaseRunsRemove and 19 TestCaseRunsRemoveAll; the object form, with its keys
  // reversed and an unknown "x", reads to the same payload as the array form.
  EXPECT_EQ(json::get<17>(remove.value), json::get<19>(remove_all.value));
  EXPECT_EQ(json::get<19>(remove_all.value).request_uuid, uuid(kA));
  // The array form's order is requestUuid, then testCaseUuid.
  EXPECT_EQ(json::get<19>(remove_all.value).test_case_uuid, uuid(kB));

  // The suite comes first in the array form of these three.
  const Command all_cases = read(R"({"TestSuitesGetAllTestCases":[")" + a + R"(",")" + b + R"("]})");
  EXPECT_EQ(json::get<commands::test_suites::GetAllTestCases>(all_cases.value).test_suite_uuid, uuid(kA));
  // Here kA, first in the array, lands in test_suite_uuid.
  EXPECT_EQ(json::get<commands::test_suites::GetAllTestCases>(all_cases.value).request_uuid, uuid(kB));

  // Unknown keys are skipped, whatever their order; both unit-enum forms read.
  const Command pause =
      read(R"({"SystemCommand":{"runCommand":{"abort":null},"extra":[1,{"a":2}],"requestUuid":")" + a + R"("}})");
  // runCommand comes before requestUuid and is written in the object form {"abort":null}.
  EXPECT_EQ(json::get<commands::system::Command>(pause.value).run_command, enums::CurrentRunCommand::Abort);

  // Optional fields: absent, null and a value; the level "none" is a value.
  const auto script = [&](std::string_view level) {
    return json::get<commands::fixture::GetTestScript>(
        read(R"({"FixtureGetTestScript":{"requestUuid":")" + a + R"(","uuid":")" + b + "\"" + std::string(level) + "}}")
            .value);
  };
  EXPECT_EQ(script("").metadata_level, std::nullopt);
  EXPECT_EQ(script(R"(,"metadataLevel":null)").metadata_level, std::nullopt);
  // "none" is a level of its own, NoMetadata, not an empty optional.
  EXPECT_EQ(script(R"(,"metadataLevel":"none")").metadata_level, enums::MetadataLevel::NoMetadata);
  // The object form of a unit enum, its key with a null value, reads as that level.
  EXPECT_EQ(script(R"(,"metadataLevel":{"extended":null})").metadata_level, enums::MetadataLevel::Extended);

  // Configuration values: a set collapses repeats, a map keeps the later text;
  // both hold their entries in declaration order and are written in it.
  const Command removed = read(R"({"SystemRemoveConfigurationValues":{"requestUuid":")" + a +
                               R"(","configurationValues":["timezone","ntpEnabled",{"hostname":null},"timezone"]}})");
  // Four entries in, three out: the repeated "timezone" collapses and {"hostname":null} reads as
  // hostname.
  EXPECT_EQ(json::to_string(removed), R"({"SystemRemoveConfigurationValues":{"requestUuid":")" + a +
                                          R"(","configurationValues":["hostname","ntpEnabled","timezone"]}})");
  const Command set = read(R"({"SystemSetConfigurationValues":{"requestUuid":")" + a +
                           R"(","configurationValues":{"timezone":"UTC","hostname":"one","timezone":"CET"}}})");
  // The second "timezone" replaces "UTC" with "CET", and hostname is written first.
  EXPECT_EQ(json::to_string(set), R"({"SystemSetConfigurationValues":{"requestUuid":")" + a +
                                      R"(","configurationValues":{"hostname":"one","timezone":"CET"}}})");

  // The list of test cases keeps its order and its repeats; the empty list reads.
  const Command order = read(R"({"TestSuitesSetTestCasesOrder":{"requestUuid":")" + a + R"(","testSuiteUuid":")" + a +
                             R"(","testCaseUuids":[")" + b + R"(",")" + a + R"(",")" + b + R"("]}})");
  EXPECT_EQ(json::get<commands::test_suites::SetTestCasesOrder>(order.value).test_case_uuids,
            (std::vector<Uuid>{uuid(kB), uuid(kA), uuid(kB)}));
  // The array form, whose third element is the list, here empty.
  const Command no_order = read(R"({"TestSuitesSetTestCasesOrder":[")" + a + R"(",")" + a + R"(",[]]})");
  EXPECT_TRUE(json::get<commands::test_suites::SetTestCasesOrder>(no_order.value).test_case_uuids.empty());

  // Limits and texts taken as they come.
  const Command last = read(R"({"SystemNotificationsGet":{"requestUuid":")" + a + R"(","lastN":4294967295}})");
  // The largest u32 reads; one more fails in ReadFailures.
  EXPECT_EQ(json::get<commands::system::GetNotifications>(last.value).last_n, 4294967295u);
  // Array form: requestUuid, the largest 64-bit GPIO index, then false.
  const Command gpio = read(R"({"FixtureSetGPIO":[")" + a + R"(",18446744073709551615,false]})");
  EXPECT_EQ(json::get<commands::fixture::SetGPIO>(gpio.value).gpio_index.value, 18446744073709551615ull);
  const Command time = read(R"({"SystemSetTime":{"requestUuid":")" + a + R"(","time":"not a date"}})");
  // The time text is kept as read, without being checked as a date.
  EXPECT_EQ(json::get<commands::system::SetTime>(time.value).time, "not a date");
  const Command wifi =
      read(R"({"SystemConnectWifi":{"requestUuid":")" + a + R"(","ssid":"home","passphrase":"s3cret"}})");
  // The passphrase reads as sent; masking applies only when writing.
  EXPECT_EQ(json::get<commands::system::ConnectWifi>(wifi.value).passphrase, "s3cret");

  // The DUT and deployer configuration records read alike but are types of their own.
  const std::string payload = R"({"requestUuid":")" + a + R"(","deployerType":"avr"})";
  // The same payload text read under two variants gives two distinct payload types, each with the
  // same deployer type.
  const Command dut = read(R"({"DUTGetConfigs":)" + payload + "}");
  const Command deployer = read(R"({"DeployerGetConfigs":)" + payload + "}");
  static_assert(!std::is_same_v<commands::dut::GetConfigs, commands::deployer::GetConfigs>);
  static_assert(!std::is_same_v<commands::dut::Restart, commands::fixture::Restart>);
  static_assert(!std::is_same_v<commands::system::GetInfo, commands::fixture::GetInfo>);
  EXPECT_EQ(json::get<commands::dut::GetConfigs>(dut.value).deployer_type, enums::DeployerType::Avr);
  EXPECT_EQ(json::get<commands::deployer::GetConfigs>(deployer.value).deployer_type, enums::DeployerType::Avr);
}

TEST(Commands, PrettyText) {
  const std::string a(kA);
  const std::string b(kB);
  // Pretty texts indent two spaces per level; the passphrase is written as the mask, testSuiteUuid
  // comes before requestUuid for GetAllTestCases, empty optionals are written as null, an empty
  // set as [], and index 19 selects TestCaseRunsRemoveAll for the shared payload type.
  const struct {
    Command command;
    std::string pretty;
  } cases[] = {
      {Command(commands::Noop{}), "{\n  \"Noop\": {}\n}"},
      {Command(commands::system::ConnectWifi{uuid(kA), "home", "s3cret"}),
       "{\n  \"SystemConnectWifi\": {\n    \"requestUuid\": \"" + a +
           "\",\n    \"ssid\": \"home\",\n    \"passphrase\": \"********\"\n  }\n}"},
      {Command(commands::test_suites::GetAllTestCases{uuid(kA), uuid(kB)}),
       "{\n  \"TestSuitesGetAllTestCases\": {\n    \"testSuiteUuid\": \"" + a + "\",\n    \"requestUuid\": \"" + b +
           "\"\n  }\n}"},
      {Command(commands::dut::ProgramBinaryImage{uuid(kA), uuid(kB), std::nullopt, std::nullopt, std::nullopt}),
       "{\n  \"DUTProgramBinaryImage\": {\n    \"requestUuid\": \"" + a + "\",\n    \"uuid\": \"" + b +
           "\",\n    \"deployerType\": null,\n    \"deployerConfigLabel\": null,\n    \"dutConfigLabel\": null\n  "
           "}\n}"},
      {Command(commands::system::RemoveConfigurationValues{uuid(kA), {}}),
       "{\n  \"SystemRemoveConfigurationValues\": {\n    \"requestUuid\": \"" + a +
           "\",\n    \"configurationValues\": []\n  }\n}"},
      {Command(std::in_place_index<19>, commands::test_case_runs::RemoveTestCaseRun{uuid(kA), uuid(kB)}),
       "{\n  \"TestCaseRunsRemoveAll\": {\n    \"requestUuid\": \"" + a + "\",\n    \"testCaseUuid\": \"" + b +
           "\"\n  }\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_string_pretty(c.command), c.pretty);
}

TEST(Commands, DebugText) {
  const std::string a(kA);
  // Debug texts print a fieldless payload by its name alone, sets and maps in enum order whatever
  // order they were built in, an empty optional as None and a present one as Some(...), and the
  // passphrase as the mask.
  const struct {
    Command command;
    std::string debug;
  } cases[] = {
      {Command(commands::Noop{}), "Noop(Noop)"},
      {Command(commands::system::CaptureDisplay{}), "SystemCaptureDisplay(CaptureDisplay)"},
      {Command(commands::system::Command{uuid(kA), enums::CurrentRunCommand::Pause}),
       "SystemCommand(Command { request_uuid: " + a + ", run_command: Pause })"},
      {Command(commands::system::ConnectWifi{uuid(kA), "home", "s3cret"}),
       "SystemConnectWifi(ConnectWifi { request_uuid: " + a + R"(, ssid: "home", passphrase: "********" }))"},
      {Command(commands::system::SetConfigurationValues{
           uuid(kA), {{enums::ConfigurationValue::Timezone, "UTC"}, {enums::ConfigurationValue::Hostname, "h"}}}),
       "SystemSetConfigurationValues(SetConfigurationValues { request_uuid: " + a +
           R"(, configuration_values: {Hostname: "h", Timezone: "UTC"} }))"},
      {Command(commands::system::RemoveConfigurationValues{
           uuid(kA), {enums::ConfigurationValue::NtpEnabled, enums::ConfigurationValue::EulaAccepted}}),
       "SystemRemoveConfigurationValues(RemoveConfigurationValues { request_uuid: " + a +
           ", configuration_values: {EulaAccepted, NtpEnabled} })"},
      {Command(commands::deployer::GetConfigs{uuid(kA), enums::DeployerType::OpenOcd}),
       "DeployerGetConfigs(GetConfigs { request_uuid: " + a + ", deployer_type: OpenOcd })"},
      {Command(std::in_place_index<17>, commands::test_case_runs::RemoveTestCaseRun{uuid(kA), uuid(kA)}),
       "TestCaseRunsRemove(RemoveTestCaseRun { request_uuid: " + a + ", test_case_uuid: " + a + " })"},
      {Command(commands::test_suite_runs::GetAllTestSuiteRuns{uuid(kA), std::nullopt}),
       "TestSuiteRunsGetAll(GetAllTestSuiteRuns { request_uuid: " + a + ", filter_by_test_suite_uuid: None })"},
      {Command(commands::fixture::GetTestScript{uuid(kA), uuid(kA), enums::MetadataLevel::NoMetadata}),
       "FixtureGetTestScript(GetTestScript { request_uuid: " + a + ", uuid: " + a +
           ", metadata_level: Some(NoMetadata) })"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_debug(c.command), c.debug);

  // The alternate form puts each nested level on its own line, indented four spaces per level,
  // with a trailing comma after every field and after the payload.
  EXPECT_EQ(to_debug_alt(Command(commands::system::ConnectWifi{uuid(kA), "home", "s3cret"})),
            "SystemConnectWifi(\n    ConnectWifi {\n        request_uuid: " + a +
                ",\n        ssid: \"home\",\n        passphrase: \"********\",\n    },\n)");
}

}  // namespace commands_test
