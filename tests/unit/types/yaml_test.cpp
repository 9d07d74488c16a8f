// The YAML text of "spec.yaml": layout, left-out fields and quoting.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "velto_types/specification_types.hpp"

namespace yaml_test {

using namespace velto_types;
using namespace velto_types::specification_types;

namespace {

// Builds a reference that names its target by label only; the uuid stays empty and is written as
// `uuid: null` beside the label.
UuidAndOrLabel by_label(std::string label) { return {std::nullopt, std::move(label)}; }

// A suite holding only its schema version and one text under `description`.
std::string yaml_of_description(const std::string& text) {
  // Only schema_version and description are set, so every other optional field is left out. Each
  // ScalarStyles and LiteralBlocks expectation can then compare the whole text, with only the
  // description scalar varying.
  TestSuite suite;
  suite.schema_version = "1";
  suite.description = text;
  return write_test_suites_yaml({{"s", suite}});
}

// What Python's YAML reader gives, as a JSON array in this order.
struct PythonRead {
  // Members follow the order of the array that the script in python_yaml_texts prints, so a change
  // to one needs the same change to the other.
  std::string label;
  std::string schema_version;
  std::vector<std::string> tags;
  std::vector<std::string> keys;
  std::vector<std::string> files;
  std::vector<std::string> versions;
  VELTO_RECORD(PythonRead, (label, "label"), (schema_version, "schemaVersion"), (tags, "tags"), (keys, "keys"),
               (files, "files"), (versions, "versions"))
};

// Python's YAML reader (YAML 1.1, with its own resolvers) on `yaml`: the
// texts of the one suite's `tags` and of its `addBinaries` keys, `file` and
// `version` values, each list as JSON; or what went wrong.
std::string python_yaml_texts(const std::string& yaml) {
  // mkstemp replaces the trailing six X characters in place, so the template must be a writable
  // char array rather than a literal; afterwards `path` holds the real file name that both the
  // command line and std::remove use.
  char path[] = "/tmp/velto-yaml-test-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  // A short write counts as a failure, and the descriptor is closed either way before that result
  // is checked.
  const bool written = ::write(fd, yaml.data(), yaml.size()) == static_cast<ssize_t>(yaml.size());
  ::close(fd);
  if (!written) return "write failed";
  // The script unpacks the one top-level entry as a one-item tuple, so zero or several top-level
  // entries raise an error. A missing `addBinaries` becomes an empty map, but a binary without
  // `file` or `version` raises. Python keeps mapping order from the file, so the printed keys show
  // the order in which they were written.
  const std::string script =
      "import json, sys, yaml\n"
      "doc = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))\n"
      "(label, suite), = doc.items()\n"
      "binaries = suite.get('addBinaries', {})\n"
      "print(json.dumps([label, suite['schemaVersion'], suite.get('tags', []), list(binaries),\n"
      "                  [b['file'] for b in binaries.values()], [b['version'] for b in binaries.values()]]))\n";
  // The script goes inside shell double quotes unescaped, which holds only while it uses single
  // quotes alone. `2>&1` folds Python's error text into the captured output, so a traceback
  // reaches the test message through `ASSERT_TRUE(read) << python`.
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + path + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // The loop reads until fread returns 0 and appends exactly the n bytes read each time, so
    // output longer than the buffer is kept whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // On a non-zero exit status the output gets a prefix, so it no longer parses as the JSON array
    // and the caller's assertion shows it.
    if (::pclose(pipe) != 0) out = "python3 failed: " + out;
  } else {
    out = "popen failed";
  }
  std::remove(path);
  return out;
}

}  // namespace

// The whole text is pinned: two-space indentation, sequence items at their key's indent, and
// scalars left plain unless they need quotes. An unset optional field of the suite is omitted,
// while null fields inside a set object, such as a binary's version, are written as `null`.
TEST(SpecYaml, BundleExampleByteForByte) {
  TestSuite suite;
  // "1.0" comes out as '1.0', because left plain a reader would resolve it as a number.
  suite.schema_version = "1.0";
  suite.add_binaries = std::map<std::string, Binary>{{"fw.bin", Binary{"fw.bin", std::nullopt}}};
  // The map is set to empty first so that the loop can fill it through `*suite.add_scripts`; the
  // keys come out sorted, boot.py before check_led.py, although they were inserted the other way.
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
  // Test cases keep vector order in the output and are not sorted, unlike map keys.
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

// This pins key order and emptiness. Keys follow the type's own order, not the input's:
// setupScript is written before resultsFormat although the JSON lists it last. Empty but present
// collections come out as `[]` and `{}` instead of being left out.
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
  // On a parse failure the message shows the reader's error text instead of the following
  // comparison running on an empty value.
  ASSERT_TRUE(suite) << suite.error().to_string();
  // The all-digit label and the timestamp-shaped creationTime are single-quoted so that readers
  // keep them as strings; the uuids need no quotes.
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
  // std::set orders the tags by value, so "b" inserted first is still written after "a".
  tags_only.tags = std::set<std::string>{"b", "a"};
  // Shows an empty test case list written as `testCases: []`; the unset description and other
  // fields are absent.
  tags_only.test_cases = std::vector<TestCase>{};
  EXPECT_EQ(write_test_suites_yaml({{"s", tags_only}}),
            "s:\n  schemaVersion: x\n  tags:\n  - a\n  - b\n  testCases: []\n");
  // An empty suite map still writes a mapping, as the flow form `{}`, rather than an empty
  // document.
  EXPECT_EQ(write_test_suites_yaml({}), "{}\n");
}

