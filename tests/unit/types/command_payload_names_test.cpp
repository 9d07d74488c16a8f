// The short names of the command payloads, which debug texts and reader
// messages ("struct GetTestScript") show. Many payloads are written once as a
// template and named where they are used; a name given wrongly there shows
// nowhere else.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "velto_types/commands.hpp"

namespace command_payload_names_test {

using namespace velto_types;
using commands::Command;

namespace {

template <std::size_t I>
using Payload = std::variant_alternative_t<I, Command::Variant>;

// The families whose payloads carry the command's name without the family.
constexpr std::string_view kPrefixes[] = {"Fixture", "DUT", "Deployer", "Software"};

template <std::size_t... I>
std::size_t check_names(std::index_sequence<I...>) {
  std::size_t checked = 0;
  const auto check = [&](std::string_view command, std::string_view payload) {
    for (const std::string_view prefix : kPrefixes) {
      if (command.substr(0, prefix.size()) != prefix) continue;
      EXPECT_EQ(payload, command.substr(prefix.size())) << command;
      ++checked;
    }
  };
  (check(Command::variant_names[I], Payload<I>::wire_name), ...);
  return checked;
}

TEST(CommandPayloads, ShortNamesAreTheCommandNamesWithoutTheFamily) {
  // 31 fixture, 22 DUT, 6 deployer and 3 software commands.
  EXPECT_EQ(check_names(std::make_index_sequence<Command::variant_count>{}), 62u);
}

// The same record in two families stays two types, so that each command has
// a payload type of its own.
static_assert(!std::is_same_v<commands::dut::Restart, commands::fixture::Restart>);
static_assert(!std::is_same_v<commands::dut::SetReset, commands::fixture::SetReset>);
static_assert(!std::is_same_v<commands::dut::GetReset, commands::fixture::GetReset>);
static_assert(!std::is_same_v<commands::dut::GetConfig, commands::deployer::GetConfig>);

TEST(CommandPayloads, SharedShapesReadAndPrintUnderTheirOwnNames) {
  const std::string a = "00000000-0000-0000-0000-00000000000a";
  const struct {
    std::string text;
    std::string debug;
  } cases[] = {
      {R"({"DUTGetBinaryImagesMetadata":{"requestUuid":")" + a +
           R"(","includeExtendedMetadata":true,"filterByTag":"t"}})",
       "DUTGetBinaryImagesMetadata(GetBinaryImagesMetadata { request_uuid: " + a +
           R"(, include_extended_metadata: true, filter_by_tag: Some("t") }))"},
      {R"({"FixtureRemoveTestScripts":{"requestUuid":")" + a + R"(","filterByTag":null}})",
       "FixtureRemoveTestScripts(RemoveTestScripts { request_uuid: " + a + ", filter_by_tag: None })"},
      {R"({"DUTAddBinaryImageTag":{"requestUuid":")" + a + R"(","uuid":")" + a + R"(","tag":"x"}})",
       "DUTAddBinaryImageTag(AddBinaryImageTag { request_uuid: " + a + ", uuid: " + a + R"(, tag: "x" }))"},
      {R"({"FixtureSetTestScriptMetadata":{"requestUuid":")" + a + R"(","uuid":")" + a +
           R"(","label":"l","version":null}})",
       "FixtureSetTestScriptMetadata(SetTestScriptMetadata { request_uuid: " + a + ", uuid: " + a +
           R"(, label: Some("l"), version: None }))"},
      {R"({"FixtureRunAdHocTestScript":{"requestUuid":")" + a + R"("}})",
       "FixtureRunAdHocTestScript(RunAdHocTestScript { request_uuid: " + a + " })"},
      {R"({"DUTSetReset":{"requestUuid":")" + a + R"(","state":true}})",
       "DUTSetReset(SetReset { request_uuid: " + a + ", state: true })"},
      {R"({"DeployerAddConfig":{"requestUuid":")" + a +
           R"(","deployerType":"openocd","label":"l",)"
           R"("configData":"d"}})",
       "DeployerAddConfig(AddConfig { request_uuid: " + a +
           R"(, deployer_type: OpenOcd, label: "l", config_data: "d" }))"},
  };
  for (const auto& c : cases) {
    const auto read = json::from_str<Command>(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(to_debug(*read), c.debug);
    EXPECT_EQ(json::to_string(*read), c.text);
  }
  // A record of the wrong kind is named in the message.
  const auto wrong = json::from_str<Command>(R"({"FixtureGetTestScript":[]})");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().to_string().find("struct GetTestScript"), std::string::npos) << wrong.error().to_string();
}

}  // namespace

}  // namespace command_payload_names_test
