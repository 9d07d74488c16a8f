// Test-suite bundles built from file lists and from specification files, read
// back byte for byte, by libarchive and by GNU tar; refusals and failures
// that must leave the output path as it was.

#include "suite_bundle.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"
#include "support/tar_reading.hpp"
#include "tar_writer.hpp"

namespace suite_bundle_test {

namespace {

namespace err = velto_client::error;
namespace tar = velto_client::tar;
namespace bundle = velto_client::suite_bundle;
using velto_client::api_requests::TestSuiteBuild;
using velto_test::TempDir;

// Returns n NUL bytes, used to pad tar header fields in the expected headers below.
std::string nul(std::size_t n) { return std::string(n, '\0'); }
// Builds a string from a literal including any embedded NULs; N - 1 drops only the terminator, so
// bytes("0002322\0") is 8 bytes, not the 7 a plain char* conversion would stop at.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// A file with fixed owner, permissions and time, so its header is known.
void make_file(const std::string& path, std::string_view content, mode_t mode = 0640) {
  // Parent directories are created first so callers can pass nested paths such as "build/fw.bin".
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  velto_test::write_file(path, content);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  // Owner 1234 and group 5678 are 0002322 and 0013056 in octal, the digits that made_file_header
  // puts in the uid and gid fields.
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);  // the tests run as root
  // Both access and modification times are set to 1700000000 seconds, which is 14524770400 in
  // octal, the mtime digits in made_file_header.
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// The header of a file entry for a file made by `make_file`.
std::string made_file_header(std::string_view name, std::string_view size_digits,
                             std::string_view mode_digits = "0100640") {
  // Name field is 100 bytes, NUL padded, so name must be at most 100 bytes; the long-name test
  // passes only its first 100 bytes.
  std::string h = std::string(name) + nul(100 - name.size());
  // Mode field: 7 octal digits plus NUL, such as "0100640" for a regular file with mode 0640.
  h += std::string(mode_digits) + '\0';
  h += bytes("0002322\0") + bytes("0013056\0");
  // Size field: 11 octal digits plus NUL, such as "00000000015" for 13 bytes.
  h += std::string(size_digits) + '\0';
  h += bytes("14524770400\0");
  // Checksum field is 8 spaces here because expect_header blanks the actual one the same way
  // before comparing.
  h += "        ";  // checksum, checked separately
  // Type flag: '5' when the third mode digit is '4' (as in "0040750", a directory), otherwise '0'
  // for a regular file.
  h += mode_digits[2] == '4' ? "5" : "0";
  // Link name, the GNU form of magic and version ("ustar " then " \0"), empty owner and group
  // names, device numbers, and NUL padding; 157 + 100 + 8 + 64 + 16 + 167 = 512 bytes.
  h += nul(100) + "ustar " + bytes(" \0") + nul(64) + bytes("0000000\0") + bytes("0000000\0") + nul(167);
  return h;
}

// Compares a header with the expected one, the checksum aside, then checks
// the checksum against the sum of the header's bytes.
void expect_header(const std::string& actual, const std::string& expected, const std::string& what) {
  // A tar header is exactly one 512-byte block; anything else fails before the field checks.
  ASSERT_EQ(actual.size(), 512u);
  std::string blanked = actual;
  // Offset 148 is the 8-byte checksum field; tar sums a header with that field as spaces, so
  // blanking it serves both the comparison and the sum below.
  blanked.replace(148, 8, "        ");
  EXPECT_EQ(blanked, expected) << what;
  unsigned sum = 0;
  // Bytes are summed as unsigned char so values above 0x7F add as positive numbers.
  for (const unsigned char c : blanked) sum += c;
  char digits[9];
  // The expected checksum field is 7 zero-padded octal digits followed by a NUL.
  std::snprintf(digits, sizeof digits, "%07o", sum);
  EXPECT_EQ(actual.substr(148, 8), std::string(digits, 7) + '\0') << what;
}

// Reads the bundle back three ways; the two readers must agree with each
// other and with `expected` (name and content of each entry).
void expect_readers_agree(const std::string& path, const std::vector<std::pair<std::string, std::string>>& expected) {
  // One problem string is reused; each reader fills it, and an empty string after each call means
  // that reader found nothing wrong.
  std::string problem;
  const auto by_libarchive = velto_test::list_with_libarchive(path, problem);
  EXPECT_EQ(problem, "");
  const auto by_tar = velto_test::list_with_gnu_tar(path, problem);
  EXPECT_EQ(problem, "");
  // The full listings are compared before reducing to name and content, so the two readers must
  // agree on every field they report.
  EXPECT_EQ(by_libarchive, by_tar);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : by_libarchive) got.emplace_back(e.name, e.content);
  EXPECT_EQ(got, expected);
}

// A path yields its last usable component: trailing slashes and a trailing "." are skipped, while
// empty, root, ".", ".." and invalid UTF-8 names give nothing; a line break is kept as an ordinary
// character.
TEST(BundleFileName, LastComponentOfThePath) {
  const struct {
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {"boot.py", "boot.py"},
      {"tests/boot.py", "boot.py"},
      {"/abs/tests/boot.py", "boot.py"},
      {"tests/sub/", "sub"},
      {"tests//sub//", "sub"},
      {"tests/sub/.", "sub"},
      {"./boot.py", "boot.py"},
      {"dir/\xC3\xA9t\xC3\xA9.py", "\xC3\xA9t\xC3\xA9.py"},
      {"line\nbreak", "line\nbreak"},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"..", std::nullopt},
      {"tests/..", std::nullopt},
      {"tests/../", std::nullopt},
      {"dir/\xFF.py", std::nullopt},
      {"dir/\xC0\xAF.py", std::nullopt},  // overlong "/"
  };
  // The path is printed on failure because several cases differ only in slashes or invalid bytes.
  for (const auto& c : cases) EXPECT_EQ(bundle::file_name(c.path), c.name) << c.path;
}

