// The YAML text of "spec.yaml": layout, left-out fields and quoting.

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "velto_types/specification_types.hpp"

namespace yaml_test {

using namespace velto_types;
using namespace velto_types::specification_types;

namespace {

UuidAndOrLabel by_label(std::string label) { return {std::nullopt, std::move(label)}; }

// A suite holding only its schema version and one text under `description`.
std::string yaml_of_description(const std::string& text) {
  TestSuite suite;
  suite.schema_version = "1";
  suite.description = text;
  return write_test_suites_yaml({{"s", suite}});
}

}  // namespace

TEST(SpecYaml, BundleExampleByteForByte) {
  TestSuite suite;
  suite.schema_version = "1.0";
  suite.add_binaries = std::map<std::string, Binary>{{"fw.bin", Binary{"fw.bin", std::nullopt}}};
  suite.add_scripts = std::map<std::string, Script>{};
  for (const char* name : {"check_led.py", "boot.py"}) {
    (*suite.add_scripts)[name] = Script{enums::TestScriptFormat::Python, name, std::nullopt, std::nullopt};
  }
  TestCase binary_case;
  binary_case.binary = by_label("fw.bin");
  TestCase boot_case;
  boot_case.test_script = by_label("boot.py");
  TestCase led_case;
  led_case.test_script = by_label("check_led.py");
  suite.test_cases = std::vector<TestCase>{binary_case, boot_case, led_case};

  EXPECT_EQ(write_test_suites_yaml({{"smoke", suite}}), R"(smoke:
  schemaVersion: '1.0'
  addBinaries:
    fw.bin:
      file: fw.bin
      version: null
  addScripts:
    boot.py:
      format: python
      file: boot.py
      data: null
      version: null
    check_led.py:
      format: python
      file: check_led.py
      data: null
      version: null
  testCases:
  - schemaVersion: null
    binary:
      uuid: null
      label: fw.bin
  - schemaVersion: null
    testScript:
      uuid: null
      label: boot.py
  - schemaVersion: null
    testScript:
      uuid: null
      label: check_led.py
)");
}

TEST(SpecYaml, EveryFieldAndEmptyCollections) {
  // Read from a specification file's JSON, so both forms agree on the keys.
  auto suite = json::from_str<TestSuite>(R"({
    "schemaVersion": "1.0", "version": "2", "author": "Ada", "description": "d",
    "deployment": {"deployerType": "openocd"},
    "tags": [], "timeout": 30, "addBinaries": {}, "addScripts": {},
    "testCases": [{"resultsFormat": "json", "resultsFile": "out.json", "retries": 0, "delay": 5,
                   "shouldSkip": false, "timeout": 9, "setupScript": {"uuid": "00000000-0000-4000-8000-000000000001"},
                   "readOnly": {"uuid": "00000000-0000-4000-8000-000000000002"}}],
    "readOnly": {"uuid": "00000000-0000-4000-8000-000000000003",
                 "addRequestUuid": "00000000-0000-4000-8000-000000000004",
                 "creationTime": "2024-01-01T00:00:00Z", "numTestCases": 1, "lastTestSuiteRunResult": "pass"}
  })");
  ASSERT_TRUE(suite) << suite.error().to_string();
  EXPECT_EQ(write_test_suites_yaml({{"2024", *suite}}), R"('2024':
  schemaVersion: '1.0'
  version: '2'
  author: Ada
  description: d
  deployment:
    deployerType: openocd
    deployerConfig: null
    dutConfig: null
  tags: []
  timeout: 30
  addBinaries: {}
  addScripts: {}
  testCases:
  - schemaVersion: null
    setupScript:
      uuid: 00000000-0000-4000-8000-000000000001
      label: null
    resultsFormat: json
    resultsFile: out.json
    retries: 0
    delay: 5
    shouldSkip: false
    timeout: 9
    readOnly:
      uuid: 00000000-0000-4000-8000-000000000002
  readOnly:
    uuid: 00000000-0000-4000-8000-000000000003
    addRequestUuid: 00000000-0000-4000-8000-000000000004
    creationTime: '2024-01-01T00:00:00Z'
    numTestCases: 1
    lastTestSuiteRunResult: pass
)");

