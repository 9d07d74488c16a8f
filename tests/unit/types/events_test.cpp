// Event records: the thirteen readers of event-stream texts (which never look
// at the kind), and the writer and debug text of `Event`.

#include "velto_types/events.hpp"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace events_test {

using namespace velto_types;
using namespace velto_types::events;

namespace {

// Four distinct UUID texts shared by every case. Each is 36 characters, so a quoted one, q(R), is
// 38 characters wide. The column numbers in the expected errors are counted from these widths.
const std::string R = "00000000-0000-4000-8000-000000000001";
const std::string A = "00000000-0000-4000-8000-00000000000a";
const std::string B = "00000000-0000-4000-8000-00000000000b";
const std::string P = "00000000-0000-4000-8000-0000000000cc";

// Wraps a text in double quotes so that it can stand as a JSON string element in the array forms
// built below.
std::string q(const std::string& s) { return '"' + s + '"'; }

// The record's debug text, or "error: " and the positioned message.
template <auto Reader>
std::string read(std::string_view text) {
  // Reader is a non-type template argument, so read<f> is a plain function taking a string_view.
  // That lets it sit in Case::read beside readers of other record types, and each case yields one
  // comparable string.
  auto record = Reader(text);
  // Only the error's text is compared, so a case pins both the message and its line and column
  // position.
  if (!record) return "error: " + record.error().to_string();
  return to_debug(*record);
}

// One table row: the input text, the reader to apply, and either the expected debug text or the
// expected "error: ..." string.
struct Case {
  std::string text;
  std::function<std::string(std::string_view)> read;
  std::string expected;
};

void run(const std::vector<Case>& cases) {
  // Streaming c.text into the failure message names the input of a failing row, since every row
  // shares one EXPECT_EQ.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

// The input lists B, A, B, yet the expected debug text lists A then B, each once. The uuid
// collection therefore comes out ordered and without repeats, whatever the input order or
// duplicates.
const std::string scripts_changed = "TestScriptsChanged { request_uuid: " + R +
                                    ", event_type: \"testScriptsChanged\", test_script_uuids: {" + A + ", " + B + "} }";
// Object-form text with only the two data members and no eventType member. Its length is 191
// characters, which the trailing-characters case below relies on.
const std::string scripts_text =
    R"({"requestUuid":")" + R + R"(","testScriptUuids":[")" + B + R"(",")" + A + R"(",")" + B + R"("]})";

}  // namespace

// Object-form readers match keys exactly and ignore any eventType member. The event_type in the
// result always comes from the reader's own kind, never from the text.
TEST(EventReaders, ObjectFormAndKindBlindness) {
  const auto changed = read<read_test_scripts_changed_text>;
  const auto added = read<read_test_scripts_added_text>;
  const std::string members = R"("requestUuid":")" + R + R"(","testScriptUuids":[")" + B + R"(",")" + A + R"("])";
  run({
      {scripts_text, changed, scripts_changed},
      // `eventType` is skipped whatever it holds; the kind's own text is set.
      {"{\"eventType\":\"testScriptsAdded\"," + members + "}", changed, scripts_changed},
      {"{\"eventType\":[1,{\"x\":null}]," + members + ",\"eventType\":7}", changed, scripts_changed},
      {" \n{" + members + "}\t\r\n", changed, scripts_changed},
      // The same members read as the other kind, with that kind's text.
      {"{\"eventType\":\"testScriptsChanged\"," + members + "}", added,
       "TestScriptsAdded { request_uuid: " + R + ", event_type: \"testScriptsAdded\", test_script_uuids: {" + A + ", " +
           B + "} }"},
      {R"({"requestUuid":")" + R + R"(","testScriptUuids":[]})", changed,
       "TestScriptsChanged { request_uuid: " + R + ", event_type: \"testScriptsChanged\", test_script_uuids: {} }"},
      // Keys compare exactly.
      {R"({"requestuuid":")" + R + R"(","testScriptUuids":[]})", changed,
       "error: missing field `requestUuid` at line 1 column 74"},
      {R"({"requestUuid":")" + R + R"(","requestUuid":")" + R + R"(","testScriptUuids":[]})", changed,
       "error: duplicate field `requestUuid` at line 1 column 67"},
      {R"({"requestUuid":null,"testScriptUuids":[]})", changed,
       "error: invalid type: null, expected a UUID string at line 1 column 19"},
      {R"({"requestUuid":")" + R + R"(","testScriptUuids":null})", changed,
       "error: invalid type: null, expected a sequence at line 1 column 76"},
      // The tagged form the writer produces is not the record.
      {R"({"TestScriptsChanged":)" + scripts_text + "}", changed,
       "error: missing field `requestUuid` at line 1 column 213"},
      {"", changed, "error: EOF while parsing a value at line 1 column 0"},
      {" \n ", changed, "error: EOF while parsing a value at line 2 column 1"},
      {"null", changed, "error: invalid type: null, expected struct TestScriptsChanged at line 1 column 4"},
      {"\"x\"", changed, "error: invalid type: string \"x\", expected struct TestScriptsChanged at line 1 column 3"},
      {"12", changed, "error: invalid type: integer `12`, expected struct TestScriptsChanged at line 1 column 2"},
      {"true", changed, "error: invalid type: boolean `true`, expected struct TestScriptsChanged at line 1 column 4"},
      {scripts_text + " {}", changed, "error: trailing characters at line 1 column 193"},
  });
}

// Each reader also takes a positional array whose length must equal the record's full member
// count, counting optionals. Too short an array is reported at its closing bracket, and anything
// after the closing bracket is reported as trailing characters.
TEST(EventReaders, ArrayForms) {
  const auto changed = read<read_test_scripts_changed_text>;
  const auto started = read<read_test_script_run_started_text>;
  const auto suites = read<read_test_suites_added_text>;
  const auto completed = read<read_binary_image_program_completed_text>;
  // Column arithmetic for the short arrays: "[" plus 38 for q(R) puts "]" at column 40, and "[]"
  // puts it at column 2. In "[" + q(R) + ",[],null]", the array closes at column 43, so the error
  // falls on the "n" at 44.
  run({
      {"[" + q(R) + ",[" + q(B) + "," + q(A) + "]]", changed, scripts_changed},
      {"[" + q(R) + "]", changed,
       "error: invalid length 1, expected struct TestScriptsChanged with 2 elements at line 1 column 40"},
      {"[]", changed, "error: invalid length 0, expected struct TestScriptsChanged with 2 elements at line 1 column 2"},
      {"[" + q(R) + ",[],null]", changed, "error: trailing characters at line 1 column 44"},
      {"[" + q(R) + ",[" + q(A) + "]]", suites,
       "TestSuitesAdded { request_uuid: " + R + ", event_type: \"testSuitesAdded\", test_suite_uuids: {" + A + "} }"},
      {"[" + q(R) + "]", suites,
       "error: invalid length 1, expected struct TestSuitesAdded with 2 elements at line 1 column 40"},
      // Every optional member has its place in the array.
      {"[" + q(R) + ",null,null,null,null]", started,
       "TestScriptRunStarted { request_uuid: " + R +
           ", event_type: \"testScriptRunStarted\", setup_script_uuid: None, test_case_script_uuid: None, "
           "setup_script_run_uuid: None, test_case_script_run_uuid: None }"},
      {"[" + q(R) + ",null]", started,
       "error: invalid length 2, expected struct TestScriptRunStarted with 5 elements at line 1 column 45"},
      {"[" + q(R) + ",null," + q(P) + ",\"success\",\"\",7]", completed,
       "BinaryImageProgramCompleted { request_uuid: " + R +
           ", event_type: \"binaryImageProgramCompleted\", binary_image_uuid: None, binary_image_program_uuid: " + P +
           ", binary_image_program_result: Success, stdout: \"\", total_output_size: Some(7) }"},
      {"[" + q(R) + "]", completed,
       "error: invalid length 1, expected struct BinaryImageProgramCompleted with 6 elements at line 1 column 40"},
  });
}

// Integer members here reject negative numbers and any floating-point literal, including 1e3,
// which is reported as 1000.0. A run-completed text also reads as run-started, because the started
// record's members are a subset.
TEST(EventReaders, TestScriptRecords) {
  const auto check = read<read_test_script_check_completed_text>;
  const auto run_started = read<read_test_script_run_started_text>;
  const auto run_completed = read<read_test_script_run_completed_text>;
  // The check-completed text minus its final member, so each case only varies lineNumber and the
  // error column moves with that value's width.
  const std::string check_prefix = R"({"requestUuid":")" + R + R"(","errorString":"","bytesUsed":1,"bytesTotal":2,)";
  const std::string completed_text = R"({"eventType":"testScriptRunCompleted","requestUuid":")" + R +
                                     R"(","setupScriptUuid":null,"testCaseScriptRunUuid":")" + A +
                                     R"(","testScriptRunResult":"pass","stdout":"ok\n"})";
  // The missing-field errors show which members are required: for run-completed,
  // testScriptRunResult and stdout must appear, while the uuid members may be absent and come out
  // as None.
  run({
      {check_prefix + R"("lineNumber":0})", check,
       "TestScriptCheckCompleted { request_uuid: " + R +
           ", event_type: \"testScriptCheckCompleted\", error_string: \"\", line_number: 0, bytes_used: 1, "
           "bytes_total: 2 }"},
      {check_prefix + R"("lineNumber":-1})", check,
       "error: invalid value: integer `-1`, expected usize at line 1 column 115"},
      {check_prefix + R"("lineNumber":1.5})", check,
       "error: invalid type: floating point `1.5`, expected usize at line 1 column 116"},
      {check_prefix + R"("lineNumber":1e3})", check,
       "error: invalid type: floating point `1000.0`, expected usize at line 1 column 116"},
      {completed_text, run_completed,
       "TestScriptRunCompleted { request_uuid: " + R +
           ", event_type: \"testScriptRunCompleted\", setup_script_uuid: None, test_case_script_uuid: None, "
           "setup_script_run_uuid: None, test_case_script_run_uuid: Some(" +
           A + "), test_script_run_result: Pass, stdout: \"ok\\n\" }"},
      // A completed run carries every member of a started one.
      {completed_text, run_started,
       "TestScriptRunStarted { request_uuid: " + R +
           ", event_type: \"testScriptRunStarted\", setup_script_uuid: None, test_case_script_uuid: None, "
           "setup_script_run_uuid: None, test_case_script_run_uuid: Some(" +
           A + ") }"},
      // ...but a started run lacks the result and the output.
      {R"({"requestUuid":")" + R + R"(","eventType":"testScriptRunStarted"})", run_completed,
       "error: missing field `testScriptRunResult` at line 1 column 88"},
      {R"({"requestUuid":")" + R + R"(","testScriptRunResult":"pass"})", run_completed,
       "error: missing field `stdout` at line 1 column 82"},
      {R"({"requestUuid":")" + R + R"(","stdout":"","testScriptRunResult":"passed"})", run_completed,
       "error: unknown variant `passed`, expected one of `unfinished`, `pass`, `passStopped`, `failAssertion`, "
       "`failException`, `abort`, `errorBytecode`, `errorStdoutBufferFull`, `errorResultsBufferFull`, "
       "`errorOutOfMemory`, `errorUnknown` at line 1 column 96"},
  });
}