TEST(BundleSpec, SixTestCasesFromTwoBinariesAndTwoScripts) {
  velto_test::LogCapture log;
  // Both lists are given in reverse name order to show that the YAML sorts them while the log
  // keeps list order.
  const auto suite = bundle::spec_from_file_names({"b.bin", "a.bin"}, {"t2.py", "t1.py"});
  // addBinaries and addScripts are sorted by name, and the test cases form one binary case
  // followed by one case per script, for each binary in name order: 2 × (1 + 2) = 6.
  EXPECT_EQ(velto_types::specification_types::write_test_suites_yaml({{"s", suite}}),
            "s:\n"
            "  schemaVersion: '1.0'\n"
            "  addBinaries:\n"
            "    a.bin:\n      file: a.bin\n      version: null\n"
            "    b.bin:\n      file: b.bin\n      version: null\n"
            "  addScripts:\n"
            "    t1.py:\n      format: python\n      file: t1.py\n      data: null\n      version: null\n"
            "    t2.py:\n      format: python\n      file: t2.py\n      data: null\n      version: null\n"
            "  testCases:\n"
            "  - schemaVersion: null\n    binary:\n      uuid: null\n      label: a.bin\n"
            "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: t1.py\n"
            "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: t2.py\n"
            "  - schemaVersion: null\n    binary:\n      uuid: null\n      label: b.bin\n"
            "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: t1.py\n"
            "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: t2.py\n");
  std::vector<std::string> messages;
  // Everything up to and including the first "] " is dropped, leaving the message with its
  // trailing newline.
  for (const std::string& line : log.lines()) messages.push_back(line.substr(line.find("] ") + 2));
  const std::vector<std::string> expected = {
      "No spec provided, building based on files\n",
      "Adding script to spec: Script { format: Some(Python), file: Some(\"t2.py\"), data: None, version: None }\n",
      "Adding script to spec: Script { format: Some(Python), file: Some(\"t1.py\"), data: None, version: None }\n",
      "Adding binary to spec: Binary { file: \"b.bin\", version: None }\n",
      "Adding binary to spec: Binary { file: \"a.bin\", version: None }\n",
      "Adding binaries to new test case\n",
      "Adding scripts to new test case\n",
      "Adding scripts to new test case\n",
      "Adding 6 test cases\n",
  };
  EXPECT_EQ(messages, expected);
}

