// Metadata of stored binary images and test scripts, read from reply bodies
// and printed again.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/round_trip.hpp"
#include "velto_types/http_responses.hpp"
#include "velto_types/types_records.hpp"

namespace metadata_test {

using namespace velto_types;
using types::BinaryImageMetadata;
using types::BinaryImageReadOnlyMetadata;
using types::TestScriptMetadata;
using types::TestScriptReadOnlyMetadata;

namespace {

using velto_test::round_trip;
using Case = velto_test::RoundTripCase;

// A test-script read-only record: an upper-case hyphenated uuid, a 32-digit addRequestUuid, no
// addedByTestSuiteUuid, and a creation time with a +02:00 offset. ReadOnlyParts rewrites one field
// of it at a time. That rewriting relies on each quoted key appearing only once, and on no value
// holding a comma or a closing brace.
constexpr std::string_view kReadOnlyScript =
    R"({"uuid":"6F1B2C3D-0000-4000-8000-000000000001","format":"python","modificationCount":2,)"
    R"("addRequestUuid":"00000000000040008000000000000002","originalFilename":"blink.py",)"
    R"("currentSha256":"cur","originalSha256":"orig","creationTime":"2024-05-01T10:00:00.120+02:00"})";

}  // namespace

TEST(Metadata, ScriptMetadataPrintsEveryKeyInOrder) {
  // The readOnly part is spliced in from the constant above. The extended part carries all of its
  // keys, including an empty errorString and a zero errorLine.
  const std::string body = std::string(R"({"metadata":{"label":"blink","version":"1.0","tags":["b","a","b"],)") +
                           R"("readOnly":)" + std::string(kReadOnlyScript) +
                           R"(,"extendedReadOnly":{"size":12,"sha256":"s","md5":"m","sha1":"h","crc32":"0badf00d",)"
                           R"("checkResults":{"errorString":"","errorLine":0,"bytesUsed":10,"bytesTotal":100}}}})";
  auto read = http_responses::read_body<http_responses::FixtureGetTestScriptMetadataResponse>(body);
  ASSERT_TRUE(read) << read.error().to_string();
  // Tags come out sorted and deduplicated. Both uuids are lower-cased and hyphenated. The absent
  // addedByTestSuiteUuid prints as null. The creation time 10:00:00.120+02:00 becomes
  // 08:00:00.120Z, keeping its three fraction digits.
  EXPECT_EQ(json::to_string_pretty(http_responses::HTTPResponse(*read)), R"({
  "metadata": {
    "label": "blink",
    "version": "1.0",
    "tags": [
      "a",
      "b"
    ],
    "readOnly": {
      "uuid": "6f1b2c3d-0000-4000-8000-000000000001",
      "format": "python",
      "modificationCount": 2,
      "addRequestUuid": "00000000-0000-4000-8000-000000000002",
      "addedByTestSuiteUuid": null,
      "originalFilename": "blink.py",
      "currentSha256": "cur",
      "originalSha256": "orig",
      "creationTime": "2024-05-01T08:00:00.120Z"
    },
    "extendedReadOnly": {
      "size": 12,
      "sha256": "s",
      "md5": "m",
      "sha1": "h",
      "crc32": "0badf00d",
      "checkResults": {
        "errorString": "",
        "errorLine": 0,
        "bytesUsed": 10,
        "bytesTotal": 100
      }
    }
  }
})");
}

