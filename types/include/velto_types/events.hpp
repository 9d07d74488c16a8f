/*
 * Defines one plain record per device event and `Event`, a union over all of them built from the
 * VELTO_EVENT_VARIANTS list. Each record hands its field list to the shared json codec through
 * VELTO_RECORD or VELTO_RECORD_NAMED, which gives its camelCase keys and which fields are not
 * read. Kinds with the same shape are instances of one template taking two fixed strings: the
 * record's name for the codec and the kind text that `event_type` holds. `EventType` only views
 * that text, so the text must outlive the record. Writing goes through Codec<Event>::write, while
 * the text readers below each build one kind straight from a whole stream text.
 */
#pragma once
// The device's events: one payload record per kind and `Event`, which holds
// any of the 39 kinds. `Event` is only written ({"Kind": record}) and
// debug-printed; thirteen kinds are read from event-stream texts, each from
// the bare record (object or array form), never by its `eventType`: a text
// reads as a kind whenever it carries that kind's required members.
//
// Every record has `event_type`, a fixed text naming its kind: a constant the
// record refers to, written under `eventType` and never read.

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "velto_types/command_results.hpp"
#include "velto_types/commands.hpp"
#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/synchronous_command_results.hpp"
#include "velto_types/types.hpp"
#include "velto_types/uuid_set.hpp"

namespace velto_types::events {

// Holds a string_view, not a copy, so the viewed text must outlive the record. Every use in this
// file points at a string literal or a FixedString template argument, and both have static
// storage. The defaulted == compares the viewed characters, so two kinds built from different
// storage still compare equal when their texts match.
struct EventType {
  std::string_view text;
  friend bool operator==(const EventType&, const EventType&) = default;
};

}  // namespace velto_types::events

namespace velto_types::json {

// Lets the record codec treat EventType like any other field: it is written as a JSON string of
// its text and debug-printed as a string.
template <>
struct Codec<events::EventType> {
  static Expected expected() { return {"a string"}; }
  // Never reached: the field is declared not_read, so its key is skipped.
  template <class R>
  static void read(R& r, events::EventType&) {
    // Consumes the value and stores nothing, so the record keeps the kind text set by its
    // initialiser.
    r.skip_value();
  }
  // Writes only the viewed characters. For example, TestSuitesAdded writes "testSuitesAdded" under
  // eventType.
  static void write(Writer& w, const events::EventType& v) { w.string(v.text); }
  static void debug(debug::Writer& d, const events::EventType& v) { d.str(v.text); }
};

}  // namespace velto_types::json

