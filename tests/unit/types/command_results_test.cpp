/*
 * Tests reading and writing CommandResult, whose single key "success" carries a string and "error"
 * a VeltoError, and CommandCompleted, the event record that pairs a command with its result. Every
 * read goes through both json::from_slice and json::from_str by way of the two helpers below. The
 * two readers must agree on the value or on the exact error, so each case checks both at once.
 * Failure cases fix the full message text, including line and column.
 */
#include "velto_types/command_results.hpp"

#include <string>

#include <gtest/gtest.h>

namespace command_results_test {

using namespace velto_types;
using enums::CommandResult;
using events::CommandCompleted;

namespace {

constexpr std::string_view kA = "00000000-0000-0000-0000-00000000000a";

// 92 bytes; the failure columns below count them.
const std::string kCommand = R"({"SystemCommand":{"requestUuid":")" + std::string(kA) + R"(","runCommand":"stop"}})";

// Returns the shared error text when both readers fail; if either reads, it returns "read without
// error" instead, so a case that expects failure mismatches visibly and a case can also expect
// success.
template <class T>
std::string read_error(std::string_view text) {
  auto slice = json::from_slice<T>(text);
  auto str = json::from_str<T>(text);
  if (slice || str) return "read without error";
  // The two errors are compared as values, not only by their printed text.
  EXPECT_EQ(slice.error(), str.error()) << text;
  return slice.error().to_string();
}

// Returns the value both readers agree on; when either fails, the failure is reported and a
// default T comes back so the later checks run on it rather than on an empty result.
template <class T>
T read(std::string_view text) {
  auto slice = json::from_slice<T>(text);
  auto str = json::from_str<T>(text);
  EXPECT_TRUE(slice) << text << "\n" << slice.error().to_string();
  EXPECT_TRUE(str) << text << "\n" << str.error().to_string();
  if (!slice || !str) return T{};
  EXPECT_EQ(*slice, *str);
  return *slice;
}

}  // namespace

TEST(CommandResults, ReadsBothOutcomes) {
  // Whitespace around the object, the key and the colon is accepted.
  const CommandResult ok = read<CommandResult>(R"( {"success" : "done"} )");
  EXPECT_EQ(ok.kind(), CommandResult::Kind::Success);
  EXPECT_EQ(std::get<std::string>(ok.value), "done");
  EXPECT_EQ(to_debug(ok), R"(Success("done"))");
  EXPECT_EQ(json::to_string_pretty(ok), "{\n  \"success\": \"done\"\n}");

  const CommandResult failed =
      read<CommandResult>(R"({"error":{"statusCode":400,"reason":"Bad Request","message":"no such script"}})");
  ASSERT_EQ(failed.kind(), CommandResult::Kind::Error);
  EXPECT_EQ(
      to_debug(failed),
      R"(Error(BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "no such script" })))");
  EXPECT_EQ(json::to_string_pretty(failed),
            "{\n  \"error\": {\n    \"statusCode\": 400,\n    \"reason\": \"Bad Request\",\n    \"message\": \"no such "
            "script\"\n  }\n}");
}

// The result object must hold exactly one key, in lower case, with a payload of the right type:
// "{}" fails at its closing brace, and a second key fails at the comma before it, column 15. A
// bare string tag is refused as a unit variant, since both outcomes carry data, and a statusCode
// written as a string matches no VeltoError variant.
TEST(CommandResults, ReadFailures) {
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("success")", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {R"("error")", "invalid type: unit variant, expected newtype variant at line 1 column 7"},
      {R"("Success")", "unknown variant `Success`, expected `success` or `error` at line 1 column 9"},
      {R"({"Success":"x"})", "unknown variant `Success`, expected `success` or `error` at line 1 column 10"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"success":"a","error":{}})", "expected value at line 1 column 15"},
      {R"({"success":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"success":"a")", "EOF while parsing an object at line 1 column 14"},
      {R"({7:"a"})", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
      {R"(["success","a"])", "expected value at line 1 column 1"},
      {R"({"error":{"statusCode":"400","reason":"r","message":"m"}})",
       "data did not match any variant of untagged enum VeltoError at line 1 column 56"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<CommandResult>(c.input), c.message) << c.input;
}

TEST(CommandCompleted, ReadsFromEventTextsAndReplyBodies) {
  const std::string body = "{\n  \"command\": " + kCommand + ",\n  \"result\": {\"success\": \"stopped\"}\n}";
  // eventType is skipped whatever it holds, and the record always names its kind.
  for (const std::string& event_type :
       {std::string(), std::string(R"("eventType":"commandCompleted",)"), std::string(R"("eventType":"other",)"),
        std::string(R"("eventType":[1,{"a":null}],)"), std::string(R"("eventType":5,)")}) {
    // substr(1) drops the body's opening brace so the eventType prefix lands right after it; the
    // empty prefix gives back the body unchanged.
    const std::string text = "{" + event_type + body.substr(1);
    const CommandCompleted completed = read<CommandCompleted>(text);
    EXPECT_EQ(completed.event_type, "commandCompleted") << text;
    EXPECT_EQ(completed.command.kind(), commands::Command::Kind::SystemCommand);
    // SystemCommand yields a request UUID, and it is the one written in kCommand.
    EXPECT_EQ(completed.command.as_request_uuid()->get_request_uuid(), *Uuid::parse(kA));
    EXPECT_EQ(std::get<std::string>(completed.result.value), "stopped");
  }

  // The array form holds the command and the result only.
  const CommandCompleted from_array = read<CommandCompleted>("[" + kCommand + R"(,{"success":"stopped"}])");
  // The two-element array, command first and result second, reads to the same record as the object
  // form.
  EXPECT_EQ(from_array, read<CommandCompleted>(body));
}

TEST(CommandCompleted, PrintsEventTypeCommandResult) {
  // The keys arrive result first and without eventType; the writer adds eventType and puts the
  // fields in the order eventType, command, result.
  const CommandCompleted completed = read<CommandCompleted>(R"({"result":{"success":"ok"},"command":{"Noop":{}}})");
  EXPECT_EQ(json::to_string_pretty(completed),
            "{\n  \"eventType\": \"commandCompleted\",\n  \"command\": {\n    \"Noop\": {}\n  },\n  \"result\": {\n    "
            "\"success\": \"ok\"\n  }\n}");
  EXPECT_EQ(to_debug(completed), R"(CommandCompleted { event_type: "commandCompleted", command: Noop(Noop), )"
                                 R"(result: Success("ok") })");

  // Written and read back, a completion keeps its command and result.
  const CommandCompleted wifi = read<CommandCompleted>(
      R"({"command":{"SystemConnectWifi":{"requestUuid":")" + std::string(kA) +
      R"(","ssid":"home","passphrase":"s3cret"}},"result":{"error":{"statusCode":400,"reason":"r","message":"m"}}})");
  const std::string printed = json::to_string_pretty(wifi);
  // The passphrase is masked in the pretty text and in the debug text alike.
  EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
  EXPECT_EQ(to_debug(wifi).find("s3cret"), std::string::npos);
  const CommandCompleted again = read<CommandCompleted>(printed);
  // Only the result and the ssid are compared, because the text read back carries the masked
  // passphrase, not the one first read.
  EXPECT_EQ(again.result, wifi.result);
  EXPECT_EQ(json::get<commands::system::ConnectWifi>(again.command.value).ssid, "home");

  // A general error keeps its message when printed, so it reads back whole.
  CommandCompleted general;
  general.command = commands::Command(commands::Noop{});
  error::General record;
  record.status_code = 500;
  record.reason = "Internal Server Error";
  record.message = "hidden";
  general.result = CommandResult(error::VeltoError(record));
  const std::string general_text = json::to_string_pretty(general);
  // Unlike the passphrase, the message is written as given.
  EXPECT_NE(general_text.find(R"("message": "hidden")"), std::string::npos) << general_text;
  EXPECT_EQ(read<CommandCompleted>(general_text).result, general.result);
}