  TestSuite tags_only;
  tags_only.schema_version = "x";
  tags_only.tags = std::set<std::string>{"b", "a"};
  tags_only.test_cases = std::vector<TestCase>{};
  EXPECT_EQ(write_test_suites_yaml({{"s", tags_only}}),
            "s:\n  schemaVersion: x\n  tags:\n  - a\n  - b\n  testCases: []\n");
  EXPECT_EQ(write_test_suites_yaml({}), "{}\n");
}

TEST(SpecYaml, ScalarStyles) {
  struct Case {
    std::string text;
    std::string written;  // as it follows "description: "
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"fw.bin", "fw.bin"},
      {"it's", "it's"},
      {"a:b", "a:b"},
      {"Prüfung", "Prüfung"},
      {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000001"},
      // Would read as another kind of value.
      {"", "''"},
      {"1.0", "'1.0'"},
      {"42", "'42'"},
      {"-7", "'-7'"},
      {"1e3", "'1e3'"},
      {".5", "'.5'"},
      {"0x1F", "'0x1F'"},
      {"12:30", "'12:30'"},
      {".inf", "'.inf'"},
      {"true", "'true'"},
      {"False", "'False'"},
      {"yes", "'yes'"},
      {"off", "'off'"},
      {"null", "'null'"},
      {"~", "'~'"},
      {"2024-01-31", "'2024-01-31'"},
      // Plain style cannot carry these.
      {"-x", "'-x'"},
      {"#note", "'#note'"},
      {"a: b", "'a: b'"},
      {"a #b", "'a #b'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"end:", "'end:'"},
      {"'q'", "'''q'''"},
      {"[x]", "'[x]'"},
      {"*ref", "'*ref'"},
      {"tab\there", "\"tab\\there\""},
      {"bell\x07", "\"bell\\x07\""},
      {"cr\r\nlf", "\"cr\\r\\nlf\""},
      {"\nleading break", "\"\\nleading break\""},
      // Characters YAML requires escaped; NEL as \x85, which every reader
      // decodes to the character (some decode \N to a lone byte).
      {"nel\xC2\x85", "\"nel\\x85\""},
      {"c1 \xC2\x80 \xC2\x9F", "\"c1 \\x80 \\x9F\""},
      {"nonchars \xEF\xBF\xBE \xEF\xBF\xBF", "\"nonchars \\uFFFE \\uFFFF\""},
      {"ls \xE2\x80\xA8 ps \xE2\x80\xA9 bom \xEF\xBB\xBF", "\"ls \\L ps \\P bom \\uFEFF\""},
      {"last allowed \xEF\xBF\xBD \xC2\xA0", "last allowed \xEF\xBF\xBD \xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yaml_of_description(c.text), "s:\n  schemaVersion: '1'\n  description: " + c.written + "\n") << c.text;
  }
}

TEST(SpecYaml, LiteralBlocks) {
  EXPECT_EQ(yaml_of_description("one\n  two\n\nfour"),
            "s:\n  schemaVersion: '1'\n  description: |-\n    one\n      two\n\n    four\n");
  EXPECT_EQ(yaml_of_description("one\n"), "s:\n  schemaVersion: '1'\n  description: |\n    one\n");
  EXPECT_EQ(yaml_of_description("one\n\n\n"), "s:\n  schemaVersion: '1'\n  description: |+\n    one\n\n\n");

  // Inside a sequence item, the block is indented past the item's key.
  TestSuite suite;
  suite.schema_version = "1";
  TestCase c;
  c.schema_version = "a\nb";
  suite.test_cases = std::vector<TestCase>{c};
  suite.tags = std::set<std::string>{"x\ny"};
  EXPECT_EQ(write_test_suites_yaml({{"s", suite}}),
            "s:\n  schemaVersion: '1'\n  tags:\n  - |-\n    x\n    y\n  testCases:\n  - schemaVersion: |-\n      a\n   "
            "   b\n");
}

TEST(SpecYaml, KeysAreQuotedLikeTexts) {
  TestSuite suite;
  suite.schema_version = "1";
  suite.add_binaries =
      std::map<std::string, Binary>{{"a: b", Binary{"x", std::nullopt}}, {"line\nbreak", Binary{"y", std::nullopt}}};
  // "y" is a boolean to YAML 1.1 readers, so it is quoted like "true".
  EXPECT_EQ(write_test_suites_yaml({{"true", suite}}),
            "'true':\n  schemaVersion: '1'\n  addBinaries:\n    'a: b':\n      file: x\n      version: null\n"
            "    \"line\\nbreak\":\n      file: 'y'\n      version: null\n");
}

// A YAML reader takes every written text back as the same text.
TEST(SpecYaml, ReadsBackWithAYamlReader) {
  const std::string texts[] = {"1.0",
                               "42",
                               "true",
                               "null",
                               "~",
                               "",
                               "a: b",
                               " lead",
                               "trail ",
                               "'q'",
                               "tab\tx",
                               "x\ny\n",
                               "x\n\n",
                               "a\n  b",
                               "#c",
                               "-",
                               "2024-01-31",
                               "12:30",
                               ".nan",
                               "[x]",
                               "{y}",
                               "&a",
                               "it's",
                               "bell\x07",
                               "\nlead",
                               "Prüfung",
                               "nel\xC2\x85",
                               "c1\xC2\x80\xC2\x9F",
                               "x\n\xC2\x85",
                               "\xEF\xBF\xBE\xEF\xBF\xBF",
                               std::string(1025, 'k'),
                               "'" + std::string(1030, 'q')};
  TestSuite suite;
  suite.schema_version = "1.0";
  suite.tags = std::set<std::string>(std::begin(texts), std::end(texts));
  suite.add_binaries = std::map<std::string, Binary>{};
  for (const std::string& t : texts) (*suite.add_binaries)[t] = Binary{t, t};
  const std::string text = write_test_suites_yaml({{"2024", suite}});
  const YAML::Node root = YAML::Load(text);
  const YAML::Node s = root["2024"];
  ASSERT_TRUE(s.IsMap()) << text;
  EXPECT_EQ(s["schemaVersion"].as<std::string>(), "1.0");
  std::set<std::string> tags;
  for (const auto& tag : s["tags"]) tags.insert(tag.as<std::string>());
  EXPECT_EQ(tags, *suite.tags);
  std::size_t count = 0;
  for (const auto& entry : s["addBinaries"]) {
    const std::string key = entry.first.as<std::string>();
    EXPECT_EQ(entry.second["file"].as<std::string>(), key) << text;
    EXPECT_EQ(entry.second["version"].as<std::string>(), key) << text;
    ++count;
  }
  EXPECT_EQ(count, std::size(texts));
}

// YAML limits a key in the short form to 1024 characters; longer keys take
// the explicit form, at any depth.
TEST(SpecYaml, LongKeysTakeTheExplicitForm) {
  const std::string at_limit(1024, 'a');
  const std::string over(1025, 'b');
  const std::string quoted_over(1023, '1');  // quoted, it is 1025 characters
  TestSuite suite;
  suite.schema_version = "1";
  suite.add_binaries = std::map<std::string, Binary>{{at_limit, Binary{"x", std::nullopt}},
                                                     {over, Binary{"y", std::nullopt}},
                                                     {quoted_over, Binary{"z", std::nullopt}}};
  suite.tags = std::set<std::string>{"t"};
  const std::string text = write_test_suites_yaml({{over, suite}});
  EXPECT_EQ(text, "? " + over + "\n:\n  schemaVersion: '1'\n  tags:\n  - t\n  addBinaries:\n    ? '" + quoted_over +
                      "'\n    :\n      file: z\n      version: null\n    " + at_limit +
                      ":\n      file: x\n      version: null\n    ? " + over +
                      "\n    :\n      file: 'y'\n      version: null\n");
  const YAML::Node root = YAML::Load(text);
  ASSERT_TRUE(root[over].IsMap()) << text;
  EXPECT_EQ(root[over]["addBinaries"][quoted_over]["file"].as<std::string>(), "z");
  EXPECT_EQ(root[over]["addBinaries"][over]["file"].as<std::string>(), "y");
  EXPECT_EQ(root[over]["tags"][0].as<std::string>(), "t");
}

}  // namespace yaml_test