namespace velto_types::events {

// ---------------------------------------------------------------------------
// Completion of a synchronous command (written only)

struct SynchronousCommandCompleted {
  // The default initialiser gives every record its kind text at construction. Because the field is
  // not_read, reading a record never changes it.
  EventType event_type{"synchronousCommandCompleted"};
  commands::Command command;
  enums::CommandResult result;
  std::optional<synchronous_command_results::SynchronousCommandResultData> result_data;
  VELTO_RECORD(SynchronousCommandCompleted, (event_type, "eventType", json::not_read), (command, "command"),
               (result, "result"), (result_data, "resultData"))
};

// ---------------------------------------------------------------------------
// Stored objects added, changed or removed; same-shaped records share a template.

template <json::FixedString Name, json::FixedString Type>
struct TestSuitesChange {
  Uuid request_uuid;
  // Type.view() supplies the kind text and Name the codec's record name. For example,
  // TestSuitesRemoved writes eventType "testSuitesRemoved".
  EventType event_type{Type.view()};
  UuidSet test_suite_uuids;
  VELTO_RECORD_NAMED(TestSuitesChange, Name.view(), (request_uuid, "requestUuid"),
                     (event_type, "eventType", json::not_read), (test_suite_uuids, "testSuiteUuids"))
};

// Same layout as TestSuitesChange; only the uuid set is keyed under binaryImageUuids.
template <json::FixedString Name, json::FixedString Type>
struct BinaryImagesChange {
  Uuid request_uuid;
  EventType event_type{Type.view()};
  UuidSet binary_image_uuids;
  VELTO_RECORD_NAMED(BinaryImagesChange, Name.view(), (request_uuid, "requestUuid"),
                     (event_type, "eventType", json::not_read), (binary_image_uuids, "binaryImageUuids"))
};

// Same layout as TestSuitesChange; only the uuid set is keyed under testCaseUuids.
template <json::FixedString Name, json::FixedString Type>
struct TestCasesChange {
  Uuid request_uuid;
  EventType event_type{Type.view()};
  UuidSet test_case_uuids;
  VELTO_RECORD_NAMED(TestCasesChange, Name.view(), (request_uuid, "requestUuid"),
                     (event_type, "eventType", json::not_read), (test_case_uuids, "testCaseUuids"))
};

// Same layout as TestSuitesChange; only the uuid set is keyed under testScriptUuids.
template <json::FixedString Name, json::FixedString Type>
struct TestScriptsChange {
  Uuid request_uuid;
  EventType event_type{Type.view()};
  UuidSet test_script_uuids;
  VELTO_RECORD_NAMED(TestScriptsChange, Name.view(), (request_uuid, "requestUuid"),
                     (event_type, "eventType", json::not_read), (test_script_uuids, "testScriptUuids"))
};

// For the kinds that carry nothing but their request uuid and kind text, which here are
// DeploymentConfigsChanged and TestScriptStoreCompleted.
template <json::FixedString Name, json::FixedString Type>
struct RequestOnly {
  Uuid request_uuid;
  EventType event_type{Type.view()};
  VELTO_RECORD_NAMED(RequestOnly, Name.view(), (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read))
};

using TestSuitesAdded = TestSuitesChange<"TestSuitesAdded", "testSuitesAdded">;
using TestSuitesChanged = TestSuitesChange<"TestSuitesChanged", "testSuitesChanged">;
using TestSuitesRemoved = TestSuitesChange<"TestSuitesRemoved", "testSuitesRemoved">;
using BinaryImagesAdded = BinaryImagesChange<"BinaryImagesAdded", "binaryImagesAdded">;
using BinaryImagesChanged = BinaryImagesChange<"BinaryImagesChanged", "binaryImagesChanged">;
using BinaryImagesRemoved = BinaryImagesChange<"BinaryImagesRemoved", "binaryImagesRemoved">;
using TestCasesAdded = TestCasesChange<"TestCasesAdded", "testCasesAdded">;
using TestCasesChanged = TestCasesChange<"TestCasesChanged", "testCasesChanged">;
using TestCasesRemoved = TestCasesChange<"TestCasesRemoved", "testCasesRemoved">;
using TestScriptsAdded = TestScriptsChange<"TestScriptsAdded", "testScriptsAdded">;
using TestScriptsChanged = TestScriptsChange<"TestScriptsChanged", "testScriptsChanged">;
using TestScriptsRemoved = TestScriptsChange<"TestScriptsRemoved", "testScriptsRemoved">;
using DeploymentConfigsChanged = RequestOnly<"DeploymentConfigsChanged", "deploymentConfigsChanged">;
using TestScriptStoreCompleted = RequestOnly<"TestScriptStoreCompleted", "testScriptStoreCompleted">;

// ---------------------------------------------------------------------------
// Test-suite and test-case runs

struct TestSuiteRunStarted {
  Uuid request_uuid;
  EventType event_type{"testSuiteRunStarted"};
  std::string test_suite_label;
  Uuid test_suite_uuid;
  Uuid test_suite_run_uuid;
  VELTO_RECORD(TestSuiteRunStarted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_label, "testSuiteLabel"), (test_suite_uuid, "testSuiteUuid"),
               (test_suite_run_uuid, "testSuiteRunUuid"))
};

// Carries the same testSuiteUuid and testSuiteRunUuid keys as TestSuiteRunStarted but has no
// testSuiteLabel.
struct TestSuiteRunCompleted {
  Uuid request_uuid;
  EventType event_type{"testSuiteRunCompleted"};
  Uuid test_suite_uuid;
  Uuid test_suite_run_uuid;
  // Defaults to Unrun, so a record built without setting result writes Unrun.
  enums::RunResult result = enums::RunResult::Unrun;
  VELTO_RECORD(TestSuiteRunCompleted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_uuid, "testSuiteUuid"), (test_suite_run_uuid, "testSuiteRunUuid"), (result, "result"))
};

struct TestSuiteRunRemoved {
  Uuid request_uuid;
  EventType event_type{"testSuiteRunRemoved"};
  Uuid test_suite_run_uuid;
  VELTO_RECORD(TestSuiteRunRemoved, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_run_uuid, "testSuiteRunUuid"))
};

