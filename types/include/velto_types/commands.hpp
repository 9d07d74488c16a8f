/*
 * Lists every device command once in VELTO_COMMAND_LIST and expands that list into the Command
 * union, so variant order, variant names and wire keys all come from the same lines. Each entry is
 * tagged X or W; the union treats both alike, and the W tags pick out the payloads that
 * as_request_uuid wraps in a HasRequestUuid, which borrows a pointer to the payload's UUID. The
 * JSON codec for Command is only declared here and reads from text alone. CommandView hands the
 * held variant to the generic externally tagged union codec wherever that codec is compiled.
 * Adding a command means adding one list line whose payload type has a Codec; a W entry's payload
 * must also offer get_request_uuid.
 */
#pragma once
// The device's commands: `Command` holds one of the 129 commands with its
// payload record. The device reports every finished command in a completion
// record; the client reads it from reply bodies and event texts, prints it,
// and matches completions to its own requests through `as_request_uuid`.
//
// Reading, writing and debug printing of `Command` are compiled once, in
// commands.cpp and commands_read.cpp, and so are its copy, move, destruction
// and comparison, in commands_copy.cpp and commands_move.cpp; includers only
// see the declarations.

#include <concepts>
#include <optional>

#include "velto_types/commands/binary_image_programs.hpp"
#include "velto_types/commands/deployer.hpp"
#include "velto_types/commands/dut.hpp"
#include "velto_types/commands/fixture.hpp"
#include "velto_types/commands/software.hpp"
#include "velto_types/commands/system.hpp"
#include "velto_types/commands/test_case_runs.hpp"
#include "velto_types/commands/test_cases.hpp"
#include "velto_types/commands/test_script_runs.hpp"
#include "velto_types/commands/test_suite_runs.hpp"
#include "velto_types/commands/test_suites.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::enums {

// A read-only view of a command payload through which a completion is tied to
// the request that asked for it. Only the payloads of the commands that the
// client waits for offer it (they have `get_request_uuid`).
class HasRequestUuid {
 public:
  // The constraint admits only a getter that returns exactly const Uuid&, so a payload whose
  // getter returned a Uuid by value (or a reference to something else) cannot build a view, and
  // the stored pointer can never point at a temporary.
  template <class Payload>
  requires requires(const Payload& p) {
    { p.get_request_uuid() } -> std::same_as<const Uuid&>;
  }
  // Takes the address of the UUID inside the payload without copying it, so the view is valid only
  // while that payload lives and stays in place; destroying or reassigning the owning Command
  // leaves it dangling.
  explicit HasRequestUuid(const Payload& payload) : request_uuid_(&payload.get_request_uuid()) {}

  // Dereferences without a null check, since the only constructor always stores the address of a
  // live reference.
  const Uuid& get_request_uuid() const { return *request_uuid_; }

 private:
  // Non-owning; a pointer rather than a reference member keeps the class copy-assignable, which a
  // reference member would prevent.
  const Uuid* request_uuid_;
};

}  // namespace velto_types::enums

