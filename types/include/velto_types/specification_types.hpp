#pragma once
// The test-suite specification: what a suite holds, read from reply bodies and
// from the user's specification file, printed as JSON and stored in a bundle
// as YAML. Many fields are left out when absent instead of written as null.

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::specification_types {

// A stored binary image or test script named by its UUID, its label or both.
struct UuidAndOrLabel {
  std::optional<Uuid> uuid;
  std::optional<std::string> label;
  VELTO_RECORD(UuidAndOrLabel, (uuid, "uuid"), (label, "label"))
};

struct Binary {
  std::string file;
  std::optional<std::string> version;
  VELTO_RECORD(Binary, (file, "file"), (version, "version"))
};

struct Script {
  std::optional<enums::TestScriptFormat> format;
  std::optional<std::string> file;
  std::optional<std::string> data;
  std::optional<std::string> version;
  VELTO_RECORD(Script, (format, "format"), (file, "file"), (data, "data"), (version, "version"))
};

struct Deployment {
  std::optional<enums::DeployerType> deployer_type;
  std::optional<std::string> deployer_config;
  std::optional<std::string> dut_config;
  VELTO_RECORD(Deployment, (deployer_type, "deployerType"), (deployer_config, "deployerConfig"),
               (dut_config, "dutConfig"))
};

// The times are the device's texts, never read as date-times.
struct TestSuiteReadOnlyMetadata {
  Uuid uuid;
  Uuid add_request_uuid;
  std::optional<std::string> original_filename;
  std::optional<std::string> creation_time;
  std::optional<std::string> modification_time;
  std::optional<Usize> num_test_cases;
  std::optional<enums::RunResult> last_test_suite_run_result;
  VELTO_RECORD(TestSuiteReadOnlyMetadata, (uuid, "uuid"), (add_request_uuid, "addRequestUuid"),
               (original_filename, "originalFilename", json::omit_if_none),
               (creation_time, "creationTime", json::omit_if_none),
               (modification_time, "modificationTime", json::omit_if_none),
               (num_test_cases, "numTestCases", json::omit_if_none),
               (last_test_suite_run_result, "lastTestSuiteRunResult", json::omit_if_none))
};

struct TestCaseReadOnlyMetadata {
  Uuid uuid;
  VELTO_RECORD(TestCaseReadOnlyMetadata, (uuid, "uuid"))
};

// No key is required. `schema_version` is the one field written as null when
// absent; the others are left out.
struct TestCase {
  std::optional<std::string> schema_version;
  std::optional<UuidAndOrLabel> binary;
  std::optional<UuidAndOrLabel> setup_script;
  std::optional<UuidAndOrLabel> test_script;
  std::optional<enums::TestCaseResultsFormat> results_format;
  std::optional<std::string> results_file;
  std::optional<std::uint32_t> retries;
  std::optional<std::uint32_t> delay;
  std::optional<bool> should_skip;
  std::optional<std::uint32_t> timeout;
  std::optional<TestCaseReadOnlyMetadata> read_only;
  VELTO_RECORD(TestCase, (schema_version, "schemaVersion"), (binary, "binary", json::omit_if_none),
               (setup_script, "setupScript", json::omit_if_none), (test_script, "testScript", json::omit_if_none),
               (results_format, "resultsFormat", json::omit_if_none), (results_file, "resultsFile", json::omit_if_none),
               (retries, "retries", json::omit_if_none), (delay, "delay", json::omit_if_none),
               (should_skip, "shouldSkip", json::omit_if_none), (timeout, "timeout", json::omit_if_none),
               (read_only, "readOnly", json::omit_if_none))
};

struct TestSuite {
  std::string schema_version;
  std::optional<std::string> version;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<Deployment> deployment;
  std::optional<std::set<std::string>> tags;
  std::optional<std::uint32_t> timeout;
  std::optional<std::map<std::string, Binary>> add_binaries;
  std::optional<std::map<std::string, Script>> add_scripts;
  std::optional<std::vector<TestCase>> test_cases;
  std::optional<TestSuiteReadOnlyMetadata> read_only;
  VELTO_RECORD(TestSuite, (schema_version, "schemaVersion"), (version, "version", json::omit_if_none),
               (author, "author", json::omit_if_none), (description, "description", json::omit_if_none),
               (deployment, "deployment", json::omit_if_none), (tags, "tags", json::omit_if_none),
               (timeout, "timeout", json::omit_if_none), (add_binaries, "addBinaries", json::omit_if_none),
               (add_scripts, "addScripts", json::omit_if_none), (test_cases, "testCases", json::omit_if_none),
               (read_only, "readOnly", json::omit_if_none))
};

// Suites by name, as the replies carry them and as "spec.yaml" holds them.
using TestSuiteMap = std::map<std::string, TestSuite>;
using TestCaseList = std::vector<TestCase>;

// Readers over a reply body.
Result<TestSuiteMap, json::Error> read_test_suite_map(std::string_view body);
Result<TestCaseList, json::Error> read_test_case_list(std::string_view body);

// Reads the one `TestSuite` of a specification file through a buffer; only
// white space may follow it. The caller opens and closes the file.
Result<TestSuite, json::Error> read_test_suite_file(std::FILE* file);

// Pretty JSON: `key` and the suites by ascending name.
void write_test_suites_field(json::Writer& w, std::string_view key, const TestSuiteMap& suites);
// Pretty JSON: the test cases in list order.
void write_test_case_list(json::Writer& w, const TestCaseList& cases);

// The YAML text of "spec.yaml": block style, two-space indent, sequences at
// their key's column, no document markers, a line feed after every line.
std::string write_test_suites_yaml(const TestSuiteMap& suites);

}  // namespace velto_types::specification_types