// Covers optional numbers that may be absent, null or at the u64 limit, records that share their
// members, and unknown keys such as "extra", which are skipped rather than rejected.
TEST(EventReaders, BinaryImageAndTestSuiteRecords) {
  const auto prog_started = read<read_binary_image_program_started_text>;
  const auto prog_completed = read<read_binary_image_program_completed_text>;
  const auto images_added = read<read_binary_images_added_text>;
  const auto images_changed = read<read_binary_images_changed_text>;
  const auto suite_started = read<read_test_suite_run_started_text>;
  const auto suite_completed = read<read_test_suite_run_completed_text>;
  // Required members of a completed programming, with the closing brace left off so each case can
  // append an optional member or close the object.
  const std::string completed_prefix = R"({"requestUuid":")" + R + R"(","binaryImageProgramUuid":")" + P +
                                       R"(","binaryImageProgramResult":"success","stdout":"out")";
  // The expected debug text of a completed programming with the given rendering of
  // total_output_size, such as "None" or "Some(0)".
  const auto completed_with = [&](const std::string& size) {
    return "BinaryImageProgramCompleted { request_uuid: " + R +
           ", event_type: \"binaryImageProgramCompleted\", binary_image_uuid: None, binary_image_program_uuid: " + P +
           ", binary_image_program_result: Success, stdout: \"out\", total_output_size: " + size + " }";
  };
  // The eventType here names the added kind, yet the changed reader accepts the same text too,
  // because readers never check the kind.
  const std::string images = R"({"requestUuid":")" + R + R"(","eventType":"binaryImagesAdded","binaryImageUuids":[")" +
                             B + R"(",")" + A + R"(",")" + B + R"("]})";
  // The trailing "extra" member is not a field of either suite record. The completed reader still
  // succeeds, so unknown keys are ignored.
  const std::string suite_done = R"({"requestUuid":")" + R + R"(","testSuiteUuid":")" + A +
                                 R"(","testSuiteRunUuid":")" + B + R"(","result":"timeout","extra":[1]})";
  // A total output size of 18446744073709551615, which is 2^64 - 1, is accepted, while -1 and 2.5
  // fail the usize check at the value's last character.
  run({
      {completed_prefix + "}", prog_completed, completed_with("None")},
      {completed_prefix + R"(,"totalOutputSize":null})", prog_completed, completed_with("None")},
      {completed_prefix + R"(,"totalOutputSize":0})", prog_completed, completed_with("Some(0)")},
      {completed_prefix + R"(,"totalOutputSize":18446744073709551615})", prog_completed,
       completed_with("Some(18446744073709551615)")},
      {completed_prefix + R"(,"totalOutputSize":-1})", prog_completed,
       "error: invalid value: integer `-1`, expected usize at line 1 column 190"},
      {completed_prefix + R"(,"totalOutputSize":2.5})", prog_completed,
       "error: invalid type: floating point `2.5`, expected usize at line 1 column 191"},
      {completed_prefix + R"(,"binaryImageUuid":null,"binaryImageUuid":null})", prog_completed,
       "error: duplicate field `binaryImageUuid` at line 1 column 210"},
      {R"({"requestUuid":")" + R + R"(","binaryImageProgramUuid":")" + P + R"(","binaryImageProgramResult":"success"})",
       prog_completed, "error: missing field `stdout` at line 1 column 154"},
      {R"({"requestUuid":")" + R + R"(","binaryImageProgramUuid":")" + P + R"(","stdout":""})", prog_completed,
       "error: missing field `binaryImageProgramResult` at line 1 column 129"},
      // A completed programming reads as a started one, not the other way round.
      {completed_prefix + "}", prog_started,
       "BinaryImageProgramStarted { request_uuid: " + R +
           ", event_type: \"binaryImageProgramStarted\", binary_image_uuid: None, binary_image_program_uuid: " + P +
           " }"},
      {R"({"requestUuid":")" + R + R"(","binaryImageProgramUuid":")" + P + R"("})", prog_completed,
       "error: missing field `binaryImageProgramResult` at line 1 column 117"},
      // Added and changed images share their members.
      {images, images_added,
       "BinaryImagesAdded { request_uuid: " + R + ", event_type: \"binaryImagesAdded\", binary_image_uuids: {" + A +
           ", " + B + "} }"},
      {images, images_changed,
       "BinaryImagesChanged { request_uuid: " + R + ", event_type: \"binaryImagesChanged\", binary_image_uuids: {" + A +
           ", " + B + "} }"},
      {R"({"requestUuid":")" + R + R"(","binaryImageUuids":null})", images_changed,
       "error: invalid type: null, expected a sequence at line 1 column 77"},
      {suite_done, suite_completed,
       "TestSuiteRunCompleted { request_uuid: " + R + ", event_type: \"testSuiteRunCompleted\", test_suite_uuid: " + A +
           ", test_suite_run_uuid: " + B + ", result: Timeout }"},
      {suite_done + "\n", suite_completed,
       "TestSuiteRunCompleted { request_uuid: " + R + ", event_type: \"testSuiteRunCompleted\", test_suite_uuid: " + A +
           ", test_suite_run_uuid: " + B + ", result: Timeout }"},
      {suite_done + ",", suite_completed, "error: trailing characters at line 1 column 199"},
      {suite_done, suite_started, "error: missing field `testSuiteLabel` at line 1 column 197"},
      {R"({"requestUuid":")" + R + R"(","testSuiteLabel":null})", suite_started,
       "error: invalid type: null, expected a string at line 1 column 75"},
  });
}