// Duplicate names collapse to one key, and test cases appear only when there is at least one
// binary; scripts alone give addScripts but no testCases.
TEST(BundleSpec, ListsAloneOrNone) {
  const struct {
    std::vector<std::string> binaries, scripts;
    std::string yaml;
    std::vector<std::string> warnings;
  } cases[] = {
      {{}, {}, "s:\n  schemaVersion: '1.0'\n", {"No scripts found", "No binaries found"}},
      {{},
       {"t.py", "t.py"},
       "s:\n  schemaVersion: '1.0'\n  addScripts:\n    t.py:\n      format: python\n      file: t.py\n"
       "      data: null\n      version: null\n",
       {"No binaries found"}},
      {{"b.bin", "a.bin", "a.bin"},
       {},
       "s:\n  schemaVersion: '1.0'\n  addBinaries:\n    a.bin:\n      file: a.bin\n      version: null\n"
       "    b.bin:\n      file: b.bin\n      version: null\n  testCases:\n"
       "  - schemaVersion: null\n    binary:\n      uuid: null\n      label: a.bin\n"
       "  - schemaVersion: null\n    binary:\n      uuid: null\n      label: b.bin\n",
       {"No scripts found"}},
  };
  for (const auto& c : cases) {
    velto_test::LogCapture log;
    const auto suite = bundle::spec_from_file_names(c.binaries, c.scripts);
    EXPECT_EQ(velto_types::specification_types::write_test_suites_yaml({{"s", suite}}), c.yaml);
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines()) {
      // Only lines of WARN level are kept, with the same prefix stripped as above.
      if (line.find(" WARN ") != std::string::npos) warnings.push_back(line.substr(line.find("] ") + 2));
    }
    // Drops the trailing newline so warnings compare with the bare texts in the cases.
    for (std::string& w : warnings) w.pop_back();
    EXPECT_EQ(warnings, c.warnings);
    // Some "test case" message is logged exactly when binaries were given.
    EXPECT_EQ(log.contains("test case"), !c.binaries.empty());
  }
}

