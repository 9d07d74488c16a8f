/*
 * Defines the enums that the command payloads and other records use, each through VELTO_UNIT_ENUM
 * with (Variant, "wire text") pairs. The wire text is listed separately from the variant name and
 * need not match it: NoMetadata travels as "none", OpenOcd as "openocd", TestCase as "test-case".
 * Variant order is declaration order, which sets the order of the std::set and std::map keyed by
 * ConfigurationValue, so reordering variants reorders those payloads. Changing a wire text changes
 * what is read and written, while renaming a variant changes the C++ name and its printed form.
 */
#pragma once
// The unit enums: each variant travels as one fixed wire text and prints as
// its variant name.

#include <cstdint>

#include "velto_types/json/codec.hpp"

namespace velto_types::enums {

// A single pair, so python is the one wire text of TestScriptFormat. Every pair below follows the
// same pattern: the first element is the C++ variant, the second the exact wire text, case and
// hyphens included.
VELTO_UNIT_ENUM(TestScriptFormat, (Python, "python"))

VELTO_UNIT_ENUM(TestCaseResultsFormat, (Binary, "binary"), (String, "string"), (Json, "json"))

VELTO_UNIT_ENUM(BinaryImageProgramResult, (Unfinished, "unfinished"), (Success, "success"),
                (FailInvalidConfiguration, "failInvalidConfiguration"), (FailInvalidChecksum, "failInvalidChecksum"),
                (FailDutCommunication, "failDutCommunication"), (FailUnknown, "failUnknown"), (Abort, "abort"),
                (ErrorUnknown, "errorUnknown"))

VELTO_UNIT_ENUM(TestScriptRunResult, (Unfinished, "unfinished"), (Pass, "pass"), (PassStopped, "passStopped"),
                (FailAssertion, "failAssertion"), (FailException, "failException"), (Abort, "abort"),
                (ErrorBytecode, "errorBytecode"), (ErrorStdoutBufferFull, "errorStdoutBufferFull"),
                (ErrorResultsBufferFull, "errorResultsBufferFull"), (ErrorOutOfMemory, "errorOutOfMemory"),
                (ErrorUnknown, "errorUnknown"))

VELTO_UNIT_ENUM(RunResult, (Unrun, "unrun"), (Pass, "pass"), (Fail, "fail"), (Stop, "stop"), (Abort, "abort"),
                (Timeout, "timeout"), (Error, "error"))

VELTO_UNIT_ENUM(DeployerType, (OpenOcd, "openocd"), (Avr, "avr"))

VELTO_UNIT_ENUM(MetadataLevel, (NoMetadata, "none"), (Basic, "basic"), (Extended, "extended"))

VELTO_UNIT_ENUM(DebugTestScriptType, (Setup, "setup"), (TestCase, "test-case"))

// Never a field of its own: the member of a set and the key of a map, both
// ordered by declaration.
VELTO_UNIT_ENUM(ConfigurationValue, (Hostname, "hostname"), (EulaAccepted, "eulaAccepted"),
                (DefaultDeployerType, "defaultDeployerType"), (DefaultDeployerConfig, "defaultDeployerConfig"),
                (DefaultDutConfig, "defaultDutConfig"), (DefaultTestCaseResultsFormat, "defaultTestCaseResultsFormat"),
                (DefaultTestCaseResultsFile, "defaultTestCaseResultsFile"), (NtpEnabled, "ntpEnabled"),
                (Timezone, "timezone"))

VELTO_UNIT_ENUM(CurrentRunCommand, (Pause, "pause"), (Resume, "resume"), (Stop, "stop"), (Abort, "abort"))

VELTO_UNIT_ENUM(SystemState, (Initial, "initial"), (Updating, "updating"), (Resetting, "resetting"), (Error, "error"),
                (Busy, "busy"), (Paused, "paused"), (Idle, "idle"))

// Written only, inside event records and synchronous results.
VELTO_UNIT_ENUM(TestScriptStatus, (Ready, "ready"), (Testing, "testing"), (Paused, "paused"), (Complete, "complete"),
                (Error, "error"))

VELTO_UNIT_ENUM(ProgrammingStatus, (Ready, "ready"), (Programming, "programming"), (Success, "success"),
                (Failed, "failed"))

VELTO_UNIT_ENUM(NotificationSeverity, (Debug, "debug"), (Info, "info"), (Alert, "alert"))

VELTO_UNIT_ENUM(NetworkConnectionStatus, (NoConnection, "noConnection"), (ApNotConnected, "apNotConnected"),
                (ApConnected, "apConnected"), (WifiConnected, "wifiConnected"))

VELTO_UNIT_ENUM(FixtureType, (ManifoldFixture, "manifoldFixture"))

// Used only by the device status events.
VELTO_UNIT_ENUM(SystemOperation, (Idle, "idle"), (Processing, "processing"), (UtilityAction, "utilityAction"),
                (StartTestSuiteRun, "startTestSuiteRun"), (StartTestCaseRun, "startTestCaseRun"),
                (ProgramDut, "programDut"), (SetupFixture, "setupFixture"), (SetupDut, "setupDut"),
                (ExecuteTestScript, "executeTestScript"), (ProcessResults, "processResults"),
                (FinishTestCaseRun, "finishTestCaseRun"), (FinishTestSuiteRun, "finishTestSuiteRun"))

VELTO_UNIT_ENUM(WifiSignalStrength, (Excellent, "excellent"), (VeryGood, "veryGood"), (Good, "good"), (Poor, "poor"),
                (Unusable, "unusable"))

}  // namespace velto_types::enums