// Uses the same four uuid keys as TestCaseRunCompleted; only the index and count fields differ.
struct TestCaseRunStarted {
  Uuid request_uuid;
  EventType event_type{"testCaseRunStarted"};
  Uuid test_suite_uuid;
  Uuid test_suite_run_uuid;
  Uuid test_case_uuid;
  Uuid test_case_run_uuid;
  Usize test_case_index;
  Usize num_test_cases;
  VELTO_RECORD(TestCaseRunStarted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_uuid, "testSuiteUuid"), (test_suite_run_uuid, "testSuiteRunUuid"),
               (test_case_uuid, "testCaseUuid"), (test_case_run_uuid, "testCaseRunUuid"),
               (test_case_index, "testCaseIndex"), (num_test_cases, "numTestCases"))
};

struct TestCaseRunCompleted {
  Uuid request_uuid;
  EventType event_type{"testCaseRunCompleted"};
  Uuid test_suite_uuid;
  Uuid test_suite_run_uuid;
  Uuid test_case_uuid;
  Uuid test_case_run_uuid;
  enums::RunResult result = enums::RunResult::Unrun;
  VELTO_RECORD(TestCaseRunCompleted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_uuid, "testSuiteUuid"), (test_suite_run_uuid, "testSuiteRunUuid"),
               (test_case_uuid, "testCaseUuid"), (test_case_run_uuid, "testCaseRunUuid"), (result, "result"))
};

// ---------------------------------------------------------------------------
// Programming of binary images

struct BinaryImageProgramStarted {
  Uuid request_uuid;
  EventType event_type{"binaryImageProgramStarted"};
  // Optional, unlike binary_image_program_uuid, so a program run does not have to name a stored
  // image.
  std::optional<Uuid> binary_image_uuid;
  Uuid binary_image_program_uuid;
  VELTO_RECORD(BinaryImageProgramStarted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (binary_image_uuid, "binaryImageUuid"), (binary_image_program_uuid, "binaryImageProgramUuid"))
};

struct BinaryImageProgramCompleted {
  Uuid request_uuid;
  EventType event_type{"binaryImageProgramCompleted"};
  std::optional<Uuid> binary_image_uuid;
  Uuid binary_image_program_uuid;
  // Defaults to Unfinished until it is set.
  enums::BinaryImageProgramResult binary_image_program_result = enums::BinaryImageProgramResult::Unfinished;
  std::string stdout;
  // Optional, unlike the running total that ProgrammingOutputAdded always carries.
  std::optional<Usize> total_output_size;
  VELTO_RECORD(BinaryImageProgramCompleted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (binary_image_uuid, "binaryImageUuid"), (binary_image_program_uuid, "binaryImageProgramUuid"),
               (binary_image_program_result, "binaryImageProgramResult"), (stdout, "stdout"),
               (total_output_size, "totalOutputSize"))
};

// ---------------------------------------------------------------------------
// Test scripts

struct TestScriptProgressChanged {
  Uuid request_uuid;
  EventType event_type{"testScriptProgressChanged"};
  Uuid test_suite_uuid;
  Uuid test_suite_run_uuid;
  // Defaults to Ready. The record pairs the status with a checkpoint out of max_checkpoint.
  enums::TestScriptStatus test_script_status = enums::TestScriptStatus::Ready;
  Usize checkpoint;
  Usize max_checkpoint;
  VELTO_RECORD(TestScriptProgressChanged, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_uuid, "testSuiteUuid"), (test_suite_run_uuid, "testSuiteRunUuid"),
               (test_script_status, "testScriptStatus"), (checkpoint, "checkpoint"), (max_checkpoint, "maxCheckpoint"))
};

struct TestScriptCheckCompleted {
  Uuid request_uuid;
  EventType event_type{"testScriptCheckCompleted"};
  std::string error_string;
  Usize line_number;
  Usize bytes_used;
  Usize bytes_total;
  VELTO_RECORD(TestScriptCheckCompleted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (error_string, "errorString"), (line_number, "lineNumber"), (bytes_used, "bytesUsed"),
               (bytes_total, "bytesTotal"))
};

struct TestScriptRunStarted {
  Uuid request_uuid;
  EventType event_type{"testScriptRunStarted"};
  // All four uuids are optional, so a run may name a setup script, a test-case script, both or
  // neither.
  std::optional<Uuid> setup_script_uuid;
  std::optional<Uuid> test_case_script_uuid;
  std::optional<Uuid> setup_script_run_uuid;
  std::optional<Uuid> test_case_script_run_uuid;
  VELTO_RECORD(TestScriptRunStarted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (setup_script_uuid, "setupScriptUuid"), (test_case_script_uuid, "testCaseScriptUuid"),
               (setup_script_run_uuid, "setupScriptRunUuid"), (test_case_script_run_uuid, "testCaseScriptRunUuid"))
};

