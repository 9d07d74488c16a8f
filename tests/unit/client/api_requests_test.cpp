/*
 * Checks the debug text of request payloads and pins the order of the ApiRequest variants. Debug
 * text takes the form Name { field: value }, optionals print as None or Some(...), UUIDs print
 * lower-case, and strings are quoted with escaped inner quotes. Requests built with make<Kind>, or
 * converted from a payload, report the matching kind.
 */
#include <string>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>

namespace api_requests_test {

namespace {

namespace req = velto_client::api_requests;
using velto_types::to_debug;
using velto_types::to_debug_alt;
using velto_types::Uuid;

// value() on the parse result; only fixed, well-formed texts are passed.
Uuid uuid(std::string_view text) { return Uuid::parse(text).value(); }

TEST(ClientRequests, DebugTextsOfPayloads) {
  // Written in upper case, so the expected texts show UUIDs printed in lower case.
  const Uuid id = uuid("0B3E7A1C-2D4F-4A6B-8C9D-0E1F2A3B4C5D");
  struct Case {
    std::string actual;
    const char* debug;
  };
  const Case cases[] = {
      {to_debug(req::SystemGetRequestStatus{id}),
       "SystemGetRequestStatus { uuid: 0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d }"},
      {to_debug(req::FixtureSetGpioDirection{{0}, false}),
       "FixtureSetGpioDirection { index: 0, direction_out: false }"},
      {to_debug(req::FixtureGetGpioDirection{{3}}), "FixtureGetGpioDirection { index: 3 }"},
      {to_debug(req::FixtureSetGpio{{2}, true}), "FixtureSetGpio { index: 2, state: true }"},
      {to_debug(req::FixtureGetGpio{{1}}), "FixtureGetGpio { index: 1 }"},
      {to_debug(req::TestScriptGet{}),
       "TestScriptGet { maybe_uuid: None, maybe_tag: None, maybe_all: None, maybe_long: None, maybe_file: None }"},
      {to_debug(req::TestScriptGet{std::nullopt, std::nullopt, true, std::nullopt, std::nullopt}),
       "TestScriptGet { maybe_uuid: None, maybe_tag: None, maybe_all: Some(true), maybe_long: None, maybe_file: None "
       "}"},
      {to_debug(req::BinaryImageGet{id, "a \"b\"", false, true, "out.bin"}),
       "BinaryImageGet { maybe_uuid: Some(0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d), maybe_tag: Some(\"a \\\"b\\\"\"), "
       "maybe_all: Some(false), maybe_long: Some(true), maybe_file: Some(\"out.bin\") }"},
      {to_debug(req::TestSuiteGet{std::nullopt, std::nullopt, true, true}),
       "TestSuiteGet { maybe_uuid: None, maybe_tag: None, maybe_all: Some(true), maybe_long: Some(true) }"},
      {to_debug(req::TestScriptRunGet{std::nullopt, id, std::nullopt, false}),
       "TestScriptRunGet { maybe_uuid: None, maybe_script_uuid: Some(0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d), "
       "maybe_all: None, maybe_long: Some(false) }"},
      {to_debug(req::BinaryImageProgramGet{id, std::nullopt, std::nullopt, std::nullopt}),
       "BinaryImageProgramGet { maybe_uuid: Some(0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d), maybe_binary_uuid: None, "
       "maybe_all: None, maybe_long: None }"},
      {to_debug(req::TestSuiteRunGet{std::nullopt, std::nullopt, true, std::nullopt}),
       "TestSuiteRunGet { maybe_uuid: None, maybe_suite_uuid: None, maybe_all: Some(true), maybe_long: None }"},
  };
  // Each debug text is built when the table is initialized and compared here against its expected
  // string.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.debug);
}

TEST(ClientRequests, VariantsInOrder) {
  using K = req::ApiRequest::Kind;
  // Forty-four variants. The indexes mark where groups begin (SystemWatch at 3, TestScriptAdd at
  // 16, BinaryImageAdd at 27, TestSuiteAdd at 36, last at 43), so inserting a variant earlier in
  // the list moves them and fails these checks.
  ASSERT_EQ(std::size(req::ApiRequest::variant_names), 44u);
  EXPECT_EQ(req::ApiRequest::variant_names[0], "SystemGetInfo");
  EXPECT_EQ(req::ApiRequest::variant_names[3], "SystemWatch");
  EXPECT_EQ(req::ApiRequest::variant_names[16], "TestScriptAdd");
  EXPECT_EQ(req::ApiRequest::variant_names[27], "BinaryImageAdd");
  EXPECT_EQ(req::ApiRequest::variant_names[36], "TestSuiteAdd");
  EXPECT_EQ(req::ApiRequest::variant_names[43], "TestSuiteRunRemove");

  const auto pause = req::ApiRequest::make<K::SystemPause>();
  EXPECT_EQ(pause.kind(), K::SystemPause);
  // make<Kind> with a payload, for a variant that carries one.
  const auto tag = req::ApiRequest::make<K::BinaryImageTag>(req::BinaryImageTag{{}, {"a"}, {}});
  EXPECT_EQ(tag.kind(), K::BinaryImageTag);
  // Same-shaped payloads are still distinct types, so a payload names its variant.
  const req::ApiRequest get = req::TestSuiteTag{{}, {}, {"b"}};
  EXPECT_EQ(get.kind(), K::TestSuiteTag);
}

}  // namespace

}  // namespace api_requests_test