// The example bundle: "spec.yaml" first, then the scripts and the binaries
// in list order, every byte accounted for.
TEST(BundleBuild, FromListsByteForByte) {
  TempDir dir;
  make_file(dir / "build/fw.bin", std::string(1000, '\x5A'));
  make_file(dir / "tests/check_led.py", "print('led')\n");
  // 512 bytes fill exactly one data block with no padding; mode 0755 checks that the mode digits
  // follow the file.
  make_file(dir / "tests/boot.py", std::string(512, 'b'), 0755);
  // Request fields in order: label, output path, optional specification file, binaries, scripts.
  const TestSuiteBuild request{"smoke",
                               dir / "out/bundle.tar",
                               std::nullopt,
                               {dir / "build/fw.bin"},
                               {dir / "tests/check_led.py", dir / "tests/boot.py"}};
  // The output directory must already exist; OutputInAMissingDirectoryFails shows the build does
  // not create it.
  std::filesystem::create_directories(dir / "out");
  ASSERT_TRUE(bundle::build_bundle(request));

  // The YAML lists boot.py before check_led.py by name, while the archive keeps list order, with
  // check_led.py first.
  const std::string spec_yaml =
      "smoke:\n  schemaVersion: '1.0'\n  addBinaries:\n    fw.bin:\n      file: fw.bin\n      version: null\n"
      "  addScripts:\n    boot.py:\n      format: python\n      file: boot.py\n      data: null\n      version: null\n"
      "    check_led.py:\n      format: python\n      file: check_led.py\n      data: null\n      version: null\n"
      "  testCases:\n  - schemaVersion: null\n    binary:\n      uuid: null\n      label: fw.bin\n"
      "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: boot.py\n"
      "  - schemaVersion: null\n    testScript:\n      uuid: null\n      label: check_led.py\n";
  const std::string archive = velto_test::read_file(dir / "out/bundle.tar");
  // Headers and data blocks: spec.yaml padded to whole blocks, check_led.py 512 + 512, boot.py 512
  // + 512, fw.bin 512 + 1024 (1000 bytes rounded up), then 1024 zero bytes ending the archive.
  EXPECT_EQ(archive.size(), 512 + (spec_yaml.size() + 511) / 512 * 512 + 512 + 512 + 512 + 512 + 512 + 1024 + 1024);
  const auto walked = velto_test::walk_archive(archive);
  EXPECT_EQ(walked.problem, "");
  ASSERT_EQ(walked.entries.size(), 4u);

  // The spec.yaml entry differs from file entries: mode 0000644, uid, gid and mtime all zero or
  // empty, and a NUL type flag (the single nul(1) after the checksum).
  std::string spec_header = "spec.yaml" + nul(91) + bytes("0000644\0") + nul(16);
  char size_digits[13];
  // Size digits are computed from the YAML so the expected header follows any change to the
  // expected text.
  std::snprintf(size_digits, sizeof size_digits, "%011o", static_cast<unsigned>(spec_yaml.size()));
  spec_header += std::string(size_digits) + '\0' + bytes("00000000000\0") + "        " + nul(1) + nul(100) + "ustar " +
                 bytes(" \0") + nul(64) + nul(16) + nul(167);
  expect_header(walked.entries[0].header, spec_header, "spec.yaml");
  EXPECT_EQ(walked.entries[0].content, spec_yaml);
  // 13 bytes is 015 in octal.
  expect_header(walked.entries[1].header, made_file_header("check_led.py", "00000000015"), "check_led.py");
  EXPECT_EQ(walked.entries[1].content, "print('led')\n");
  expect_header(walked.entries[2].header, made_file_header("boot.py", "00000001000", "0100755"), "boot.py");
  EXPECT_EQ(walked.entries[2].content, std::string(512, 'b'));
  // 1000 bytes is 01750 in octal.
  expect_header(walked.entries[3].header, made_file_header("fw.bin", "00000001750"), "fw.bin");
  EXPECT_EQ(walked.entries[3].content, std::string(1000, '\x5A'));

  expect_readers_agree(dir / "out/bundle.tar", {{"spec.yaml", spec_yaml},
                                                {"check_led.py", "print('led')\n"},
                                                {"boot.py", std::string(512, 'b')},
                                                {"fw.bin", std::string(1000, '\x5A')}});
}