struct TestScriptRunCompleted {
  Uuid request_uuid;
  EventType event_type{"testScriptRunCompleted"};
  std::optional<Uuid> setup_script_uuid;
  std::optional<Uuid> test_case_script_uuid;
  std::optional<Uuid> setup_script_run_uuid;
  std::optional<Uuid> test_case_script_run_uuid;
  // Defaults to Unfinished; the remaining fields match TestScriptRunStarted.
  enums::TestScriptRunResult test_script_run_result = enums::TestScriptRunResult::Unfinished;
  std::string stdout;
  VELTO_RECORD(TestScriptRunCompleted, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (setup_script_uuid, "setupScriptUuid"), (test_case_script_uuid, "testCaseScriptUuid"),
               (setup_script_run_uuid, "setupScriptRunUuid"), (test_case_script_run_uuid, "testCaseScriptRunUuid"),
               (test_script_run_result, "testScriptRunResult"), (stdout, "stdout"))
};

// ---------------------------------------------------------------------------
// Device status (written only)

// The one record whose kind is written under the snake_case key.
struct SystemShutdownBegun {
  // The kind text is the record's only field. Inside an Event it therefore writes as
  // {"SystemShutdownBegun": {"event_type": "systemShutdownBegun"}}.
  EventType event_type{"systemShutdownBegun"};
  VELTO_RECORD(SystemShutdownBegun, (event_type, "event_type", json::not_read))
};

// The only event record here that has a uuid of its own rather than a request uuid.
struct NotificationPosted {
  EventType event_type{"notificationPosted"};
  Uuid uuid;
  std::string text;
  enums::NotificationSeverity severity = enums::NotificationSeverity::Info;
  U128 time = 0;  // in the device's unit, written with all its digits
  VELTO_RECORD(NotificationPosted, (event_type, "eventType", json::not_read), (uuid, "uuid"), (text, "text"),
               (severity, "severity"), (time, "time"))
};

// Status defaults to Ready, and request_uuid names the request that the programming serves.
struct ProgrammingStatusChanged {
  EventType event_type{"programmingStatusChanged"};
  enums::ProgrammingStatus status = enums::ProgrammingStatus::Ready;
  std::string message;
  Uuid request_uuid;
  VELTO_RECORD(ProgrammingStatusChanged, (event_type, "eventType", json::not_read), (status, "status"),
               (message, "message"), (request_uuid, "requestUuid"))
};

struct ProgrammingOutputAdded {
  EventType event_type{"programmingOutputAdded"};
  std::string output;
  Uuid request_uuid;
  // Always present, while expected_total_output_size is optional, so a listener can show progress
  // only when a total was sent.
  Usize cumulative_output_size;
  std::optional<Usize> expected_total_output_size;
  VELTO_RECORD(ProgrammingOutputAdded, (event_type, "eventType", json::not_read), (output, "output"),
               (request_uuid, "requestUuid"), (cumulative_output_size, "cumulativeOutputSize"),
               (expected_total_output_size, "expectedTotalOutputSize"))
};

// Press and release share this layout and differ only in kind text and name.
template <json::FixedString Name, json::FixedString Type>
struct FactoryResetButton {
  EventType event_type{Type.view()};
  Usize hold_count;
  VELTO_RECORD_NAMED(FactoryResetButton, Name.view(), (event_type, "eventType", json::not_read),
                     (hold_count, "holdCount"))
};

using FactoryResetButtonPress = FactoryResetButton<"FactoryResetButtonPress", "factoryResetButtonPress">;
using FactoryResetButtonRelease = FactoryResetButton<"FactoryResetButtonRelease", "factoryResetButtonRelease">;

// Defaults to Initial.
struct SystemStateChanged {
  EventType event_type{"systemStateChanged"};
  enums::SystemState system_state = enums::SystemState::Initial;
  VELTO_RECORD(SystemStateChanged, (event_type, "eventType", json::not_read), (system_state, "systemState"))
};

