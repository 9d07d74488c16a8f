/*
 * Exercises the JSON record machinery end to end on a small struct declared with VELTO_RECORD:
 * reading skips the unknown key "x" and leaves the absent optional id empty, writing emits every
 * field in declared order with null for none, and debug and pretty output have fixed shapes.
 * VeltoError is read by its status code into the NotFound variant.
 */
#include <gtest/gtest.h>

#include "velto_types/enums.hpp"
#include "velto_types/error.hpp"

using namespace velto_types;

struct Sample {
  std::string label;
  std::optional<Uuid> id;
  std::vector<std::uint32_t> numbers;
  enums::RunResult result;
  VELTO_RECORD(Sample, (label, "label"), (id, "id"), (numbers, "numbers"), (result, "result"))
};

TEST(Smoke, RecordRoundTrip) {
  auto s = json::from_str<Sample>(R"({"label":"a","numbers":[1,2],"result":"pass","x":[{}]})");
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(json::to_string(*s), R"({"label":"a","id":null,"numbers":[1,2],"result":"pass"})");
  EXPECT_EQ(to_debug(*s), R"(Sample { label: "a", id: None, numbers: [1, 2], result: Pass })");
  EXPECT_EQ(json::to_string_pretty(*s), "{\n  \"label\": \"a\",\n  \"id\": null,\n  \"numbers\": [\n    1,\n    2\n  ],\n  \"result\": \"pass\"\n}");
  auto e = json::from_str<Sample>("{}");
  EXPECT_EQ(e.error().to_string(), "missing field `label` at line 1 column 1");
}

TEST(Smoke, Errors) {
  auto e = json::from_str<error::VeltoError>(R"({"statusCode":404,"reason":"r","message":"m"})");
  ASSERT_TRUE(e) << e.error().to_string();
  EXPECT_EQ(to_debug(*e), R"(NotFound(NotFound { status_code: 404, reason: "r", message: "m" }))");
}