// Two scripts of one name, a symbolic link packed as the file it names, a
// directory as one entry of its own, a name longer than a header holds, and
// owner ids too large for octal.
TEST(BundleBuild, DuplicatesLinksDirectoriesAndLongNames) {
  TempDir dir;
  make_file(dir / "a/t.py", "first\n");
  make_file(dir / "b/t.py", "second\n");
  make_file(dir / "real/fw.bin", "firmware", 0600);
  std::filesystem::create_directories(dir / "links");
  // A relative link; the entry takes the target's mode 0600 and its 8 bytes (010 in octal), under
  // the link's own name.
  ASSERT_EQ(::symlink("../real/fw.bin", (dir / "links/link.bin").c_str()), 0);
  std::filesystem::create_directories(dir / "sub/inner");
  // The file inside the directory must not appear: a listed directory gives one entry with no
  // contents.
  velto_test::write_file(dir / "sub/inner/ignored", "not packed");
  // The directory gets the same owner, group and times as make_file, so made_file_header fits it
  // with mode 0040750 and size 0.
  ASSERT_EQ(::chmod((dir / "sub").c_str(), 0750), 0);
  ASSERT_EQ(::chown((dir / "sub").c_str(), 1234, 5678), 0);
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes((dir / "sub").c_str(), times), 0);
  // 124 bytes, longer than the 100-byte name field.
  const std::string long_name = std::string(120, 'L') + ".bin";
  make_file(dir / long_name, "long");
  // 2097152 is 8^7, one above the largest 7-digit octal value, so neither id fits the octal uid
  // and gid fields.
  ASSERT_EQ(::chown((dir / long_name).c_str(), 3000000, 2097152), 0);

  const TestSuiteBuild request{"dups",
                               dir / "bundle.tar",
                               std::nullopt,
                               {dir / "links/link.bin", dir / "sub/", dir / long_name},
                               {dir / "a/t.py", dir / "b/t.py"}};
  ASSERT_TRUE(bundle::build_bundle(request));

  const auto walked = velto_test::walk_archive(velto_test::read_file(dir / "bundle.tar"));
  EXPECT_EQ(walked.problem, "");
  // Seven entries: spec.yaml, both t.py, link.bin, sub, a long-name entry and the long file
  // itself.
  ASSERT_EQ(walked.entries.size(), 7u);
  const std::string spec_yaml = walked.entries[0].content;
  // One entry per name in spec.yaml, one archive entry per listed path.
  EXPECT_NE(spec_yaml.find("  addScripts:\n    t.py:\n      format: python\n      file: t.py\n      data: null\n"
                           "      version: null\n  testCases:\n"),
            std::string::npos)
      << spec_yaml;
  expect_header(walked.entries[1].header, made_file_header("t.py", "00000000006"), "a/t.py");
  EXPECT_EQ(walked.entries[1].content, "first\n");
  expect_header(walked.entries[2].header, made_file_header("t.py", "00000000007"), "b/t.py");
  EXPECT_EQ(walked.entries[2].content, "second\n");
  expect_header(walked.entries[3].header, made_file_header("link.bin", "00000000010", "0100600"), "link.bin");
  EXPECT_EQ(walked.entries[3].content, "firmware");
  expect_header(walked.entries[4].header, made_file_header("sub", "00000000000", "0040750"), "sub");
  EXPECT_EQ(walked.entries[4].content, "");
  // The long-name entry is compared with whatever tar::long_name_header(124) produces; its content
  // is the name with a terminating NUL.
  EXPECT_EQ(walked.entries[5].header,
            std::string(reinterpret_cast<const char*>(tar::long_name_header(124).data()), 512));
  EXPECT_EQ(walked.entries[5].content, long_name + '\0');
  // The file's own header carries only the first 100 bytes of the name.
  std::string long_header = made_file_header(long_name.substr(0, 100), "00000000004");
  // Offset 108 holds the uid and gid fields; each takes the base-256 form, a leading 0x80 byte
  // then the value big-endian, e.g. 2097152 as 0x200000.
  long_header.replace(108, 16, bytes("\x80\0\0\0\0\x2D\xC6\xC0") + bytes("\x80\0\0\0\0\x20\0\0"));
  expect_header(walked.entries[6].header, long_header, "long name");
  EXPECT_EQ(walked.entries[6].content, "long");

  // Readers merge the long-name entry with the file it names, so they list six entries against
  // seven walked ones.
  expect_readers_agree(dir / "bundle.tar", {{"spec.yaml", spec_yaml},
                                            {"t.py", "first\n"},
                                            {"t.py", "second\n"},
                                            {"link.bin", "firmware"},
                                            {"sub", ""},
                                            {long_name, "long"}});
  std::string problem;
  const auto listed = velto_test::list_with_libarchive(dir / "bundle.tar", problem);
  ASSERT_EQ(listed.size(), 6u);
  EXPECT_EQ(listed[4].type, 'd');
  // The ids read back show that both readers decode the base-256 fields.
  EXPECT_EQ(listed[5].uid, 3000000);
  EXPECT_EQ(listed[5].gid, 2097152);
}

