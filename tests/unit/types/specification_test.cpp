// The test-suite specification: reply bodies, the specification file, and the
// three presence rules (required, optional written as null, optional left out).

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/round_trip.hpp"
#include "velto_types/http_responses.hpp"
#include "velto_types/specification_types.hpp"

namespace specification_test {

using namespace velto_types;
using namespace velto_types::specification_types;

namespace {

using velto_test::round_trip;
using Case = velto_test::RoundTripCase;

// Deleter for the unique_ptr below: the temporary file is closed, and a std::tmpfile file is then
// removed, when the pointer leaves scope at the end of each loop pass or test.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A temporary file holding `text`, positioned at its start.
std::unique_ptr<std::FILE, FileCloser> file_with(std::string_view text) {
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  // The whole text goes in one call; an empty view writes nothing, which gives the "" case an
  // empty file whose first read meets end of file.
  std::fwrite(text.data(), 1, text.size(), file.get());
  // The write left the position at the end; without rewinding, read_test_suite_file would meet end
  // of file at once and every case would read as EOF.
  std::rewind(file.get());
  return file;
}

}  // namespace

// TestSuite read from text and written back. schemaVersion is required, while optional fields
// written as null and the unknown key "other" leave no trace. A repeated field fails, but a
// repeated map key keeps the later entry. 4294967296 is 2^32, one past the u32 maximum, and column
// 41 is its last digit.
TEST(Specification, TestSuitePresenceRules) {
  const Case cases[] = {
      {R"({"schemaVersion":"1.0"})", R"({"schemaVersion":"1.0"})"},
      {R"({"schemaVersion":"1.0","version":null,"tags":null,"testCases":null,"other":1})",
       R"({"schemaVersion":"1.0"})"},
      {R"({"version":"2"})", "error: missing field `schemaVersion` at line 1 column 14"},
      // Tags: sorted, repeats collapsed; an empty list is kept.
      {R"({"schemaVersion":"1","tags":["z","a","z"]})", R"({"schemaVersion":"1","tags":["a","z"]})"},
      {R"({"schemaVersion":"1","tags":[]})", R"({"schemaVersion":"1","tags":[]})"},
      // A repeated name keeps the later entry; names print in ascending order.
      {R"({"schemaVersion":"1","addBinaries":{"b.bin":{"file":"x"},"a.bin":{"file":"a"},"b.bin":{"file":"b"}}})",
       R"({"schemaVersion":"1","addBinaries":{"a.bin":{"file":"a","version":null},"b.bin":{"file":"b","version":null}}})"},
      {R"({"schemaVersion":"1","addScripts":{"t.py":{}}})",
       R"({"schemaVersion":"1","addScripts":{"t.py":{"format":null,"file":null,"data":null,"version":null}}})"},
      {R"({"schemaVersion":"1","deployment":{"deployerType":"avr"}})",
       R"({"schemaVersion":"1","deployment":{"deployerType":"avr","deployerConfig":null,"dutConfig":null}})"},
      {R"({"schemaVersion":"1","deployment":{"deployerType":"jtag"}})",
       "error: unknown variant `jtag`, expected `openocd` or `avr` at line 1 column 56"},
      {R"({"schemaVersion":"1","timeout":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
      {R"({"schemaVersion":"1","addBinaries":{"a":{"version":"1"}}})",
       "error: missing field `file` at line 1 column 54"},
      {R"({"schemaVersion":"1","version":"a","version":"b"})", "error: duplicate field `version` at line 1 column 44"},
      // The array form: eleven values, optional ones included.
      {R"(["1",null,null,null,null,null,null,null,null,null,null])", R"({"schemaVersion":"1"})"},
      {R"(["1",null,null,null,null,null,null,null,null,null])",
       "error: invalid length 10, expected struct TestSuite with 11 elements at line 1 column 50"},
      {R"("1.0")", "error: invalid type: string \"1.0\", expected struct TestSuite at line 1 column 5"},
  };
  // round_trip gives the written text, or "error: " and the reason, so one string compares both
  // outcomes.
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip<TestSuite>(c.input), c.expected) << c.input;
  }
}

