/*
 * Declares the stored-object metadata and run records as plain structs, each ending in a
 * VELTO_RECORD list that pairs every member with its camelCase wire name, so the members are
 * declared only once. Uuid, DateTime and Usize members go through the codecs in types.hpp: a UUID
 * is read in any of its accepted forms and printed back hyphenated and lower case, and an instant
 * with an offset comes back in UTC with "Z". StoredObjectMetadata is one template shared by binary
 * images and test scripts, and only its record name and its two nested read-only types differ. The
 * map aliases use the UUID-keyed map codec, which reads every entry before it links them in key
 * order.
 */
#pragma once
// The records the device keeps about what it stores and what it runs: the
// metadata of binary images and test scripts, and the records of programming
// runs, test-script runs and test-suite runs. They arrive inside reply bodies
// and synchronous results and are only printed again.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::types {

// ---------------------------------------------------------------------------
// Metadata of stored binary images and test scripts

struct BinaryImageReadOnlyMetadata {
  Uuid uuid;
  std::uint32_t modification_count = 0;
  Uuid add_request_uuid;
  std::optional<Uuid> added_by_test_suite_uuid;
  std::string original_filename;
  std::string current_sha256;
  std::string original_sha256;
  // A creation time given as 12:00+02:00 is held as the UTC instant and prints as 10:00, with a
  // "Z" suffix.
  DateTime creation_time;
  VELTO_RECORD(BinaryImageReadOnlyMetadata, (uuid, "uuid"), (modification_count, "modificationCount"),
               (add_request_uuid, "addRequestUuid"), (added_by_test_suite_uuid, "addedByTestSuiteUuid"),
               (original_filename, "originalFilename"), (current_sha256, "currentSha256"),
               (original_sha256, "originalSha256"), (creation_time, "creationTime"))
};

struct BinaryImageExtendedReadOnlyMetadata {
  // A plain 64-bit count, unlike the Usize counts of the script check results, whose read failures
  // name "usize".
  std::uint64_t size = 0;
  std::string sha256;
  std::string md5;
  std::string sha1;
  std::string crc32;  // a text on the wire, not a number
  std::string architecture;
  std::string machine_type;
  VELTO_RECORD(BinaryImageExtendedReadOnlyMetadata, (size, "size"), (sha256, "sha256"), (md5, "md5"), (sha1, "sha1"),
               (crc32, "crc32"), (architecture, "architecture"), (machine_type, "machineType"))
};

// A script may be added from a text given directly, so its file name is optional.
struct TestScriptReadOnlyMetadata {
  Uuid uuid;
  // Python is only the value a default-constructed record holds.
  enums::TestScriptFormat format = enums::TestScriptFormat::Python;
  std::uint32_t modification_count = 0;
  Uuid add_request_uuid;
  std::optional<Uuid> added_by_test_suite_uuid;
  // Optional here but required in BinaryImageReadOnlyMetadata, so the two read-only records cannot
  // share one type.
  std::optional<std::string> original_filename;
  std::string current_sha256;
  std::string original_sha256;
  DateTime creation_time;
  VELTO_RECORD(TestScriptReadOnlyMetadata, (uuid, "uuid"), (format, "format"),
               (modification_count, "modificationCount"), (add_request_uuid, "addRequestUuid"),
               (added_by_test_suite_uuid, "addedByTestSuiteUuid"), (original_filename, "originalFilename"),
               (current_sha256, "currentSha256"), (original_sha256, "originalSha256"), (creation_time, "creationTime"))
};

struct TestScriptCheckResults {
  std::string error_string;
  // Usize is read as any unsigned value up to the 64-bit maximum; a negative or fractional number
  // fails with "usize" in the message.
  Usize error_line;
  Usize bytes_used;
  Usize bytes_total;
  VELTO_RECORD(TestScriptCheckResults, (error_string, "errorString"), (error_line, "errorLine"),
               (bytes_used, "bytesUsed"), (bytes_total, "bytesTotal"))
};

struct TestScriptExtendedReadOnlyMetadata {
  std::uint64_t size = 0;
  std::string sha256;
  std::string md5;
  std::string sha1;
  std::string crc32;
  TestScriptCheckResults check_results;
  VELTO_RECORD(TestScriptExtendedReadOnlyMetadata, (size, "size"), (sha256, "sha256"), (md5, "md5"), (sha1, "sha1"),
               (crc32, "crc32"), (check_results, "checkResults"))
};

// What the user sets (label, version, tags) and what the device records; both
// nested parts may be absent.
template <json::FixedString Name, class ReadOnly, class ExtendedReadOnly>
struct StoredObjectMetadata {
  std::string label;
  std::string version;
  // A set holds each tag once, ordered by bytes, so a tag repeated in the input is kept once.
  std::optional<std::set<std::string>> tags;
  std::optional<ReadOnly> read_only;
  std::optional<ExtendedReadOnly> extended_read_only;
  // Both nested parts are optional, so a record carrying only the user's fields still reads.
  VELTO_RECORD_NAMED(StoredObjectMetadata, Name.view(), (label, "label"), (version, "version"), (tags, "tags"),
                     (read_only, "readOnly"), (extended_read_only, "extendedReadOnly"))
};