// A specification file is written unchanged under the label; texts that YAML
// would read as other kinds are quoted; listed files are packed all the same.
TEST(BundleBuild, FromSpecificationFile) {
  TempDir dir;
  // "2024" and "true" are strings that YAML would read as a number and a boolean; the expected
  // output shows them quoted, empty strings as '' and absent uuid and schemaVersion as null.
  velto_test::write_file(dir / "spec.json",
                         R"({"schemaVersion": "1.0", "version": "2024", "author": "true", "description": "",
                             "tags": [], "unknownKey": 1,
                             "testCases": [{"binary": {"uuid": null, "label": "fw.bin"}},
                                           {"schemaVersion": "1.0", "testScript": {"label": "x.py"}, "retries": 2}]}
                         )");
  make_file(dir / "x.py", "x");
  velto_test::LogCapture log;
  // No binaries are listed although the specification names fw.bin; only the listed x.py is
  // packed.
  const TestSuiteBuild request{"2024", dir / "bundle.tar", dir / "spec.json", {}, {dir / "x.py"}};
  ASSERT_TRUE(bundle::build_bundle(request));
  // The log shows the specification-file branch was taken instead of building from file names.
  EXPECT_TRUE(log.contains("User provided a spec"));
  EXPECT_FALSE(log.contains("No spec provided"));

  // The top-level "unknownKey" does not appear, while a test case's "retries" does.
  const std::string spec_yaml =
      "'2024':\n  schemaVersion: '1.0'\n  version: '2024'\n  author: 'true'\n  description: ''\n  tags: []\n"
      "  testCases:\n"
      "  - schemaVersion: null\n    binary:\n      uuid: null\n      label: fw.bin\n"
      "  - schemaVersion: '1.0'\n    testScript:\n      uuid: null\n      label: x.py\n    retries: 2\n";
  expect_readers_agree(dir / "bundle.tar", {{"spec.yaml", spec_yaml}, {"x.py", "x"}});
}

// A label or file name holding a line break stays a key of its own.
TEST(BundleBuild, KeysWithLineBreaksAreDoubleQuoted) {
  TempDir dir;
  make_file(dir / "a\nb.py", "x");
  const TestSuiteBuild request{"smoke\ntest", dir / "bundle.tar", std::nullopt, {}, {dir / "a\nb.py"}};
  ASSERT_TRUE(bundle::build_bundle(request));
  const auto walked = velto_test::walk_archive(velto_test::read_file(dir / "bundle.tar"));
  ASSERT_EQ(walked.entries.size(), 2u);
  // Keys with a line break are double-quoted with an escaped \n, and the file value becomes a
  // literal block ("|-").
  EXPECT_EQ(walked.entries[0].content,
            "\"smoke\\ntest\":\n  schemaVersion: '1.0'\n  addScripts:\n    \"a\\nb.py\":\n      format: python\n"
            "      file: |-\n        a\n        b.py\n      data: null\n      version: null\n");
  // The header's name field holds the raw bytes, line break included, followed by NUL padding.
  EXPECT_EQ(walked.entries[1].header.substr(0, 7), std::string("a\nb.py") + '\0');
}

// Message and location sub-code of a failed build; line stays 0 for a success or a non-Client
// error.
struct Failure {
  std::string message;
  std::uint16_t line = 0;
};

// Turns a build result into comparable fields: "built" on success, debug text for non-Client
// errors, and the Client record's message and location_sub_code otherwise.
Failure failure_of(const TestSuiteBuild& request) {
  auto built = bundle::build_bundle(request);
  if (built) return {"built", 0};
  const auto& e = built.error();
  if (e.kind() != err::VeltoClientError::Kind::Client) return {velto_types::to_debug(e), 0};
  const auto& record = std::get<err::Client>(e.value);
  return {record.message, record.location_sub_code};
}