TEST(Metadata, TagsAndNestedParts) {
  // round_trip returns either compact JSON or "error: " plus the message. The array form needs
  // exactly five elements, so two fail. A repeated tags key fails at column 45 even though its
  // first value was null. A missing label is reported at column 14, the closing brace. A wrong
  // tags type fails where that value ends.
  const Case cases[] = {
      // Only the required keys: every optional key is written as null.
      {R"({"label":"l","version":"v"})",
       R"({"label":"l","version":"v","tags":null,"readOnly":null,"extendedReadOnly":null})"},
      // null and [] stay apart.
      {R"({"label":"l","version":"v","tags":null})",
       R"({"label":"l","version":"v","tags":null,"readOnly":null,"extendedReadOnly":null})"},
      {R"({"label":"l","version":"v","tags":[]})",
       R"({"label":"l","version":"v","tags":[],"readOnly":null,"extendedReadOnly":null})"},
      // Ordered byte-wise, each text once.
      {R"({"label":"l","version":"v","tags":["b","B","a","b"]})",
       R"({"label":"l","version":"v","tags":["B","a","b"],"readOnly":null,"extendedReadOnly":null})"},
      // The array form with the optional values null.
      {R"(["l","v",null,null,null])",
       R"({"label":"l","version":"v","tags":null,"readOnly":null,"extendedReadOnly":null})"},
      // Unknown keys are skipped, whatever they hold.
      {R"({"x":{"label":[1,{"y":null}]},"label":"l","version":"v","label2":3})",
       R"({"label":"l","version":"v","tags":null,"readOnly":null,"extendedReadOnly":null})"},
      {R"({"label":"l","version":"v","tags":null,"tags":["a"]})", "error: duplicate field `tags` at line 1 column 45"},
      {R"(["l","v"])",
       "error: invalid length 2, expected struct BinaryImageMetadata with 5 elements at line 1 column 9"},
      {R"({"version":"v"})", "error: missing field `label` at line 1 column 14"},
      {R"({"label":"l","version":"v","tags":"a"})",
       "error: invalid type: string \"a\", expected a sequence at line 1 column 37"},
      {R"({"label":"l","version":"v","tags":[1]})",
       "error: invalid type: integer `1`, expected a string at line 1 column 36"},
      {"null", "error: invalid type: null, expected struct BinaryImageMetadata at line 1 column 4"},
  };
  for (const Case& c : cases) {
    // The input is streamed on failure, so the mismatching case is named.
    EXPECT_EQ(round_trip<BinaryImageMetadata>(c.input), c.expected) << c.input;
  }
}