namespace velto_types::commands {

// Carries no fields but still needs its own type, because every list entry names a payload type
// and a bare variant name does not read.
struct Noop {
  VELTO_EMPTY_RECORD(Noop)
};

// Like Noop, a field-less payload that lets the command appear as a keyed object on the wire.
struct Exit {
  VELTO_EMPTY_RECORD(Exit)
};

// Field-less too, and an X entry, so as_request_uuid yields nothing for it.
struct ServerReady {
  VELTO_EMPTY_RECORD(ServerReady)
};

// The commands in declaration order: X(VariantName, PayloadType) for a command
// whose payload does not tie it to a request, W(VariantName, PayloadType) for
// one whose completion the client waits for (`as_request_uuid` yields it).
// The variant name is also the wire name.
#define VELTO_COMMAND_LIST(X, W)                                                         \
  X(Noop, Noop)                                                                          \
  X(Exit, Exit)                                                                          \
  X(ServerReady, ServerReady)                                                            \
  X(TestScriptRunsGetStdout, test_script_runs::GetTestScriptRunStdout)                   \
  X(TestScriptRunsGetResults, test_script_runs::GetTestScriptRunResults)                 \
  X(TestScriptRunsGet, test_script_runs::GetTestScriptRun)                               \
  X(TestScriptRunsRemove, test_script_runs::RemoveTestScriptRun)                         \
  X(TestScriptRunsGetAll, test_script_runs::GetAllTestScriptRuns)                        \
  X(TestScriptRunsGetAllData, test_script_runs::GetAllTestScriptRunsData)                \
  X(TestScriptRunsRemoveAll, test_script_runs::RemoveAllTestScriptRuns)                  \
  X(BinaryImageProgramsGetStdout, binary_image_programs::GetBinaryImageProgramStdout)    \
  X(BinaryImageProgramsGet, binary_image_programs::GetBinaryImageProgram)                \
  X(BinaryImageProgramsRemove, binary_image_programs::RemoveBinaryImageProgram)          \
  X(BinaryImageProgramsGetAll, binary_image_programs::GetAllBinaryImagePrograms)         \
  X(BinaryImageProgramsGetAllData, binary_image_programs::GetAllBinaryImageProgramsData) \
  X(BinaryImageProgramsRemoveAll, binary_image_programs::RemoveAllBinaryImagePrograms)   \
  X(TestCaseRunsGet, test_case_runs::GetTestCaseRun)                                     \
  X(TestCaseRunsRemove, test_case_runs::RemoveTestCaseRun)                               \
  X(TestCaseRunsGetAll, test_case_runs::GetAllTestCaseRuns)                              \
  X(TestCaseRunsRemoveAll, test_case_runs::RemoveTestCaseRun)                            \
  X(TestSuiteRunsGet, test_suite_runs::GetTestSuiteRun)                                  \
  X(TestSuiteRunsRemove, test_suite_runs::RemoveTestSuiteRun)                            \
  X(TestSuiteRunsGetAll, test_suite_runs::GetAllTestSuiteRuns)                           \
  X(TestSuiteRunsGetAllData, test_suite_runs::GetAllTestSuiteRunsData)                   \
  X(TestSuiteRunsRemoveAll, test_suite_runs::RemoveAllTestSuiteRuns)                     \
  X(TestCasesSet, test_cases::SetTestCase)                                               \
  X(TestCasesGet, test_cases::GetTestCase)                                               \
  X(TestCasesModify, test_cases::ModifyTestCase)                                         \
  X(TestCasesRemove, test_cases::RemoveTestCase)                                         \
  X(TestSuitesSetTestCasesOrder, test_suites::SetTestCasesOrder)                         \
  X(TestSuitesAddTestCases, test_suites::AddTestCases)                                   \
  X(TestSuitesGetAllTestCases, test_suites::GetAllTestCases)                             \
  X(TestSuitesGetAllTestCasesData, test_suites::GetAllTestCasesData)                     \
  X(TestSuitesRemoveAllTestCases, test_suites::RemoveAllTestCases)                       \
  X(TestSuitesRemoveTag, test_suites::RemoveTestSuiteTag)                                \
  X(TestSuitesAddTag, test_suites::AddTestSuiteTag)                                      \
  X(TestSuitesRemoveAllTags, test_suites::RemoveAllTestSuiteTags)                        \
  W(TestSuitesStartRun, test_suites::StartTestSuiteRun)                                  \
  X(TestSuitesGet, test_suites::GetTestSuite)                                            \
  X(TestSuitesSet, test_suites::SetTestSuite)                                            \
  X(TestSuitesModify, test_suites::ModifyTestSuite)                                      \
  X(TestSuitesRemove, test_suites::RemoveTestSuite)                                      \
  W(TestSuitesAddFromBundle, test_suites::AddTestSuiteFromBundle)                        \
  X(TestSuitesCopy, test_suites::CopyTestSuite)                                          \
  X(TestSuitesGetAll, test_suites::GetAllTestSuites)                                     \
  X(TestSuitesGetAllData, test_suites::GetAllTestSuitesData)                             \
  X(TestSuitesAdd, test_suites::AddTestSuite)                                            \
  X(TestSuitesRemoveMultiple, test_suites::RemoveTestSuites)                             \
  W(SystemCommand, system::Command)                                                      \
  X(SystemRequestGet, system::GetRequest)                                                \
  X(SystemRequestsGet, system::GetRequests)                                              \
  X(SystemSetConfigurationValues, system::SetConfigurationValues)                        \
  X(SystemGetAllConfigurationValues, system::GetAllConfigurationValues)                  \
  X(SystemRemoveConfigurationValues, system::RemoveConfigurationValues)                  \
  X(SystemNotificationsGet, system::GetNotifications)                                    \
  X(SystemRefresh, system::Refresh)                                                      \
  X(SystemGetState, system::GetState)                                                    \
  X(SystemFactoryReset, system::FactoryReset)                                            \
  X(SystemConnectWifi, system::ConnectWifi)                                              \
  X(SystemForgetWifi, system::ForgetWifi)                                                \
  X(SystemGetWifiSSIDs, system::GetWifiSSIDs)                                            \
  X(SystemGetWifiStatus, system::GetWifiStatus)                                          \
  X(SystemSetTime, system::SetTime)                                                      \
  X(SystemGetTime, system::GetTime)                                                      \
  X(SystemGetTimezones, system::GetTimezones)                                            \
  X(SystemGetInfo, system::GetInfo)                                                      \
  X(SystemCaptureDisplay, system::CaptureDisplay)                                        \
  X(FixtureProgram, fixture::Program)                                                    \
  X(FixtureRestore, fixture::Restore)                                                    \
  X(FixtureRestart, fixture::Restart)                                                    \
  X(FixtureSetReset, fixture::SetReset)                                                  \
  X(FixtureGetReset, fixture::GetReset)                                                  \
  X(FixtureGetReferenceTestScript, fixture::GetReferenceTestScript)                      \
  X(FixtureGetReferenceTestScripts, fixture::GetReferenceTestScripts)                    \
  X(FixtureRunDebugTestScripts, fixture::RunDebugTestScripts)                            \
  X(FixtureSetDebugTestScript, fixture::SetDebugTestScript)                              \
  X(FixtureGetDebugTestScript, fixture::GetDebugTestScript)                              \
  X(FixtureRemoveDebugTestScript, fixture::RemoveDebugTestScript)                        \
  W(FixtureCheckAdHocTestScript, fixture::CheckAdHocTestScript)                          \
  W(FixtureRunAdHocTestScript, fixture::RunAdHocTestScript)                              \
  W(FixtureRunTestScript, fixture::RunTestScript)                                        \
  X(FixtureCopyTestScript, fixture::CopyTestScript)                                      \
  X(FixtureRemoveTestScriptTag, fixture::RemoveTestScriptTag)                            \
  X(FixtureAddTestScriptTag, fixture::AddTestScriptTag)                                  \
  X(FixtureRemoveTestScriptTags, fixture::RemoveTestScriptTags)                          \
  X(FixtureSetTestScript, fixture::SetTestScript)                                        \
  X(FixtureSetTestScriptMetadata, fixture::SetTestScriptMetadata)                        \
  X(FixtureGetTestScript, fixture::GetTestScript)                                        \
  X(FixtureRemoveTestScript, fixture::RemoveTestScript)                                  \
  W(FixtureAddTestScript, fixture::AddTestScript)                                        \
  X(FixtureGetTestScripts, fixture::GetTestScripts)                                      \
  X(FixtureGetTestScriptsMetadata, fixture::GetTestScriptsMetadata)                      \
  X(FixtureRemoveTestScripts, fixture::RemoveTestScripts)                                \
  X(FixtureSetGPIODirection, fixture::SetGPIODirection)                                  \
  X(FixtureGetGPIODirection, fixture::GetGPIODirection)                                  \
  X(FixtureSetGPIO, fixture::SetGPIO)                                                    \
  X(FixtureGetGPIO, fixture::GetGPIO)                                                    \
  X(FixtureGetInfo, fixture::GetInfo)                                                    \
  W(DUTProgramAdHocBinaryImage, dut::ProgramAdHocBinaryImage)                            \
  X(DUTRestart, dut::Restart)                                                            \
  X(DUTSetReset, dut::SetReset)                                                          \
  X(DUTGetReset, dut::GetReset)                                                          \
  X(DUTRemoveBinaryImageTag, dut::RemoveBinaryImageTag)                                  \
  X(DUTAddBinaryImageTag, dut::AddBinaryImageTag)                                        \
  X(DUTRemoveBinaryImageTags, dut::RemoveBinaryImageTags)                                \
  W(DUTProgramBinaryImage, dut::ProgramBinaryImage)                                      \
  X(DUTSetBinaryImage, dut::SetBinaryImage)                                              \
  X(DUTSetBinaryImageMetadata, dut::SetBinaryImageMetadata)                              \
  X(DUTGetBinaryImage, dut::GetBinaryImage)                                              \
  X(DUTRemoveBinaryImage, dut::RemoveBinaryImage)                                        \
  X(DUTGetBinaryImages, dut::GetBinaryImages)                                            \
  X(DUTGetBinaryImagesMetadata, dut::GetBinaryImagesMetadata)                            \
  W(DUTAddBinaryImage, dut::AddBinaryImage)                                              \
  X(DUTRemoveBinaryImages, dut::RemoveBinaryImages)                                      \
  X(DUTSetConfig, dut::SetConfig)                                                        \
  X(DUTGetConfig, dut::GetConfig)                                                        \
  X(DUTRemoveConfig, dut::RemoveConfig)                                                  \
  X(DUTAddConfig, dut::AddConfig)                                                        \
  X(DUTGetConfigs, dut::GetConfigs)                                                      \
  X(DUTRemoveConfigs, dut::RemoveConfigs)                                                \
  X(SoftwareInstallPackage, software::InstallPackage)                                    \
  X(SoftwareInstallImage, software::InstallImage)                                        \
  X(SoftwareInstallImageFromUSB, software::InstallImageFromUSB)                          \
  X(DeployerGetConfig, deployer::GetConfig)                                              \
  X(DeployerSetConfig, deployer::SetConfig)                                              \
  X(DeployerRemoveConfig, deployer::RemoveConfig)                                        \
  X(DeployerAddConfig, deployer::AddConfig)                                              \
  X(DeployerGetConfigs, deployer::GetConfigs)                                            \
  X(DeployerRemoveConfigs, deployer::RemoveConfigs)

// Passing X for both slots makes W entries expand exactly like X entries, so the union, its names
// and its codec see one flat list; the X/W split matters only to an expansion that passes two
// different macros. Reordering or inserting a line shifts every later variant index.
#define VELTO_COMMAND_VARIANTS(X) VELTO_COMMAND_LIST(X, X)

// Written and read as {"VariantName": payload}; every variant carries a
// payload, so a bare variant name never reads. `TestCaseRunsRemove` and
// `TestCaseRunsRemoveAll` share their payload type: build them with
// std::in_place_index.
struct Command {
  // Supplies the Variant type, wire_name, union_style and variant_names that CommandView and
  // variant_count read. Variant indexes follow the list, counting Noop as 0: TestCaseRunsRemove is
  // index 17 and TestCaseRunsRemoveAll is 19, the two indexes to pass to std::in_place_index
  // because their payload type is the same.
  VELTO_WIDE_UNION_OUT_OF_LINE(Command, External, VELTO_COMMAND_VARIANTS)