// Refused before anything is written: no output file, no temporary file.
TEST(BundleBuild, RefusalsLeaveNoFileBehind) {
  TempDir dir;
  make_file(dir / "ok.py", "x");
  // A FIFO is neither a regular file nor a directory and must be refused.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Binding a Unix socket creates a socket file in the directory, another special file to refuse.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "sock";
  // The value-initialised address keeps a NUL terminator, since at most size - 1 bytes are copied.
  std::strncpy(address.sun_path, sock_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  velto_test::write_file(dir / "spec.json", R"({"schemaVersion": "1.0"})");
  const std::string output = dir / "bundle.tar";
  const std::uint16_t no_name = 531, special = 547;

  const struct {
    std::string path;
    Failure expected;
  } cases[] = {
      {"", {"No usable file name in path \"\"", no_name}},
      {"/", {"No usable file name in path \"/\"", no_name}},
      {".", {"No usable file name in path \".\"", no_name}},
      {"..", {"No usable file name in path \"..\"", no_name}},
      {dir / "sub/..", {"No usable file name in path \"" + (dir / "sub/..") + "\"", no_name}},
      {dir / "\xFF.py", {"No usable file name in path \"" + dir.path() + "/\\xFF.py\"", no_name}},
      {dir / "fifo", {"Not a regular file or a directory: \"" + (dir / "fifo") + "\"", special}},
      {dir / "sock", {"Not a regular file or a directory: \"" + (dir / "sock") + "\"", special}},
      {"/dev/null", {"Not a regular file or a directory: \"/dev/null\"", special}},
      {dir / "missing.py",
       {"I/O error: No such file or directory when getting metadata for " + (dir / "missing.py"), 200}},
  };
  // Every refusal must leave the directory listing as it was: no output and no temporary file.
  const auto before = dir.names();
  for (const auto& c : cases) {
    // Each bad path is tried both as a binary and as a script, each time after the valid ok.py
    // script.
    for (const bool as_binary : {false, true}) {
      TestSuiteBuild request{"s", output, std::nullopt, {}, {dir / "ok.py"}};
      (as_binary ? request.binaries : request.scripts).push_back(c.path);
      const Failure got = failure_of(request);
      EXPECT_EQ(got.message, c.expected.message);
      EXPECT_EQ(got.line, c.expected.line) << c.expected.message;
      EXPECT_EQ(dir.names(), before) << c.expected.message;
    }
  }
  ::close(sock);

  // The output is one of the inputs, by its own name or another: refused, and
  // the file is untouched.
  ASSERT_EQ(::link((dir / "ok.py").c_str(), (dir / "hard.py").c_str()), 0);
  // A relative symbolic link to ok.py, so the output names the input through a link.
  ASSERT_EQ(::symlink("ok.py", (dir / "soft.py").c_str()), 0);
  // Snapshot taken after the links exist, since they are part of the expected listing.
  const auto with_links = dir.names();
  const struct {
    TestSuiteBuild request;
    std::string input;
  } same_cases[] = {
      {{"s", dir / "ok.py", std::nullopt, {}, {dir / "ok.py"}}, dir / "ok.py"},
      {{"s", dir / "hard.py", std::nullopt, {dir / "ok.py"}, {}}, dir / "ok.py"},
      {{"s", dir / "soft.py", std::nullopt, {}, {dir / "ok.py"}}, dir / "ok.py"},
      {{"s", dir / "spec.json", dir / "spec.json", {}, {}}, dir / "spec.json"},
  };
  for (const auto& c : same_cases) {
    // The output file's content is read first, because the refusal must leave it unchanged.
    const std::string content = velto_test::read_file(c.request.output);
    const Failure got = failure_of(c.request);
    EXPECT_EQ(got.message, "Output \"" + c.request.output + "\" is the same file as input \"" + c.input + "\"");
    EXPECT_EQ(got.line, 562);
    EXPECT_EQ(velto_test::read_file(c.request.output), content);
    EXPECT_EQ(dir.names(), with_links);
  }
}

// Empty input, trailing data, an unknown key in place of schemaVersion and a duplicate key all
// fail with "Error: " and sub-code 298, and no output appears.
TEST(BundleBuild, SpecificationFileFailuresWriteNothing) {
  TempDir dir;
  const struct {
    std::string content;  // none: the file does not exist
    std::string prefix;
  } cases[] = {
      {"", "Error: "},
      {R"({"schemaVersion": "1.0"} {})", "Error: "},
      {R"({"schemaVersion": "1.0"} x)", "Error: "},
      {R"({"version": "1"})", "Error: "},
      {R"({"schemaVersion": "1.0", "schemaVersion": "1.0"})", "Error: "},
  };
  for (const auto& c : cases) {
    velto_test::write_file(dir / "spec.json", c.content);
    const Failure got = failure_of({"s", dir / "bundle.tar", dir / "spec.json", {}, {}});
    EXPECT_EQ(got.message.substr(0, c.prefix.size()), c.prefix) << c.content;
    EXPECT_EQ(got.line, 298) << got.message;
    EXPECT_FALSE(velto_test::exists(dir / "bundle.tar"));
  }
  // A missing specification file gives the plain I/O error text.
  const Failure missing = failure_of({"s", dir / "bundle.tar", dir / "none.json", {}, {}});
  EXPECT_EQ(missing.message, "I/O error: No such file or directory");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"spec.json"});
}