TEST(CommandCompleted, ReadFailures) {
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {"[]", "invalid length 0, expected struct CommandCompleted with 2 elements at line 1 column 2"},
      {"[" + kCommand + "]", "invalid length 1, expected struct CommandCompleted with 2 elements at line 1 column 94"},
      {"[" + kCommand + R"(,{"success":"a"},"commandCompleted"])", "trailing characters at line 1 column 111"},
      {R"("commandCompleted")",
       R"(invalid type: string "commandCompleted", expected struct CommandCompleted at line 1 column 18)"},
      {R"({"eventType":"commandCompleted"})", "missing field `command` at line 1 column 31"},
      {R"({"result":{"success":"a"}})", "missing field `command` at line 1 column 25"},
      {"{\"command\":" + kCommand + "}", "missing field `result` at line 1 column 103"},
      {"{\"command\":" + kCommand + ",\n\"command\":{}}", "duplicate field `command` at line 2 column 9"},
      {"{\"command\":" + kCommand + ",\"result\":{\"success\":\"a\"},\n\"result\":5}",
       "duplicate field `result` at line 2 column 8"},
      // A command that does not read fails the whole record.
      {"{\"command\":{\"Noop\":{}},\"result\":{\"success\":\"a\"},\n\"x\":{\"SystemCommand\":{}}} ",
       "read without error"},
      {"{\"result\":{\"success\":\"a\"},\n\"command\":{\"SystemCommand\":{}}}",
       "missing field `requestUuid` at line 2 column 28"},
      {R"({"command":{"Noop":{}},"result":{"success":"a"}} {})", "trailing characters at line 1 column 50"},
  };
  // Expecting "read without error" asserts success: the unknown key "x" is skipped unread although
  // its value would fail as a command.
  for (const auto& c : cases) EXPECT_EQ(read_error<CommandCompleted>(c.input), c.message) << c.input;
}

}  // namespace command_results_test