// The command-completed reader takes the bare record. The writer's one-key wrapper
// {"CommandCompleted": ...} is rejected because the outer object lacks the command member.
TEST(EventReaders, CommandCompletedIsNotReadFromTheTaggedForm) {
  const std::string completed = R"({"eventType":"commandCompleted","command":{"SystemCommand":{"requestUuid":")" + R +
                                R"(","runCommand":"pause"}},"result":{"success":"done"}})";
  // The nested command keeps its own one-key tagged form, and the variant it names is checked by
  // name.
  auto read = read_command_completed_text(completed);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->command.variant_name(), "SystemCommand");
  EXPECT_EQ(read->event_type, "commandCompleted");
  auto wrapped = read_command_completed_text(R"({"CommandCompleted":)" + completed + "}");
  ASSERT_FALSE(wrapped);
  // message() is compared rather than to_string(), so only the text without its position is pinned
  // here.
  EXPECT_EQ(wrapped.error().message(), "missing field `command`");
}

// Writing an Event gives an object with a single key named after the variant, holding the payload.
// The members appear in a fixed order, unset optionals are written as null, and enums are written
// in camel-case text.
TEST(EventWriter, OneKeyThePayloadInDeclarationOrder) {
  TestScriptRunCompleted done;
  done.request_uuid = *Uuid::parse(R);
  done.test_script_run_result = enums::TestScriptRunResult::FailException;
  done.stdout = "Traceback";
  // Pretty output uses two-space indentation, with each member on its own line.
  EXPECT_EQ(json::to_string_pretty(Event(done)), R"({
  "TestScriptRunCompleted": {
    "requestUuid": ")" + R + R"(",
    "eventType": "testScriptRunCompleted",
    "setupScriptUuid": null,
    "testCaseScriptUuid": null,
    "setupScriptRunUuid": null,
    "testCaseScriptRunUuid": null,
    "testScriptRunResult": "failException",
    "stdout": "Traceback"
  }
})");

  BinaryImagesChanged images;
  images.request_uuid = *Uuid::parse(R);
  images.binary_image_uuids = {*Uuid::parse(B), *Uuid::parse(A)};
  // The compact form has no whitespace at all. The uuid set is written in the same A-then-B order
  // the debug text shows, not in the insertion order B, A.
  EXPECT_EQ(json::to_string(Event(images)), R"({"BinaryImagesChanged":{"requestUuid":")" + R +
                                                R"(","eventType":"binaryImagesChanged","binaryImageUuids":[")" + A +
                                                R"(",")" + B + R"("]}})");
  // The debug text of an Event wraps the payload's debug text in the variant name, so it reads
  // Name(Name { ... }).
  EXPECT_EQ(to_debug(Event(images)), "BinaryImagesChanged(BinaryImagesChanged { request_uuid: " + R +
                                         ", event_type: \"binaryImagesChanged\", binary_image_uuids: {" + A + ", " + B +
                                         "} })");

  // Each row pairs an event with its exact compact text, pinning member order and the default
  // values written for each record.
  struct Written {
    Event event;
    std::string compact;
  };
  NotificationPosted two_to_64;
  // A time of 2^64 is written as the full integer 18446744073709551616, so 128-bit values are not
  // narrowed to 64 bits or to floating point.
  two_to_64.time = U128{1} << 64;
  two_to_64.text = "n";
  NotificationPosted largest;
  // ~U128{0} is 2^128 - 1, written as 340282366920938463463374607431768211455. The default text is
  // empty, and the severity set here is written as "alert".
  largest.time = ~U128{0};
  largest.severity = enums::NotificationSeverity::Alert;
  MemoryUsageChanged memory;
  // Only volatileBytesTotal is set, to 2^64 - 1. The other three memory members default to 0, and
  // the members are written in alphabetical key order.
  memory.memory_usage.volatile_bytes_total = ~std::uint64_t{0};
  SystemOperationChanged operation;
  const std::string zero = "00000000-0000-0000-0000-000000000000";
  // Default-constructed records write the all-zero UUID for each uuid member, null for each unset
  // optional, and the first listed value for enums, such as "info", "noConnection", "unusable" and
  // "idle". Key spelling and member order differ per record and are pinned exactly.
  const Written cases[] = {
      {SystemShutdownBegun{}, R"({"SystemShutdownBegun":{"event_type":"systemShutdownBegun"}})"},
      {BinaryImageProgramStarted{}, R"({"BinaryImageProgramStarted":{"requestUuid":")" + zero +
                                        R"(","eventType":"binaryImageProgramStarted","binaryImageUuid":null,)"
                                        R"("binaryImageProgramUuid":")" +
                                        zero + R"("}})"},
      {two_to_64, R"({"NotificationPosted":{"eventType":"notificationPosted","uuid":")" + zero +
                      R"(","text":"n","severity":"info","time":18446744073709551616}})"},
      {largest, R"({"NotificationPosted":{"eventType":"notificationPosted","uuid":")" + zero +
                    R"(","text":"","severity":"alert","time":340282366920938463463374607431768211455}})"},
      {memory, R"({"MemoryUsageChanged":{"eventType":"memoryUsageChanged","memoryUsage":{"nonvolatileBytesFree":0,)"
               R"("nonvolatileBytesTotal":0,"volatileBytesFree":0,"volatileBytesTotal":18446744073709551615}}})"},
      {WifiStatusChanged{}, R"({"WifiStatusChanged":{"eventType":"wifiStatusChanged","connectionStatus":)"
                            R"("noConnection","activeWifiSsid":null,"wifiSignalStrength":"unusable"}})"},
      {ProgrammingOutputAdded{}, R"({"ProgrammingOutputAdded":{"eventType":"programmingOutputAdded","output":"",)"
                                 R"("requestUuid":")" +
                                     zero + R"(","cumulativeOutputSize":0,"expectedTotalOutputSize":null}})"},
      {operation, R"({"SystemOperationChanged":{"requestUuid":")" + zero +
                      R"(","eventType":"systemOperationChanged","testSuiteUuid":null,"testSuiteRunUuid":null,)"
                      R"("testCaseUuid":null,"testCaseRunUuid":null,"systemOperation":"idle"}})"},
      {WifiServicesChanged{}, R"({"WifiServicesChanged":{"eventType":"wifiServicesChanged","wifiSsids":[]}})"},
      {SystemConfigurationChanged{}, R"({"SystemConfigurationChanged":{"eventType":"systemConfigurationChanged",)"
                                     R"("requestUuid":")" +
                                         zero + R"(","configurationValues":{}}})"},
  };
  // Every row is checked even if an earlier one fails, since EXPECT_EQ does not stop the loop.
  for (const Written& c : cases) EXPECT_EQ(json::to_string(c.event), c.compact);
}