// The new bundle replaces an old file whole (no tail of a longer file stays)
// and keeps the replaced file's mode, whatever the umask; a new file gets
// 0666 less the umask.
TEST(BundleBuild, ReplacesTheOutputWholeKeepingItsMode) {
  TempDir dir;
  make_file(dir / "t.py", "x");
  // 100000 bytes, far longer than the new bundle, so the size check below shows no old tail stays.
  velto_test::write_file(dir / "bundle.tar", std::string(100000, 'o'));
  ASSERT_EQ(::chmod((dir / "bundle.tar").c_str(), 0600), 0);
  // Each umask is set only around the two builds and restored before any assertion can return
  // early.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old_mask = ::umask(mask);
    const auto built = bundle::build_bundle({"s", dir / "bundle.tar", std::nullopt, {}, {dir / "t.py"}});
    const auto fresh = bundle::build_bundle({"s", dir / "fresh.tar", std::nullopt, {}, {dir / "t.py"}});
    ::umask(old_mask);
    ASSERT_TRUE(built);
    ASSERT_TRUE(fresh);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "bundle.tar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);
    // spec.yaml header and one block, t.py header and one block, then 1024 end bytes.
    EXPECT_EQ(st.st_size, 512 + 512 + 512 + 512 + 1024);
    EXPECT_EQ(velto_test::walk_archive(velto_test::read_file(dir / "bundle.tar")).problem, "");
    ASSERT_EQ(::stat((dir / "fresh.tar").c_str(), &st), 0);
    // A new file gets 0666 less the umask: 0644 for 022, 0600 for 077, 0666 for 0.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    // Removed so each round creates fresh.tar anew under its umask.
    ASSERT_EQ(::unlink((dir / "fresh.tar").c_str()), 0);
  }
  // Only the input and the replaced bundle remain, so no temporary files are left behind.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"bundle.tar", "t.py"}));
}

// A failure while the archive is written (here the file-size limit) leaves
// an existing output as it was and removes the unfinished file.
TEST(BundleBuild, FailureMidWayLeavesTheOldFile) {
  TempDir dir;
  // 64 KiB of data is more than the 16 KiB limit set below, so writing must fail part way.
  make_file(dir / "big.bin", std::string(64 * 1024, 'b'));
  const std::string old_content = "an older bundle";
  velto_test::write_file(dir / "bundle.tar", old_content);
  const auto before = dir.names();

  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
  // ending the process.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the old limit can be restored afterwards.
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Failure got = failure_of({"s", dir / "bundle.tar", std::nullopt, {dir / "big.bin"}, {}});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(got.message, "I/O error: File too large");
  EXPECT_EQ(got.line, 200);
  // The old bundle keeps its content, so the unfinished archive never took its place.
  EXPECT_EQ(velto_test::read_file(dir / "bundle.tar"), old_content);
  EXPECT_EQ(dir.names(), before);
}

TEST(BundleBuild, OutputInAMissingDirectoryFails) {
  TempDir dir;
  // The missing directories are not created: the build fails and the directory stays empty.
  const Failure got = failure_of({"s", dir / "no/such/bundle.tar", std::nullopt, {}, {}});
  EXPECT_EQ(got.message, "I/O error: No such file or directory");
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace

}  // namespace suite_bundle_test