TEST(Metadata, ReadOnlyParts) {
  // The array form lists fields by position: uuid, format, modificationCount, addRequestUuid,
  // addedByTestSuiteUuid, originalFilename, currentSha256, originalSha256, creationTime. Its time
  // 08:00:00.12Z is the same instant as the object's 10:00:00.120+02:00.
  const std::string script_array =
      R"(["6f1b2c3d-0000-4000-8000-000000000001","python",2,"00000000-0000-4000-8000-000000000002",null,"blink.py",)"
      R"("cur","orig","2024-05-01T08:00:00.12Z"])";
  auto from_object = json::from_slice<TestScriptReadOnlyMetadata>(kReadOnlyScript);
  auto from_array = json::from_slice<TestScriptReadOnlyMetadata>(script_array);
  ASSERT_TRUE(from_object) << from_object.error().to_string();
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  // The two reads compare equal, although the uuids differ in case, the times in offset and
  // fraction digits, and one form is an object while the other is an array.
  EXPECT_EQ(*from_object, *from_array);

  // Keys come out of declared order, with originalFilename and addedByTestSuiteUuid absent.
  // modificationCount is 4294967295, the largest u32.
  const std::string_view without_filename =
      R"({"uuid":"6f1b2c3d-0000-4000-8000-000000000001","modificationCount":4294967295,)"
      R"("addRequestUuid":"00000000-0000-4000-8000-000000000002","currentSha256":"c","originalSha256":"o",)"
      R"("creationTime":"2024-05-01T08:00:00Z","format":"python"})";
  // Printing restores the declared key order and writes both absent optional keys as null.
  EXPECT_EQ(
      round_trip<TestScriptReadOnlyMetadata>(without_filename),
      R"({"uuid":"6f1b2c3d-0000-4000-8000-000000000001","format":"python","modificationCount":4294967295,)"
      R"("addRequestUuid":"00000000-0000-4000-8000-000000000002","addedByTestSuiteUuid":null,)"
      R"("originalFilename":null,"currentSha256":"c","originalSha256":"o","creationTime":"2024-05-01T08:00:00Z"})");
  // Required in the image's record.
  EXPECT_EQ(json::from_slice<BinaryImageReadOnlyMetadata>(without_filename).error().message(),
            "missing field `originalFilename`");

  // The text FILENAME is a placeholder for raw JSON. There is no format key, and the image record
  // still reads, as the first check below shows.
  const std::string_view image =
      R"({"uuid":"6f1b2c3d-0000-4000-8000-000000000001","modificationCount":0,)"
      R"("addRequestUuid":"00000000-0000-4000-8000-000000000002","originalFilename":FILENAME,"currentSha256":"c",)"
      R"("originalSha256":"o","creationTime":"2024-05-01T08:00:00Z"})";
  // The 8 replaced characters are exactly "FILENAME". The value is pasted in unquoted, so callers
  // pass JSON text, either a quoted string or null.
  const auto with_filename = [&](std::string_view value) {
    std::string text(image);
    text.replace(text.find("FILENAME"), 8, value);
    return text;
  };
  EXPECT_TRUE(json::from_slice<BinaryImageReadOnlyMetadata>(with_filename(R"("fw.bin")")));
  // The image record requires a string here, so null fails, unlike the script record's
  // originalFilename.
  EXPECT_EQ(json::from_slice<BinaryImageReadOnlyMetadata>(with_filename("null")).error().message(),
            "invalid type: null, expected a string");

  // Each input is one "key":value pair. An empty expected text means the record must read;
  // otherwise it is a prefix of the error message. 4294967296 is one above the u32 limit, a date
  // without a time ends the input early, and the format name is case-sensitive.
  const Case script_fields[] = {
      {R"("format":"python")", ""},
      {R"("format":"Python")", "unknown variant `Python`, expected `python`"},
      {R"("modificationCount":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"("modificationCount":-1)", "invalid value: integer `-1`, expected u32"},
      {R"("modificationCount":1.5)", "invalid type: floating point `1.5`, expected u32"},
      {R"("creationTime":"2024-05-01")", "premature end of input"},
      {R"("uuid":"not-a-uuid")", "UUID parsing failed: "},
  };
  for (const Case& c : script_fields) {
    // Put the field first: a declared key given twice would fail as a duplicate.
    std::string text(kReadOnlyScript);
    // The key keeps its quotes, for example "\"uuid\"". With the quotes it cannot match inside
    // "addRequestUuid", whose text has "Uuid\"" but no "\"uuid\"".
    const std::string key(c.input.substr(0, c.input.find(':')));
    const std::size_t at = text.find(key);
    // The search for ':' starts at the key, so it finds the key's own colon, not one inside the
    // time value. The value then runs to the next comma or brace. For modificationCount that
    // replaces `"modificationCount":2` with the case's pair.
    const std::size_t end = text.find_first_of(",}", text.find(':', at) + 1);
    text.replace(at, end - at, c.input);
    auto read = json::from_slice<TestScriptReadOnlyMetadata>(text);
    if (c.expected.empty()) {
      EXPECT_TRUE(read) << text;
    } else {
      ASSERT_FALSE(read) << text;
      // Only the prefix is compared, so the uuid case checks just "UUID parsing failed: " and not
      // the details that follow.
      EXPECT_EQ(read.error().message().substr(0, c.expected.size()), c.expected) << text;
    }
  }
}

TEST(Metadata, ExtendedParts) {
  // Size 18446744073709551615, the largest u64, survives exactly, while the unknown "more" key
  // inside checkResults is dropped. One more than that is read as a floating-point number and
  // rejected. Checks happen in reading order: size -1 fails at column 10, before any missing key
  // could be noticed.
  const Case cases[] = {
      {R"({"size":18446744073709551615,"sha256":"s","md5":"m","sha1":"h","crc32":"c",)"
       R"("checkResults":{"errorString":"e","errorLine":3,"bytesUsed":1,"bytesTotal":2,"more":{"a":[]}}})",
       R"({"size":18446744073709551615,"sha256":"s","md5":"m","sha1":"h","crc32":"c",)"
       R"("checkResults":{"errorString":"e","errorLine":3,"bytesUsed":1,"bytesTotal":2}})"},
      {R"({"size":1,"sha256":"s","md5":"m","sha1":"h","crc32":"c"})",
       "error: missing field `checkResults` at line 1 column 55"},
      {R"({"size":1,"sha256":"s","md5":"m","sha1":"h","crc32":"c","checkResults":null})",
       "error: invalid type: null, expected struct TestScriptCheckResults at line 1 column 75"},
      {R"({"size":-1,"sha256":"s","md5":"m","sha1":"h","crc32":"c"})",
       "error: invalid value: integer `-1`, expected u64 at line 1 column 10"},
      {R"({"size":18446744073709551616})",
       "error: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 28"},
      {R"({"size":1,"sha256":"s","md5":"m","sha1":"h","crc32":12})",
       "error: invalid type: integer `12`, expected a string at line 1 column 54"},
  };
  for (const Case& c : cases) {
    // Each case runs through the extended record's own reader and printer.
    EXPECT_EQ(round_trip<types::TestScriptExtendedReadOnlyMetadata>(c.input), c.expected) << c.input;
  }
}

TEST(Metadata, MapsByUuid) {
  // A map keyed by UUID: keys print ascending and lower-cased, and a urn:uuid: prefix is accepted
  // as a spelling. A key that is not a UUID fails the whole map, and a null record fails at column
  // 44.
  const Case cases[] = {
      // Descending in, ascending out.
      {R"({"00000000-0000-4000-8000-00000000000b":{"label":"b","version":"1"},)"
       R"("00000000-0000-4000-8000-00000000000a":{"label":"a","version":"1"}})",
       R"({"00000000-0000-4000-8000-00000000000a":{"label":"a","version":"1","tags":null,"readOnly":null,)"
       R"("extendedReadOnly":null},"00000000-0000-4000-8000-00000000000b":{"label":"b","version":"1","tags":null,)"
       R"("readOnly":null,"extendedReadOnly":null}})"},
      // One UUID in two spellings: the later record wins.
      {R"({"00000000-0000-4000-8000-00000000000A":{"label":"first","version":"1"},)"
       R"("urn:uuid:00000000-0000-4000-8000-00000000000a":{"label":"second","version":"1"}})",
       R"({"00000000-0000-4000-8000-00000000000a":{"label":"second","version":"1","tags":null,"readOnly":null,)"
       R"("extendedReadOnly":null}})"},
      {"{}", "{}"},
      {"null", "error: invalid type: null, expected a map at line 1 column 4"},
      {"[]", "error: invalid type: sequence, expected a map at line 1 column 1"},
      {R"({"x":{"label":"a","version":"1"}})", "error: UUID parsing failed: "},
      {R"({"00000000-0000-4000-8000-00000000000a":null})",
       "error: invalid type: null, expected struct TestScriptMetadata at line 1 column 44"},
  };
  for (const Case& c : cases) {
    const std::string got = round_trip<types::TestScriptMetadataMap>(c.input);
    // Every case is compared on the leading part of the output.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.input;
    // Expected texts ending in ": " are prefixes of a UUID error. All others must also match in
    // length, which makes them exact.
    if (!c.expected.ends_with(": ")) {
      EXPECT_EQ(got.size(), c.expected.size()) << got;
    }
  }
}

TEST(Metadata, DebugText) {
  BinaryImageMetadata m;
  m.label = "fw";
  m.version = "2";
  // The set tag prints as Some({"x"}), and the two read-only parts left unset print as None.
  m.tags = std::set<std::string>{"x"};
  EXPECT_EQ(to_debug(m), R"(BinaryImageMetadata { label: "fw", version: "2", tags: Some({"x"}), read_only: None, )"
                         R"(extended_read_only: None })");
  // Fields are given by position: error_string, error_line, bytes_used, bytes_total. The numbers
  // print bare, and the inner quotes of the string are escaped.
  types::TestScriptCheckResults results{"bad \"line\"", {3}, {1}, {2}};
  EXPECT_EQ(to_debug(results),
            R"(TestScriptCheckResults { error_string: "bad \"line\"", error_line: 3, bytes_used: 1, bytes_total: 2 })");
}

}  // namespace metadata_test