// Each case writes one text as the description and pins its exact scalar: plain where that reads
// back unchanged, single-quoted where plain would change type or meaning, and double-quoted with
// escapes for control characters and breaks.
TEST(SpecYaml, ScalarStyles) {
  struct Case {
    std::string text;
    std::string written;  // as it follows "description: "
  };
  // Inside single quotes a quote mark is doubled, so the three characters 'q' become '''q''' in
  // the output.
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
      // Plain in block style: flow indicators inside a text, and "-", "?" or
      // ":" leading it before a non-blank.
      {"-x", "-x"},
      {"-x.py", "-x.py"},
      {"?x", "?x"},
      {":x", ":x"},
      {"t[1].py", "t[1].py"},
      {"a,b.py", "a,b.py"},
      {"a{b}c]", "a{b}c]"},
      {"--", "--"},
      {"---", "'---'"},
      {"--- x", "'--- x'"},
      // Plain style cannot carry these.
      {"-", "'-'"},
      {"- x", "'- x'"},
      {"-\tx", "\"-\\tx\""},
      {"? x", "'? x'"},
      {": x", "': x'"},
      {"?", "'?'"},
      {",a", "',a'"},
      {"]", "']'"},
      {"{y}", "'{y}'"},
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
      // Line breaks a literal block cannot carry.
      {"cr\r\nlf", "\"cr\\r\\nlf\""},
      {"\nleading break", "\"\\nleading break\""},
      {" lead\nx", "\" lead\\nx\""},
      {"\tlead\nx", "\"\\tlead\\nx\""},
      {"x\ntrail ", "\"x\\ntrail \""},
      {"x\ntrail\t", "\"x\\ntrail\\t\""},
      {"x\nbell\x07", "\"x\\nbell\\x07\""},
      // Characters YAML requires escaped; NEL as \x85, which every reader
      // decodes to the character (some decode \N to a lone byte).
      {"nel\xC2\x85", "\"nel\\x85\""},
      {"c1 \xC2\x80 \xC2\x9F", "\"c1 \\x80 \\x9F\""},
      {"nonchars \xEF\xBF\xBE \xEF\xBF\xBF", "\"nonchars \\uFFFE \\uFFFF\""},
      {"ls \xE2\x80\xA8 ps \xE2\x80\xA9 bom \xEF\xBB\xBF", "\"ls \\L ps \\P bom \\uFEFF\""},
      {"last allowed \xEF\xBF\xBD \xC2\xA0", "last allowed \xEF\xBF\xBD \xC2\xA0"},
  };
  for (const Case& c : cases) {
    // Streaming c.text names the failing case, since the loop reports every mismatch under the
    // same line.
    EXPECT_EQ(yaml_of_description(c.text), "s:\n  schemaVersion: '1'\n  description: " + c.written + "\n") << c.text;
  }
}