// Unlike TestSuite, a TestCase always writes schemaVersion, as null when absent, and leaves other
// absent fields out. The input with resultsFile and schemaVersion last shows that output follows
// the struct's field order, not input order. Nested UuidAndOrLabel values write both members, null
// included, and the array form of readOnly needs exactly one element.
TEST(Specification, TestCasePresenceRules) {
  const Case cases[] = {
      {"{}", R"({"schemaVersion":null})"},
      {R"({"resultsFormat":"json","shouldSkip":false})",
       R"({"schemaVersion":null,"resultsFormat":"json","shouldSkip":false})"},
      {R"({"binary":{"label":"fw.bin"},"setupScript":{},"readOnly":{"uuid":"00000000-0000-4000-8000-000000000001"}})",
       R"({"schemaVersion":null,"binary":{"uuid":null,"label":"fw.bin"},"setupScript":{"uuid":null,"label":null},)"
       R"("readOnly":{"uuid":"00000000-0000-4000-8000-000000000001"}})"},
      {R"({"retries":1,"delay":2,"timeout":3,"resultsFile":"r.json","schemaVersion":"1"})",
       R"({"schemaVersion":"1","resultsFile":"r.json","retries":1,"delay":2,"timeout":3})"},
      {R"({"resultsFormat":"xml"})",
       "error: unknown variant `xml`, expected one of `binary`, `string`, `json` at line 1 column 22"},
      {R"({"readOnly":{}})", "error: missing field `uuid` at line 1 column 13"},
      {R"({"readOnly":[]})",
       "error: invalid length 0, expected struct TestCaseReadOnlyMetadata with 1 element at line 1 column 14"},
      {R"({"binary":[null]})",
       "error: invalid length 1, expected struct UuidAndOrLabel with 2 elements at line 1 column 16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip<TestCase>(c.input), c.expected) << c.input;
  }
}

// creationTime is taken as any text, addRequestUuid is required once uuid is given, and
// numTestCases refuses a negative count as a usize.
TEST(Specification, TestSuiteReadOnlyMetadata) {
  const Case cases[] = {
      // Times are texts: anything goes.
      {R"({"uuid":"00000000-0000-4000-8000-000000000001","addRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("creationTime":"yesterday","numTestCases":3,"lastTestSuiteRunResult":"error"})",
       R"({"uuid":"00000000-0000-4000-8000-000000000001","addRequestUuid":"00000000-0000-4000-8000-000000000002",)"
       R"("creationTime":"yesterday","numTestCases":3,"lastTestSuiteRunResult":"error"})"},
      {R"({"uuid":"00000000-0000-4000-8000-000000000001"})",
       "error: missing field `addRequestUuid` at line 1 column 46"},
      {R"({"numTestCases":-3})", "error: invalid value: integer `-3`, expected usize at line 1 column 18"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip<specification_types::TestSuiteReadOnlyMetadata>(c.input), c.expected) << c.input;
  }
}

// Reply bodies read with read_body and written back. The map of suites prints in ascending key
// order, so "a" comes before "b" although "b" is read first.
TEST(Specification, ReplyBodies) {
  auto suites = http_responses::read_body<http_responses::TestSuiteDataListResponse>(
      R"({"testSuites":{"b":{"schemaVersion":"1","testCases":[{},{"shouldSkip":true}]},"a":{"schemaVersion":"2"}}})");
  ASSERT_TRUE(suites) << suites.error().to_string();
  EXPECT_EQ(json::to_string_pretty(http_responses::HTTPResponse(*suites)), R"({
  "testSuites": {
    "a": {
      "schemaVersion": "2"
    },
    "b": {
      "schemaVersion": "1",
      "testCases": [
        {
          "schemaVersion": null
        },
        {
          "schemaVersion": null,
          "shouldSkip": true
        }
      ]
    }
  }
})");

  // The array form of a one-key body holds its one value.
  auto spec = http_responses::read_body<http_responses::TestSuiteGetSpecificationResponse>(
      R"([{"s":["1",null,null,null,null,null,null,null,null,[],null]}])");
  ASSERT_TRUE(spec) << spec.error().to_string();
  EXPECT_EQ(json::to_string(*spec), R"({"specification":{"s":{"schemaVersion":"1","testCases":[]}}})");

  auto cases = read_test_case_list(R"([{"testScript":{"uuid":"00000000-0000-4000-8000-000000000001"}}])");
  ASSERT_TRUE(cases) << cases.error().to_string();
  std::string out;
  // The writer appends to out in pretty style, which is why out is cleared before w2 writes to it.
  json::Writer w(out, json::Writer::Style::Pretty);
  write_test_case_list(w, *cases);
  EXPECT_EQ(out, R"([
  {
    "schemaVersion": null,
    "testScript": {
      "uuid": "00000000-0000-4000-8000-000000000001",
      "label": null
    }
  }
])");

  // read_test_suite_map takes the reply's name-to-suite shape.
  auto map = read_test_suite_map(R"({"x":{"schemaVersion":"1"}})");
  ASSERT_TRUE(map) << map.error().to_string();
  out.clear();
  json::Writer w2(out, json::Writer::Style::Pretty);
  // write_test_suites_field writes one member; begin_object and end_object supply the braces that
  // the expected text has.
  w2.begin_object();
  write_test_suites_field(w2, "specification", *map);
  w2.end_object();
  EXPECT_EQ(out, "{\n  \"specification\": {\n    \"x\": {\n      \"schemaVersion\": \"1\"\n    }\n  }\n}");

  // The error's to_string is compared directly here, so the text has no "error: " prefix.
  EXPECT_EQ(read_test_suite_map("[]").error().to_string(), "invalid type: sequence, expected a map at line 1 column 1");
}

