/*
 * Declares one payload type per synchronous command result, a list macro pairing each variant name
 * with its payload type, and a union record generated from that list, with a JSON codec whose
 * write and debug bodies are defined out of line. Results whose fields match share a template
 * keyed by a compile-time string. Each alias instantiates it with its own variant name, so no two
 * aliases are the same type. Larger payloads reuse the specification lists and maps and the
 * `types` run and metadata maps. A new result needs a payload type here and an entry in the list,
 * and the union follows the list.
 */
#pragma once
// The data a synchronous command returns, carried by the event
// `SynchronousCommandCompleted`. Only written and debug-printed: the payload
// record alone, without the variant name, under snake_case keys (camelCase
// only in `SoftwareGetUpdates` and `FixtureInfo`).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/specification_types.hpp"
#include "velto_types/types.hpp"
#include "velto_types/types_records.hpp"
#include "velto_types/uuid_set.hpp"

namespace velto_types::synchronous_command_results {

// Same-shaped payloads share one template each and differ only in name.

template <json::FixedString Name>
struct NoFields {
  // Both `Created` and `NoContent` instantiate this; neither has a field, so only the name they
  // carry tells them apart.
  VELTO_EMPTY_RECORD_NAMED(NoFields, Name.view())
};

// Shared by the three download results that report a path and a `user_filename`.
template <json::FixedString Name>
struct DownloadWithUserFilename {
  std::string download_path;
  std::string user_filename;
  VELTO_RECORD_NAMED(DownloadWithUserFilename, Name.view(), (download_path, "download_path"),
                     (user_filename, "user_filename"))
};

// Same first key as the form above. Only the second key, `original_filename`, differs, which is
// why the two cannot share one template.
template <json::FixedString Name>
struct DownloadWithOriginalFilename {
  std::string download_path;
  std::string original_filename;
  VELTO_RECORD_NAMED(DownloadWithOriginalFilename, Name.view(), (download_path, "download_path"),
                     (original_filename, "original_filename"))
};

// The stdout and results lookups that return only a path use this; it has neither file-name key of
// the two forms above.
template <json::FixedString Name>
struct DownloadPath {
  std::string download_path;
  VELTO_RECORD_NAMED(DownloadPath, Name.view(), (download_path, "download_path"))
};

// The key is fixed inside the template, so only results reporting `test_suite_uuids` can alias it.
// The other UUID-set results below have keys of their own and are separate structs.
template <json::FixedString Name>
struct TestSuiteUuids {
  UuidSet test_suite_uuids;
  VELTO_RECORD_NAMED(TestSuiteUuids, Name.view(), (test_suite_uuids, "test_suite_uuids"))
};

// Shared by the test-case add, get-all and remove results. These hold a `std::vector` where the
// suite results above hold a `UuidSet`.
template <json::FixedString Name>
struct TestCaseUuidList {
  std::vector<Uuid> test_case_uuids;  // in the device's order, repeats kept
  VELTO_RECORD_NAMED(TestCaseUuidList, Name.view(), (test_case_uuids, "test_case_uuids"))
};

// The all-data and single-run lookups hold the same map type, so a single lookup is written in the
// same shape as a full listing.
template <json::FixedString Name>
struct TestScriptRuns {
  types::TestScriptRunMap test_script_runs;
  VELTO_RECORD_NAMED(TestScriptRuns, Name.view(), (test_script_runs, "test_script_runs"))
};

// Same pairing as the script runs: the all-data and single lookups share one map type and key.
template <json::FixedString Name>
struct BinaryImagePrograms {
  types::BinaryImageProgramMap binary_image_programs;
  VELTO_RECORD_NAMED(BinaryImagePrograms, Name.view(), (binary_image_programs, "binary_image_programs"))
};

// Same pairing again, for suite runs.
template <json::FixedString Name>
struct TestSuiteRuns {
  types::TestSuiteRunMap test_suite_runs;
  VELTO_RECORD_NAMED(TestSuiteRuns, Name.view(), (test_suite_runs, "test_suite_runs"))
};

// Plain and extended script metadata share record type and key; only the name differs.
template <json::FixedString Name>
struct TestScriptMetadataResult {
  types::TestScriptMetadata metadata;
  VELTO_RECORD_NAMED(TestScriptMetadataResult, Name.view(), (metadata, "metadata"))
};

// Plain and extended image metadata, as for scripts above.
template <json::FixedString Name>
struct BinaryImageMetadataResult {
  types::BinaryImageMetadata metadata;
  VELTO_RECORD_NAMED(BinaryImageMetadataResult, Name.view(), (metadata, "metadata"))
};

// `state` defaults to false, so a default-built payload holds a defined boolean.
template <json::FixedString Name>
struct ResetState {
  bool state = false;
  VELTO_RECORD_NAMED(ResetState, Name.view(), (state, "state"))
};

// Shared by the DUT and deployer config lookups: one label and its configuration text.
template <json::FixedString Name>
struct ConfigData {
  std::string label;
  std::string config_data;
  VELTO_RECORD_NAMED(ConfigData, Name.view(), (label, "label"), (config_data, "config_data"))
};

// System and user labels stay in two `std::set`s, each held in ascending byte order with no label
// repeated.
template <json::FixedString Name>
struct ConfigLabels {
  std::set<std::string> system_config_labels;
  std::set<std::string> user_config_labels;
  VELTO_RECORD_NAMED(ConfigLabels, Name.view(), (system_config_labels, "system_config_labels"),
                     (user_config_labels, "user_config_labels"))
};

using Created = NoFields<"Created">;
using NoContent = NoFields<"NoContent">;

using TestScriptRunsDownloadStdout = DownloadWithUserFilename<"TestScriptRunsDownloadStdout">;
using TestScriptRunsDownloadResults = DownloadWithUserFilename<"TestScriptRunsDownloadResults">;
using BinaryImageProgramsDownloadStdout = DownloadWithUserFilename<"BinaryImageProgramsDownloadStdout">;

using FixtureGetTestScriptDownload = DownloadWithOriginalFilename<"FixtureGetTestScriptDownload">;
using DUTGetBinaryImageDownload = DownloadWithOriginalFilename<"DUTGetBinaryImageDownload">;

using TestScriptRunsGetStdout = DownloadPath<"TestScriptRunsGetStdout">;
using TestScriptRunsGetResults = DownloadPath<"TestScriptRunsGetResults">;
using BinaryImageProgramsGetStdout = DownloadPath<"BinaryImageProgramsGetStdout">;

// Not a `TestSuiteUuids` alias, because its key `test_script_runs_uuids` differs from that
// template's fixed key.
struct TestScriptRunsGetAll {
  UuidSet test_script_runs_uuids;
  VELTO_RECORD(TestScriptRunsGetAll, (test_script_runs_uuids, "test_script_runs_uuids"))
};

// A separate struct for the same reason: its key is `binary_image_program_uuids`.
struct BinaryImageProgramsGetAll {
  UuidSet binary_image_program_uuids;
  VELTO_RECORD(BinaryImageProgramsGetAll, (binary_image_program_uuids, "binary_image_program_uuids"))
};

using TestSuitesAdd = TestSuiteUuids<"TestSuitesAdd">;
using TestSuitesGetAll = TestSuiteUuids<"TestSuitesGetAll">;

// Its key `test_suite_runs_uuids` also rules out the shared template.
struct TestSuiteRunsGetAll {
  UuidSet test_suite_runs_uuids;
  VELTO_RECORD(TestSuiteRunsGetAll, (test_suite_runs_uuids, "test_suite_runs_uuids"))
};

struct FixtureGetTestScripts {
  UuidSet test_script_uuids;
  VELTO_RECORD(FixtureGetTestScripts, (test_script_uuids, "test_script_uuids"))
};

struct DUTGetBinaryImages {
  UuidSet binary_image_uuids;
  VELTO_RECORD(DUTGetBinaryImages, (binary_image_uuids, "binary_image_uuids"))
};

using TestCasesAdd = TestCaseUuidList<"TestCasesAdd">;
using TestCasesGetAll = TestCaseUuidList<"TestCasesGetAll">;
using TestCasesRemove = TestCaseUuidList<"TestCasesRemove">;

// One UUID under `test_case_uuid`, unlike the UUID list results above.
struct TestSuitesAddTestCase {
  Uuid test_case_uuid;
  VELTO_RECORD(TestSuitesAddTestCase, (test_case_uuid, "test_case_uuid"))
};

// One UUID under `script_uuid`.
struct FixtureAddTestScript {
  Uuid script_uuid;
  VELTO_RECORD(FixtureAddTestScript, (script_uuid, "script_uuid"))
};

using TestScriptRunsGetAllData = TestScriptRuns<"TestScriptRunsGetAllData">;
using TestScriptRunsGet = TestScriptRuns<"TestScriptRunsGet">;
using BinaryImageProgramsGetAllData = BinaryImagePrograms<"BinaryImageProgramsGetAllData">;
using BinaryImageProgramsGet = BinaryImagePrograms<"BinaryImageProgramsGet">;
using TestSuiteRunsGetAllData = TestSuiteRuns<"TestSuiteRunsGetAllData">;
using TestSuiteRunsGet = TestSuiteRuns<"TestSuiteRunsGet">;

// The whole test-case list type from the specification, under `test_cases`.
struct TestCasesGetAllData {
  specification_types::TestCaseList test_cases;
  VELTO_RECORD(TestCasesGetAllData, (test_cases, "test_cases"))
};

// The same list type as `TestCasesGetAllData`, but under the key `specification`.
struct TestCasesGet {
  specification_types::TestCaseList specification;
  VELTO_RECORD(TestCasesGet, (specification, "specification"))
};

// The same list type again, under `test_case_data`.
struct TestSuitesGetTestCase {
  specification_types::TestCaseList test_case_data;
  VELTO_RECORD(TestSuitesGetTestCase, (test_case_data, "test_case_data"))
};

// The suite map type from the specification, keyed by suite name, under `test_suites`.
struct TestSuitesGetAllData {
  specification_types::TestSuiteMap test_suites;
  VELTO_RECORD(TestSuitesGetAllData, (test_suites, "test_suites"))
};

// The same map type as `TestSuitesGetAllData`, but under the key `specification`.
struct TestSuitesGet {
  specification_types::TestSuiteMap specification;
  VELTO_RECORD(TestSuitesGet, (specification, "specification"))
};

using FixtureGetTestScriptMetadata = TestScriptMetadataResult<"FixtureGetTestScriptMetadata">;
using FixtureGetTestScriptExtendedMetadata = TestScriptMetadataResult<"FixtureGetTestScriptExtendedMetadata">;
using DUTGetBinaryImageMetadata = BinaryImageMetadataResult<"DUTGetBinaryImageMetadata">;
using DUTGetBinaryImageExtendedMetadata = BinaryImageMetadataResult<"DUTGetBinaryImageExtendedMetadata">;

// The metadata of many scripts in one map, against the single record of
// `TestScriptMetadataResult`.
struct FixtureGetTestScriptsMetadata {
  types::TestScriptMetadataMap test_scripts;
  VELTO_RECORD(FixtureGetTestScriptsMetadata, (test_scripts, "test_scripts"))
};

// The metadata of many images in one map, against the single record of
// `BinaryImageMetadataResult`.
struct DUTGetBinaryImagesMetadata {
  types::BinaryImageMetadataMap binary_images;
  VELTO_RECORD(DUTGetBinaryImagesMetadata, (binary_images, "binary_images"))
};

// A `std::map`, so each configuration key appears at most once, ordered by the key type's `<`.
struct SystemGetAllConfigurationValues {
  std::map<enums::ConfigurationValue, std::string> configuration_values;
  VELTO_RECORD(SystemGetAllConfigurationValues, (configuration_values, "configuration_values"))
};

using FixtureGetReset = ResetState<"FixtureGetReset">;
using DUTGetReset = ResetState<"DUTGetReset">;

// `direction_out` defaults to false so that a default-built payload holds a defined flag.
struct FixtureGetGPIODirection {
  Usize gpio_index;
  bool direction_out = false;
  VELTO_RECORD(FixtureGetGPIODirection, (gpio_index, "gpio_index"), (direction_out, "direction_out"))
};

struct FixtureGetGPIO {
  Usize gpio_index;
  bool state = false;
  VELTO_RECORD(FixtureGetGPIO, (gpio_index, "gpio_index"), (state, "state"))
};

// One reference script's label with its text; the plural result below carries labels only.
struct FixtureGetReferenceTestScript {
  std::string label;
  std::string script_data;
  VELTO_RECORD(FixtureGetReferenceTestScript, (label, "label"), (script_data, "script_data"))
};

using DUTGetConfig = ConfigData<"DUTGetConfig">;
using DeployerGetConfig = ConfigData<"DeployerGetConfig">;

// Labels held sorted and unique by the `std::set`.
struct FixtureGetReferenceTestScripts {
  std::set<std::string> labels;
  VELTO_RECORD(FixtureGetReferenceTestScripts, (labels, "labels"))
};

using DUTGetConfigs = ConfigLabels<"DUTGetConfigs">;
using DeployerGetConfigs = ConfigLabels<"DeployerGetConfigs">;

// `fixture_type` defaults to `ManifoldFixture` and `reset` to false, so a default-built value
// holds a real enum member and a defined flag.
struct FixtureInfo {
  enums::FixtureType fixture_type = enums::FixtureType::ManifoldFixture;
  std::string version;
  std::string restoration_version;
  bool reset = false;
  VELTO_RECORD(FixtureInfo, (fixture_type, "fixtureType"), (version, "version"),
               (restoration_version, "restorationVersion"), (reset, "reset"))
};

// `FixtureInfo` is nested under `info`, so its camelCase keys sit one level below this payload's
// snake_case key.
struct FixtureGetInfo {
  FixtureInfo info;
  VELTO_RECORD(FixtureGetInfo, (info, "info"))
};

// The flag defaults to false and the version string to empty.
struct SoftwareGetUpdates {
  bool update_available = false;
  std::string new_version;
  VELTO_RECORD(SoftwareGetUpdates, (update_available, "updateAvailable"), (new_version, "newVersion"))
};

// Each entry gives the variant name and then its payload type, and the two are the same identifier
// in every entry here. A new result takes one line in this list.
#define VELTO_SYNCHRONOUS_COMMAND_RESULT_VARIANTS(X)                            \
  X(Created, Created)                                                           \
  X(NoContent, NoContent)                                                       \
  X(TestScriptRunsDownloadStdout, TestScriptRunsDownloadStdout)                 \
  X(TestScriptRunsDownloadResults, TestScriptRunsDownloadResults)               \
  X(TestScriptRunsGetAll, TestScriptRunsGetAll)                                 \
  X(TestScriptRunsGetAllData, TestScriptRunsGetAllData)                         \
  X(TestScriptRunsGet, TestScriptRunsGet)                                       \
  X(TestScriptRunsGetStdout, TestScriptRunsGetStdout)                           \
  X(TestScriptRunsGetResults, TestScriptRunsGetResults)                         \
  X(BinaryImageProgramsDownloadStdout, BinaryImageProgramsDownloadStdout)       \
  X(BinaryImageProgramsGetAll, BinaryImageProgramsGetAll)                       \
  X(BinaryImageProgramsGetAllData, BinaryImageProgramsGetAllData)               \
  X(BinaryImageProgramsGet, BinaryImageProgramsGet)                             \
  X(BinaryImageProgramsGetStdout, BinaryImageProgramsGetStdout)                 \
  X(TestCasesAdd, TestCasesAdd)                                                 \
  X(TestCasesGetAll, TestCasesGetAll)                                           \
  X(TestCasesGetAllData, TestCasesGetAllData)                                   \
  X(TestCasesGet, TestCasesGet)                                                 \
  X(TestCasesRemove, TestCasesRemove)                                           \
  X(TestSuitesAdd, TestSuitesAdd)                                               \
  X(TestSuitesAddTestCase, TestSuitesAddTestCase)                               \
  X(TestSuitesGetAll, TestSuitesGetAll)                                         \
  X(TestSuitesGetAllData, TestSuitesGetAllData)                                 \
  X(TestSuitesGet, TestSuitesGet)                                               \
  X(TestSuitesGetTestCase, TestSuitesGetTestCase)                               \
  X(TestSuiteRunsGetAll, TestSuiteRunsGetAll)                                   \
  X(TestSuiteRunsGetAllData, TestSuiteRunsGetAllData)                           \
  X(TestSuiteRunsGet, TestSuiteRunsGet)                                         \
  X(SystemGetAllConfigurationValues, SystemGetAllConfigurationValues)           \
  X(FixtureGetReset, FixtureGetReset)                                           \
  X(FixtureGetGPIODirection, FixtureGetGPIODirection)                           \
  X(FixtureGetGPIO, FixtureGetGPIO)                                             \
  X(FixtureGetReferenceTestScript, FixtureGetReferenceTestScript)               \
  X(FixtureGetReferenceTestScripts, FixtureGetReferenceTestScripts)             \
  X(FixtureAddTestScript, FixtureAddTestScript)                                 \
  X(FixtureGetTestScriptMetadata, FixtureGetTestScriptMetadata)                 \
  X(FixtureGetTestScriptExtendedMetadata, FixtureGetTestScriptExtendedMetadata) \
  X(FixtureGetTestScriptDownload, FixtureGetTestScriptDownload)                 \
  X(FixtureGetTestScripts, FixtureGetTestScripts)                               \
  X(FixtureGetTestScriptsMetadata, FixtureGetTestScriptsMetadata)               \
  X(FixtureGetInfo, FixtureGetInfo)                                             \
  X(DUTGetReset, DUTGetReset)                                                   \
  X(DUTGetBinaryImageMetadata, DUTGetBinaryImageMetadata)                       \
  X(DUTGetBinaryImageExtendedMetadata, DUTGetBinaryImageExtendedMetadata)       \
  X(DUTGetBinaryImageDownload, DUTGetBinaryImageDownload)                       \
  X(DUTGetBinaryImages, DUTGetBinaryImages)                                     \
  X(DUTGetBinaryImagesMetadata, DUTGetBinaryImagesMetadata)                     \
  X(DUTGetConfigs, DUTGetConfigs)                                               \
  X(DUTGetConfig, DUTGetConfig)                                                 \
  X(SoftwareGetUpdates, SoftwareGetUpdates)                                     \
  X(DeployerGetConfigs, DeployerGetConfigs)                                     \
  X(DeployerGetConfig, DeployerGetConfig)

// Every variant holds its own payload type (the shared templates differ by
// name), so a value is built from its payload alone.
struct SynchronousCommandResultData {
  // Generated from `VELTO_SYNCHRONOUS_COMMAND_RESULT_VARIANTS`, so its variants follow that list
  // entry for entry.
  VELTO_UNION_OUT_OF_LINE(SynchronousCommandResultData, Untagged, VELTO_SYNCHRONOUS_COMMAND_RESULT_VARIANTS)
};

}  // namespace velto_types::synchronous_command_results

namespace velto_types::json {

// Written and printed only; the 52 payload writers live in one source file.
template <>
struct Codec<synchronous_command_results::SynchronousCommandResultData> {
  static void write(Writer& w, const synchronous_command_results::SynchronousCommandResultData& v);
  // Only `write` and `debug` are declared; no `read` exists for this type.
  static void debug(debug::Writer& d, const synchronous_command_results::SynchronousCommandResultData& v);
};

}  // namespace velto_types::json