TEST(SpecYaml, LiteralBlocks) {
  // The block content is indented two past `description:`, and an indented second line keeps its
  // extra spaces.
  EXPECT_EQ(yaml_of_description("one\n  two\n\nfour"),
            "s:\n  schemaVersion: '1'\n  description: |-\n    one\n      two\n\n    four\n");
  // Exactly one trailing break gives plain `|`.
  EXPECT_EQ(yaml_of_description("one\n"), "s:\n  schemaVersion: '1'\n  description: |\n    one\n");
  // Several trailing breaks need the keep indicator `|+` so that all three survive.
  EXPECT_EQ(yaml_of_description("one\n\n\n"), "s:\n  schemaVersion: '1'\n  description: |+\n    one\n\n\n");
  // Tabs stay as they are, at the start of a later line too.
  EXPECT_EQ(yaml_of_description("a\tb\n\tc\n"), "s:\n  schemaVersion: '1'\n  description: |\n    a\tb\n    \tc\n");

  // Inside a sequence item, the block is indented past the item's key.
  TestSuite suite;
  suite.schema_version = "1";
  TestCase c;
  // A multi-line value inside a sequence item: the key sits after "- " at column four, so the
  // block lines are indented six, two past that key.
  c.schema_version = "a\nb";
  suite.test_cases = std::vector<TestCase>{c};
  // A multi-line sequence item takes a block directly after "- ", with its lines indented four.
  suite.tags = std::set<std::string>{"x\ny"};
  EXPECT_EQ(write_test_suites_yaml({{"s", suite}}),
            "s:\n  schemaVersion: '1'\n  tags:\n  - |-\n    x\n    y\n  testCases:\n  - schemaVersion: |-\n      a\n   "
            "   b\n");
}

TEST(SpecYaml, KeysAreQuotedLikeTexts) {
  TestSuite suite;
  suite.schema_version = "1";
  // Map keys are sorted by byte value, so "a: b" comes before "line\nbreak". The first key is
  // single-quoted for its ": ", and the second is double-quoted so that its break can be escaped.
  suite.add_binaries =
      std::map<std::string, Binary>{{"a: b", Binary{"x", std::nullopt}}, {"line\nbreak", Binary{"y", std::nullopt}}};
  // "y" is a boolean to YAML 1.1 readers, so it is quoted like "true".
  EXPECT_EQ(write_test_suites_yaml({{"true", suite}}),
            "'true':\n  schemaVersion: '1'\n  addBinaries:\n    'a: b':\n      file: x\n      version: null\n"
            "    \"line\\nbreak\":\n      file: 'y'\n      version: null\n");
}

// Two YAML readers, yaml-cpp and Python's, take every written text back as
// the same text, in every style, as a top-level key, a nested key, a value
// and a sequence item.
TEST(SpecYaml, ReadsBackWithYamlReaders) {
  // The texts cover every quoting path above. They add YAML 1.1 forms that the Python reader
  // resolves, such as underscored and binary numbers, sexagesimal times, "=" and "<<". Two long
  // texts exceed the 1024-character key limit, so as keys they take the explicit form.
  const std::vector<std::string> texts = {"1.0",
                                          "42",
                                          "true",
                                          "null",
                                          "~",
                                          "",
                                          "y",
                                          "1_000",
                                          "0b101",
                                          "190:20:30",
                                          "=",
                                          "<<",
                                          "a: b",
                                          "a:b",
                                          " lead",
                                          "trail ",
                                          "end:",
                                          "'q'",
                                          "\"dq\"",
                                          "tab\tx",
                                          "x\ny\n",
                                          "x\n\n",
                                          "a\n  b",
                                          "a\tb\n\tc\n",
                                          "a \nb",
                                          "a\n \nb",
                                          "x\ntrail ",
                                          "\tlead\nx",
                                          " lead\nx",
                                          "#c",
                                          "a #c",
                                          "a#c",
                                          "-",
                                          "- x",
                                          "-x",
                                          "-x.py",
                                          "--",
                                          "---",
                                          "--- x",
                                          "...",
                                          "?",
                                          "? x",
                                          "?x",
                                          ":",
                                          ": x",
                                          ":x",
                                          "t[1].py",
                                          "a,b.py",
                                          "a{b}c]",
                                          "2024-01-31",
                                          "12:30",
                                          ".nan",
                                          "-.inf",
                                          "[x]",
                                          "{y}",
                                          ",z",
                                          "&a",
                                          "*a",
                                          "!t",
                                          "|b",
                                          ">f",
                                          "%d",
                                          "@r",
                                          "`b",
                                          "it's",
                                          "bell\x07",
                                          "x\nbell\x07",
                                          "cr\r\nlf",
                                          "\nlead",
                                          "Prüfung",
                                          "nel\xC2\x85",
                                          "c1\xC2\x80\xC2\x9F",
                                          "x\n\xC2\x85",
                                          "\xEF\xBF\xBE\xEF\xBF\xBF",
                                          "\xF0\x9F\x98\x80",
                                          std::string(1025, 'k'),
                                          "'" + std::string(1030, 'q')};
  TestSuite suite;
  suite.schema_version = "1.0";
  // std::set orders the texts by byte value, and std::map orders its keys the same way, so one
  // sorted vector is the expected order for both tags and binary keys.
  suite.tags = std::set<std::string>(texts.begin(), texts.end());
  suite.add_binaries = std::map<std::string, Binary>{};
  // Each binary's key, file and version are the same text, so one comparison checks each text as a
  // nested key, as a value and, through the tags, as a sequence item.
  for (const std::string& t : texts) (*suite.add_binaries)[t] = Binary{t, t};
  const std::vector<std::string> sorted(suite.tags->begin(), suite.tags->end());

  // Each label exercises a different way a top-level key is written: quoted digits, a plain
  // leading "-", a quoted document marker, flow characters, a document end marker and a plain
  // leading "?".
  for (const std::string& label : {std::string("2024"), std::string("-x"), std::string("--- x"), std::string("t[1].py"),
                                   std::string("..."), std::string("?x")}) {
    const std::string text = write_test_suites_yaml({{label, suite}});
    // Attaches the whole written text to every failure in this iteration, so a mismatch can be
    // read against the output.
    SCOPED_TRACE(text);

    const YAML::Node root = YAML::Load(text);
    // Exactly one top-level entry must exist before the label lookup below means anything.
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root.begin()->first.as<std::string>(), label);
    const YAML::Node s = root[label];
    ASSERT_TRUE(s.IsMap());
    EXPECT_EQ(s["schemaVersion"].as<std::string>(), "1.0");
    std::vector<std::string> tags;
    for (const auto& tag : s["tags"]) tags.push_back(tag.as<std::string>());
    // yaml-cpp walks the sequence in file order, so this also checks that tags were written
    // sorted.
    EXPECT_EQ(tags, sorted);
    std::vector<std::string> keys;
    for (const auto& entry : s["addBinaries"]) {
      const std::string key = entry.first.as<std::string>();
      EXPECT_EQ(entry.second["file"].as<std::string>(), key);
      // Every version is set here, so `as<std::string>` never meets a null and each read text must
      // equal the key.
      EXPECT_EQ(entry.second["version"].as<std::string>(), key);
      keys.push_back(key);
    }
    EXPECT_EQ(keys, sorted);

    // Any temp file, popen or python3 failure comes back as text that does not parse, and the
    // assertion below then prints it.
    const std::string python = python_yaml_texts(text);
    auto read = json::from_str<PythonRead>(python);
    ASSERT_TRUE(read) << python;
    EXPECT_EQ(read->label, label);
    EXPECT_EQ(read->schema_version, "1.0");
    EXPECT_EQ(read->tags, sorted);
    EXPECT_EQ(read->keys, sorted);
    EXPECT_EQ(read->files, sorted);
    EXPECT_EQ(read->versions, sorted);
  }
}