  static constexpr std::size_t variant_count = std::size(variant_names);

  // The payload as a holder of the request UUID, for the commands whose
  // completion the client waits for; nothing for all others, although most
  // payloads carry a `requestUuid` too.
  std::optional<enums::HasRequestUuid> as_request_uuid() const;
};

}  // namespace velto_types::commands

namespace velto_types::json {

// A command is read from documents only (reply bodies and event texts), never
// from a parsed tree.
template <>
struct Codec<commands::Command> {
  // Labels the value the reader wanted, in the same "enum Name" form as the CommandResult codec.
  static Expected expected() { return {"enum Command"}; }
  // There is no overload taking a ValueReader, unlike CommandResult's codec, so reading a Command,
  // or a record that holds one such as CommandCompleted, through a ValueReader finds no matching
  // read.
  static void read(TextReader& r, commands::Command& out);
  // Writes the single-key object whose key is the held variant's name and whose value is its
  // payload.
  static void write(Writer& w, const commands::Command& v);
  // Debug printing goes through its own writer, separate from the JSON Writer used for the wire
  // form.
  static void debug(debug::Writer& d, const commands::Command& v);
};

}  // namespace velto_types::json

namespace velto_types::commands::detail {

// Presents the variant held by a Command to the generic codec of externally
// tagged unions, which then reads, writes and prints it in place. Used only
// where that codec is compiled.
template <class Held>
struct CommandView {
  using Variant = Command::Variant;
  // Mirrors Command's constants so that the generic codec, which looks these members up on the
  // type it is given, treats the view exactly as it would the union.
  static constexpr std::string_view wire_name = Command::wire_name;
  // Carries the External style over, which selects the {"VariantName": payload} layout.
  static constexpr json::UnionStyle union_style = Command::union_style;
  // Bound by reference to Command's static array, so the view copies no names and always agrees
  // with the union's list.
  static constexpr const auto& variant_names = Command::variant_names;
  // Borrows the variant rather than copying it, which is what lets the codec read into, write from
  // or print the Command in place. Held can be const-qualified for writing and printing and left
  // mutable for reading; the view must not outlive the Command it refers to.
  Held& value;
};

}  // namespace velto_types::commands::detail