// read_test_suite_file reads one TestSuite from a FILE*. White space around the value, \t and \r
// included, is skipped, and anything after it fails as trailing characters. The reply shape is
// read as a suite with an unknown key and so fails for want of schemaVersion.
TEST(Specification, SpecificationFile) {
  const Case cases[] = {
      {"  {\"schemaVersion\":\"1.0\",\"author\":\"me\"}\n\n\t \r\n", R"({"schemaVersion":"1.0","author":"me"})"},
      {R"(["1.0",null,null,null,null,null,null,null,null,null,null])", R"({"schemaVersion":"1.0"})"},
      {"{\"schemaVersion\":\"1.0\"}\n{}", "error: trailing characters at line 2 column 1"},
      {"{\"schemaVersion\":\"1.0\"} x", "error: trailing characters at line 1 column 25"},
      // The shape of a reply: a map from a name to a suite.
      {R"({"smoke":{"schemaVersion":"1.0"}})", "error: missing field `schemaVersion` at line 1 column 32"},
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"42", "error: invalid type: integer `42`, expected struct TestSuite at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto file = file_with(c.input);
    auto read = read_test_suite_file(file.get());
    // Gives file reads the same "error: " form that round_trip uses, so the table compares alike.
    const std::string got = read ? json::to_string(*read) : "error: " + read.error().to_string();
    EXPECT_EQ(got, c.expected) << c.input;
  }

  // A specification larger than any read buffer.
  std::string big = R"({"schemaVersion":"1.0","addScripts":{)";
  // Each entry is at least 67 bytes, so the 5000 entries make a text of over 330,000 bytes.
  for (int i = 0; i < 5000; ++i) {
    // A comma goes before every entry but the first, so the object never gets a trailing comma.
    if (i) big += ',';
    big += "\"s" + std::to_string(i) + R"(.py":{"format":"python","file":"s.py","data":null,"version":"1"})";
  }
  big += "}}\n";
  auto file = file_with(big);
  auto read = read_test_suite_file(file.get());
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->add_scripts->size(), 5000u);
  // Keys are held in ascending order, and "s0.py" comes first because it is the only key whose
  // second character is '0'.
  EXPECT_EQ(read->add_scripts->begin()->first, "s0.py");
}

// to_debug prints an absent optional as None, a present one as Some(...), and strings quoted. The
// empty tag set prints Some({}), which keeps it apart from None.
TEST(Specification, DebugText) {
  const Binary binary{"fw.bin", std::nullopt};
  EXPECT_EQ(to_debug(binary), R"(Binary { file: "fw.bin", version: None })");
  const Script script{enums::TestScriptFormat::Python, "boot.py", std::nullopt, std::nullopt};
  EXPECT_EQ(to_debug(script), R"(Script { format: Some(Python), file: Some("boot.py"), data: None, version: None })");
  TestSuite suite;
  suite.schema_version = "1.0";
  suite.tags = std::set<std::string>{};
  EXPECT_EQ(
      to_debug(suite),
      R"(TestSuite { schema_version: "1.0", version: None, author: None, description: None, deployment: None, )"
      R"(tags: Some({}), timeout: None, add_binaries: None, add_scripts: None, test_cases: None, read_only: None })");
}

}  // namespace specification_test