// A synchronous command result is written as its payload object alone, with no variant key. Its
// debug text still carries the variant name around the payload.
TEST(SynchronousResults, WrittenAsThePayloadAlone) {
  namespace scr = velto_types::synchronous_command_results;
  using Data = scr::SynchronousCommandResultData;
  // B, A, B is stored as given, unlike the event uuid sets, so the written list keeps both its
  // order and its repeat.
  scr::TestCasesAdd cases;
  cases.test_case_uuids = {*Uuid::parse(B), *Uuid::parse(A), *Uuid::parse(B)};
  scr::FixtureGetInfo info;
  info.info.version = "3";
  info.info.reset = true;
  struct Written {
    Data data;
    std::string compact;
  };
  // Payloads without members, such as Created and NoContent, are both written as "{}". Key
  // spelling varies per payload: some use camelCase, others snake_case such as gpio_index.
  const Written written[] = {
      {scr::Created{}, "{}"},
      {scr::NoContent{}, "{}"},
      {scr::SoftwareGetUpdates{true, "2.0"}, R"({"updateAvailable":true,"newVersion":"2.0"})"},
      {scr::FixtureGetGPIODirection{{3}, true}, R"({"gpio_index":3,"direction_out":true})"},
      // A list keeps its order and repeats.
      {cases, R"({"test_case_uuids":[")" + B + R"(",")" + A + R"(",")" + B + R"("]})"},
      {info, R"({"info":{"fixtureType":"manifoldFixture","version":"3","restorationVersion":"","reset":true}})"},
  };
  for (const Written& w : written) EXPECT_EQ(json::to_string(w.data), w.compact);
  // The debug text wraps the payload's own debug text in the variant name, as Event's does.
  EXPECT_EQ(to_debug(Data(scr::Created{})), "Created(Created)");
  EXPECT_EQ(to_debug(Data(scr::SoftwareGetUpdates{false, "1"})),
            R"(SoftwareGetUpdates(SoftwareGetUpdates { update_available: false, new_version: "1" }))");

  // A default-constructed completion. Its written text is checked only at the two ends, so the
  // text of the command between them is not pinned here.
  SynchronousCommandCompleted done;
  const std::string text = json::to_string(done);
  EXPECT_TRUE(text.starts_with(R"({"eventType":"synchronousCommandCompleted","command":)")) << text;
  // The result data of a default completion is written as null and comes last.
  EXPECT_TRUE(text.ends_with(R"(,"resultData":null})")) << text;
}

}  // namespace events_test