struct SystemOperationChanged {
  Uuid request_uuid;
  EventType event_type{"systemOperationChanged"};
  std::optional<Uuid> test_suite_uuid;
  std::optional<Uuid> test_suite_run_uuid;
  std::optional<Uuid> test_case_uuid;
  std::optional<Uuid> test_case_run_uuid;
  // Defaults to Idle. The four uuids above are optional, so an operation tied to no suite or case
  // leaves them empty.
  enums::SystemOperation system_operation = enums::SystemOperation::Idle;
  VELTO_RECORD(SystemOperationChanged, (request_uuid, "requestUuid"), (event_type, "eventType", json::not_read),
               (test_suite_uuid, "testSuiteUuid"), (test_suite_run_uuid, "testSuiteRunUuid"),
               (test_case_uuid, "testCaseUuid"), (test_case_run_uuid, "testCaseRunUuid"),
               (system_operation, "systemOperation"))
};

struct SystemConfigurationChanged {
  EventType event_type{"systemConfigurationChanged"};
  Uuid request_uuid;
  // std::map keeps one value per configuration key, ordered by the enum's ordering.
  std::map<enums::ConfigurationValue, std::string> configuration_values;
  VELTO_RECORD(SystemConfigurationChanged, (event_type, "eventType", json::not_read), (request_uuid, "requestUuid"),
               (configuration_values, "configurationValues"))
};

struct WifiServicesChanged {
  EventType event_type{"wifiServicesChanged"};
  // std::set keeps each SSID once in sorted order, so duplicate SSIDs collapse into one entry.
  std::set<std::string> wifi_ssids;
  VELTO_RECORD(WifiServicesChanged, (event_type, "eventType", json::not_read), (wifi_ssids, "wifiSsids"))
};

struct WifiStatusChanged {
  EventType event_type{"wifiStatusChanged"};
  enums::NetworkConnectionStatus connection_status = enums::NetworkConnectionStatus::NoConnection;
  // Optional, so a status with no active network can leave it empty.
  std::optional<std::string> active_wifi_ssid;
  enums::WifiSignalStrength wifi_signal_strength = enums::WifiSignalStrength::Unusable;
  VELTO_RECORD(WifiStatusChanged, (event_type, "eventType", json::not_read), (connection_status, "connectionStatus"),
               (active_wifi_ssid, "activeWifiSsid"), (wifi_signal_strength, "wifiSignalStrength"))
};

// Not an event kind: it has no event_type and does not appear in VELTO_EVENT_VARIANTS. It is
// written only inside MemoryUsageChanged, under memoryUsage.
struct MemoryUsage {
  std::uint64_t nonvolatile_bytes_free = 0;
  std::uint64_t nonvolatile_bytes_total = 0;
  std::uint64_t volatile_bytes_free = 0;
  std::uint64_t volatile_bytes_total = 0;
  VELTO_RECORD(MemoryUsage, (nonvolatile_bytes_free, "nonvolatileBytesFree"),
               (nonvolatile_bytes_total, "nonvolatileBytesTotal"), (volatile_bytes_free, "volatileBytesFree"),
               (volatile_bytes_total, "volatileBytesTotal"))
};

struct MemoryUsageChanged {
  EventType event_type{"memoryUsageChanged"};
  MemoryUsage memory_usage;
  VELTO_RECORD(MemoryUsageChanged, (event_type, "eventType", json::not_read), (memory_usage, "memoryUsage"))
};

// ---------------------------------------------------------------------------
// The event enum