// YAML limits a key in the short form to 1024 characters; longer keys take
// the explicit form, at any depth.
TEST(SpecYaml, LongKeysTakeTheExplicitForm) {
  // 1024 characters is the largest key still written in the short implicit form.
  const std::string at_limit(1024, 'a');
  const std::string over(1025, 'b');
  // Left plain, the digits would read as an integer, so they are quoted. The two quote marks bring
  // the key to 1025 characters, over the limit, so it takes the explicit form as well.
  const std::string quoted_over(1023, '1');  // quoted, it is 1025 characters
  TestSuite suite;
  suite.schema_version = "1";
  suite.add_binaries = std::map<std::string, Binary>{{at_limit, Binary{"x", std::nullopt}},
                                                     {over, Binary{"y", std::nullopt}},
                                                     {quoted_over, Binary{"z", std::nullopt}}};
  suite.tags = std::set<std::string>{"t"};
  // The suite's own label is the long key, so the top-level entry takes the explicit "? key" / ":"
  // form too.
  const std::string text = write_test_suites_yaml({{over, suite}});
  // Byte order sorts the keys as the digit key, then at_limit, then over. Each explicit key puts
  // its ":" on its own line at the key's indent, and its value is indented two further.
  EXPECT_EQ(text, "? " + over + "\n:\n  schemaVersion: '1'\n  tags:\n  - t\n  addBinaries:\n    ? '" + quoted_over +
                      "'\n    :\n      file: z\n      version: null\n    " + at_limit +
                      ":\n      file: x\n      version: null\n    ? " + over +
                      "\n    :\n      file: 'y'\n      version: null\n");
  // yaml-cpp must read the explicit keys back as the same texts: the quoted digit key as text, not
  // a number, and both long keys intact.
  const YAML::Node root = YAML::Load(text);
  ASSERT_TRUE(root[over].IsMap()) << text;
  EXPECT_EQ(root[over]["addBinaries"][quoted_over]["file"].as<std::string>(), "z");
  EXPECT_EQ(root[over]["addBinaries"][over]["file"].as<std::string>(), "y");
  EXPECT_EQ(root[over]["tags"][0].as<std::string>(), "t");
}

}  // namespace yaml_test