using BinaryImageMetadata =
    StoredObjectMetadata<"BinaryImageMetadata", BinaryImageReadOnlyMetadata, BinaryImageExtendedReadOnlyMetadata>;
using TestScriptMetadata =
    StoredObjectMetadata<"TestScriptMetadata", TestScriptReadOnlyMetadata, TestScriptExtendedReadOnlyMetadata>;

using BinaryImageMetadataMap = std::map<Uuid, BinaryImageMetadata>;
using TestScriptMetadataMap = std::map<Uuid, TestScriptMetadata>;

// ---------------------------------------------------------------------------
// Run records. A map key and the `uuid` of its record are separate values.

struct BinaryImageProgram {
  Uuid uuid;
  Uuid start_request_uuid;
  Uuid binary_image_uuid;
  DateTime start_time;
  std::optional<DateTime> finish_time;
  // Unfinished and the absent finish_time below are what a record holds before it is read.
  enums::BinaryImageProgramResult result = enums::BinaryImageProgramResult::Unfinished;
  std::optional<Usize> total_output_size;
  VELTO_RECORD(BinaryImageProgram, (uuid, "uuid"), (start_request_uuid, "startRequestUuid"),
               (binary_image_uuid, "binaryImageUuid"), (start_time, "startTime"), (finish_time, "finishTime"),
               (result, "result"), (total_output_size, "totalOutputSize"))
};

struct TestCaseRun {
  Uuid test_case_uuid;
  std::optional<Uuid> setup_script_run_uuid;
  std::optional<Uuid> test_script_run_uuid;
  std::optional<Uuid> binary_image_program_uuid;
  DateTime start_time;
  std::optional<DateTime> finish_time;
  // Optional because a test case may run without a programming step or a script; result below is
  // always present and starts as Unrun.
  std::optional<enums::BinaryImageProgramResult> binary_image_program_result;
  std::optional<enums::TestScriptRunResult> test_script_run_result;
  enums::RunResult result = enums::RunResult::Unrun;
  VELTO_RECORD(TestCaseRun, (test_case_uuid, "testCaseUuid"), (setup_script_run_uuid, "setupScriptRunUuid"),
               (test_script_run_uuid, "testScriptRunUuid"), (binary_image_program_uuid, "binaryImageProgramUuid"),
               (start_time, "startTime"), (finish_time, "finishTime"),
               (binary_image_program_result, "binaryImageProgramResult"),
               (test_script_run_result, "testScriptRunResult"), (result, "result"))
};

struct TestSuiteRun {
  Uuid uuid;
  Uuid test_suite_uuid;
  Uuid start_request_uuid;
  std::optional<Uuid> abort_request_uuid;
  DateTime start_time;
  std::optional<DateTime> finish_time;
  std::string note;
  std::string summary;
  enums::RunResult result = enums::RunResult::Unrun;
  // The case runs stay in the order the input lists them, unlike the maps, which are ordered by
  // key.
  std::vector<TestCaseRun> test_case_runs;
  VELTO_RECORD(TestSuiteRun, (uuid, "uuid"), (test_suite_uuid, "testSuiteUuid"),
               (start_request_uuid, "startRequestUuid"), (abort_request_uuid, "abortRequestUuid"),
               (start_time, "startTime"), (finish_time, "finishTime"), (note, "note"), (summary, "summary"),
               (result, "result"), (test_case_runs, "testCaseRuns"))
};

struct TestScriptRun {
  Uuid uuid;
  Uuid start_request_uuid;
  Uuid test_script_uuid;
  std::string test_script_sha256;
  std::string test_script_version;
  // Same type as modificationCount in TestScriptReadOnlyMetadata, so a run can be compared with
  // the script's current count without conversion.
  std::uint32_t test_script_modification_count = 0;
  DateTime start_time;
  std::optional<DateTime> finish_time;
  enums::TestScriptRunResult result = enums::TestScriptRunResult::Unfinished;
  bool was_run_as_test_case_script = false;
  VELTO_RECORD(TestScriptRun, (uuid, "uuid"), (start_request_uuid, "startRequestUuid"),
               (test_script_uuid, "testScriptUuid"), (test_script_sha256, "testScriptSha256"),
               (test_script_version, "testScriptVersion"),
               (test_script_modification_count, "testScriptModificationCount"), (start_time, "startTime"),
               (finish_time, "finishTime"), (result, "result"), (was_run_as_test_case_script, "wasRunAsTestCaseScript"))
};

using BinaryImageProgramMap = std::map<Uuid, BinaryImageProgram>;
using TestScriptRunMap = std::map<Uuid, TestScriptRun>;
using TestSuiteRunMap = std::map<Uuid, TestSuiteRun>;

}  // namespace velto_types::types
