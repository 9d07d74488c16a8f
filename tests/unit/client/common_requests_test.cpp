// What the command line cannot hand the library: tags with blanks (its tag
// lists split at blanks) and the run-listing rows that its selector group
// (always exactly one selector, both flags filled) never produces.

#include "common_requests.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binary_image_program_handlers.hpp"
#include "support/handler_harness.hpp"
#include "test_script_run_handlers.hpp"
#include "test_suite_run_handlers.hpp"

namespace common_requests_test {

namespace {

namespace api = velto_client::api_requests;
namespace fr = velto_client::common_requests;
using fr::RunRow;
using velto_client::error::VeltoClientError;
using velto_types::Uuid;

// These literals are valid UUID text, so value() succeeds; they serve as the run and parent
// selectors below.
const Uuid run_uuid = Uuid::parse("0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d").value();
const Uuid parent_uuid = Uuid::parse("9b8f0e3c-5a2d-4c61-8e7f-1d2c3b4a5f60").value();

// Bytes outside A–Z, a–z, 0–9 and -._~ become %XX with uppercase hex, one escape per byte, so the
// two bytes of é give %C3%A9; an empty tag stays empty.
TEST(TagPathSegment, OnlyUnreservedBytesStayAndEveryOtherIsPercentEncoded) {
  EXPECT_EQ(fr::path_segment("smoke test"), "smoke%20test");
  EXPECT_EQ(fr::path_segment("x/y%z+&=?#"), "x%2Fy%25z%2B%26%3D%3F%23");
  EXPECT_EQ(fr::path_segment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(fr::path_segment(std::string("\x00\x7f\x80\xff\xc3\xa9", 6)), "%00%7F%80%FF%C3%A9");
  EXPECT_EQ(fr::path_segment(""), "");
}

// uuid and parent say whether that selector is present; all and long_ are the optional flags; row
// is the expected selection.
struct RowCase {
  bool uuid;
  bool parent;
  std::optional<bool> all;
  std::optional<bool> long_;
  RunRow row;
};

// The table shows the rules. No selector needs all true, and a parent or run uuid needs all false.
// An absent long flag lists uuids, except for a single run, where it makes the row invalid. Two
// selectors together are always invalid.
TEST(RunSelection, RowsInOrderAndEveryOtherCombinationInvalid) {
  const RowCase cases[] = {
      {false, false, true, true, RunRow::AllRecords},
      {false, false, true, false, RunRow::AllUuids},
      {false, false, true, std::nullopt, RunRow::AllUuids},
      {false, true, false, true, RunRow::ParentRecords},
      {false, true, false, false, RunRow::ParentUuids},
      {false, true, false, std::nullopt, RunRow::ParentUuids},
      {true, false, false, true, RunRow::Single},
      {true, false, false, false, RunRow::Single},
      // A single run needs the long flag present, whatever its value.
      {true, false, false, std::nullopt, RunRow::Invalid},
      {true, true, false, true, RunRow::Invalid},
      {true, false, true, true, RunRow::Invalid},
      {false, true, true, true, RunRow::Invalid},
      {false, false, false, true, RunRow::Invalid},
      // The all flag must always be present.
      {false, false, std::nullopt, true, RunRow::Invalid},
      {false, true, std::nullopt, false, RunRow::Invalid},
      {true, false, std::nullopt, true, RunRow::Invalid},
  };
  for (const RowCase& c : cases) {
    const std::optional<Uuid> uuid = c.uuid ? std::optional(run_uuid) : std::nullopt;
    const std::optional<Uuid> parent = c.parent ? std::optional(parent_uuid) : std::nullopt;
    // The failure message prints -1 for an absent flag.
    EXPECT_EQ(fr::select_run_row(uuid, parent, c.all, c.long_), c.row)
        << "uuid " << c.uuid << ", parent " << c.parent << ", all " << (c.all ? int(*c.all) : -1) << ", long "
        << (c.long_ ? int(*c.long_) : -1);
  }
}

// expect_refused runs a handler against a harness loaded with an empty JSON object. It expects a
// Client error whose location code is the hash of source, whose sub code is line and whose module
// code is the hash of velto_client. No exchange with the device and no reply may occur.
template <class Handler, class Payload>
void expect_refused(Handler handler, Payload payload, std::string_view source, std::uint16_t line,
                    const std::string& message) {
  velto_test::HandlerHarness harness;
  // If the shared device harness could not be prepared, the test stops and prints the reason.
  ASSERT_TRUE(harness.ready()) << velto_test::shared_device_failure();
  harness.load("{}");
  auto result = handler(harness.context(), payload);
  ASSERT_FALSE(result);
  // get_if yields nullptr when the error holds another variant, and the debug text of the whole
  // error is then printed.
  const auto* client = std::get_if<velto_client::error::Client>(&result.error().value);
  ASSERT_NE(client, nullptr) << velto_types::to_debug(result.error());
  EXPECT_EQ(client->message, message);
  EXPECT_EQ(client->location_code, velto_types::error::hash_string(source));
  EXPECT_EQ(client->location_sub_code, line);
  EXPECT_EQ(client->module_code, velto_types::error::hash_string("velto_client"));
  // Nothing was asked of the device and nothing answered.
  EXPECT_EQ(harness.exchanges(), std::vector<velto_test::Exchange>());
  EXPECT_EQ(harness.replies(), std::vector<std::string>());
}

TEST(RunSelection, InvalidCombinationFailsTheHandlerWithoutReplyAtItsFamilysSite) {
  // A run uuid with an absent long flag matches the Invalid row of the table; the message embeds
  // the request's debug text.
  api::TestScriptRunGet script{run_uuid, std::nullopt, false, std::nullopt};
  expect_refused(velto_client::test_script_run_handlers::get, script, "src/test_script_run_handlers", 114,
                 "Invalid argument combination: TestScriptRunGet { maybe_uuid: "
                 "Some(0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d), maybe_script_uuid: None, maybe_all: Some(false), "
                 "maybe_long: None }");

  // Both a run uuid and a binary uuid are given, which makes the row invalid.
  api::BinaryImageProgramGet program{run_uuid, parent_uuid, false, true};
  expect_refused(velto_client::binary_image_program_handlers::get, program, "src/binary_image_program_handlers", 114,
                 "Invalid argument combination: BinaryImageProgramGet { maybe_uuid: "
                 "Some(0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d), maybe_binary_uuid: "
                 "Some(9b8f0e3c-5a2d-4c61-8e7f-1d2c3b4a5f60), maybe_all: Some(false), maybe_long: Some(true) }");

  // An absent all flag is invalid whatever else is set; this handler reports it under sub code
  // 119, the other two under 114.
  api::TestSuiteRunGet suite{std::nullopt, std::nullopt, std::nullopt, true};
  expect_refused(velto_client::test_suite_run_handlers::get, suite, "src/test_suite_run_handlers", 119,
                 "Invalid argument combination: TestSuiteRunGet { maybe_uuid: None, maybe_suite_uuid: None, "
                 "maybe_all: None, maybe_long: Some(true) }");
}

}  // namespace

}  // namespace common_requests_test