#define VELTO_EVENT_VARIANTS(X)                               \
  X(SynchronousCommandCompleted, SynchronousCommandCompleted) \
  X(CommandCompleted, CommandCompleted)                       \
  X(SystemShutdownBegun, SystemShutdownBegun)                 \
  X(NotificationPosted, NotificationPosted)                   \
  X(ProgrammingStatusChanged, ProgrammingStatusChanged)       \
  X(ProgrammingOutputAdded, ProgrammingOutputAdded)           \
  X(FactoryResetButtonPress, FactoryResetButtonPress)         \
  X(FactoryResetButtonRelease, FactoryResetButtonRelease)     \
  X(TestSuitesAdded, TestSuitesAdded)                         \
  X(TestSuitesChanged, TestSuitesChanged)                     \
  X(TestSuitesRemoved, TestSuitesRemoved)                     \
  X(TestSuiteRunStarted, TestSuiteRunStarted)                 \
  X(TestSuiteRunCompleted, TestSuiteRunCompleted)             \
  X(TestSuiteRunRemoved, TestSuiteRunRemoved)                 \
  X(TestCaseRunStarted, TestCaseRunStarted)                   \
  X(TestCaseRunCompleted, TestCaseRunCompleted)               \
  X(BinaryImagesAdded, BinaryImagesAdded)                     \
  X(BinaryImagesChanged, BinaryImagesChanged)                 \
  X(BinaryImagesRemoved, BinaryImagesRemoved)                 \
  X(BinaryImageProgramStarted, BinaryImageProgramStarted)     \
  X(BinaryImageProgramCompleted, BinaryImageProgramCompleted) \
  X(TestCasesAdded, TestCasesAdded)                           \
  X(TestCasesChanged, TestCasesChanged)                       \
  X(TestCasesRemoved, TestCasesRemoved)                       \
  X(DeploymentConfigsChanged, DeploymentConfigsChanged)       \
  X(TestScriptsAdded, TestScriptsAdded)                       \
  X(TestScriptsChanged, TestScriptsChanged)                   \
  X(TestScriptsRemoved, TestScriptsRemoved)                   \
  X(TestScriptProgressChanged, TestScriptProgressChanged)     \
  X(TestScriptCheckCompleted, TestScriptCheckCompleted)       \
  X(TestScriptRunStarted, TestScriptRunStarted)               \
  X(TestScriptRunCompleted, TestScriptRunCompleted)           \
  X(TestScriptStoreCompleted, TestScriptStoreCompleted)       \
  X(SystemStateChanged, SystemStateChanged)                   \
  X(SystemOperationChanged, SystemOperationChanged)           \
  X(SystemConfigurationChanged, SystemConfigurationChanged)   \
  X(WifiServicesChanged, WifiServicesChanged)                 \
  X(WifiStatusChanged, WifiStatusChanged)                     \
  X(MemoryUsageChanged, MemoryUsageChanged)

// The union's alternatives come from VELTO_EVENT_VARIANTS, where each X pairs a variant name with
// its record type. Adding a kind needs a record, an X entry and a writer in the codec's source
// file.
struct Event {
  VELTO_UNION_OUT_OF_LINE(Event, External, VELTO_EVENT_VARIANTS)
};

// ---------------------------------------------------------------------------
// Readers of event-stream texts: the whole text is one record, only white
// space may follow it. A text of another kind reads whenever it carries this
// kind's required members; `event_type` is always this kind's own.

Result<CommandCompleted, json::Error> read_command_completed_text(std::string_view text);
// The kind is not checked, so a text can pass more than one reader. TestScriptsAdded and
// TestScriptsChanged require the same members (requestUuid, testScriptUuids), so one text reads as
// either, and each result carries the kind text of the reader that was called.
Result<TestScriptsAdded, json::Error> read_test_scripts_added_text(std::string_view text);
Result<TestScriptsChanged, json::Error> read_test_scripts_changed_text(std::string_view text);
Result<TestScriptCheckCompleted, json::Error> read_test_script_check_completed_text(std::string_view text);
Result<TestScriptRunStarted, json::Error> read_test_script_run_started_text(std::string_view text);
Result<TestScriptRunCompleted, json::Error> read_test_script_run_completed_text(std::string_view text);
// A BinaryImageProgramCompleted text also carries requestUuid and binaryImageProgramUuid, so this
// reader can accept one when its other required members are present. The caller has to pick the
// reader from context it already has.
Result<BinaryImageProgramStarted, json::Error> read_binary_image_program_started_text(std::string_view text);
Result<BinaryImageProgramCompleted, json::Error> read_binary_image_program_completed_text(std::string_view text);
Result<BinaryImagesAdded, json::Error> read_binary_images_added_text(std::string_view text);
Result<BinaryImagesChanged, json::Error> read_binary_images_changed_text(std::string_view text);
Result<TestSuitesAdded, json::Error> read_test_suites_added_text(std::string_view text);
// Requires testSuiteLabel, which TestSuiteRunCompleted does not carry, so a completion text fails
// here.
Result<TestSuiteRunStarted, json::Error> read_test_suite_run_started_text(std::string_view text);
Result<TestSuiteRunCompleted, json::Error> read_test_suite_run_completed_text(std::string_view text);

}  // namespace velto_types::events

namespace velto_types::json {

// Written and printed only; the 39 payload writers live in one source file.
template <>
struct Codec<events::Event> {
  // Writes the held alternative as {"Kind": record}, where Kind is the name from the X list. For
  // example: {"TestSuitesAdded": {"requestUuid": …, "eventType": "testSuitesAdded",
  // "testSuiteUuids": …}}.
  static void write(Writer& w, const events::Event& v);
  // Prints the held alternative through the debug writer; no reader is declared, so an Event
  // cannot be parsed back.
  static void debug(debug::Writer& d, const events::Event& v);
};

}  // namespace velto_types::json
