// simdjson's on-demand API decoding into velto's records, for the JSON
// benchmarks. Compiled on its own with the flags of simdjson's AVX2 kernel
// (see CMakeLists.txt), so its on-demand front end is the one simdjson would
// pick on this processor; velto's code is compiled as usual.
//
// It is as strict as the record reader where the bodies could tell them
// apart: every field but an optional one required, none twice, unknown keys
// skipped, values read through the wire library's own UUID and DateTime
// parsers (so both accept the same texts and produce the same values), UTF-8
// checked (simdjson checks the whole document), nothing after the value.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "json_bench_support.hpp"

static_assert(SIMDJSON_CAN_ALWAYS_RUN_HASWELL, "compile this source with the flags of simdjson's haswell kernel");

#define VELTO_STRINGIFY_TEXT(x) #x
#define VELTO_STRINGIFY(x) VELTO_STRINGIFY_TEXT(x)

namespace velto_bench {

namespace {

namespace od = simdjson::ondemand;
namespace rsp = velto_types::http_responses;
using velto_types::types::TestScriptRun;

velto_types::Uuid uuid_of(std::string_view text) {
  auto parsed = velto_types::Uuid::parse(text);
  if (!parsed) throw DecodeError("UUID parsing failed: " + parsed.error());
  return *parsed;
}

velto_types::DateTime date_time_of(std::string_view text) {
  auto parsed = velto_types::DateTime::parse(text);
  if (!parsed) throw DecodeError(parsed.error());
  return *parsed;
}

simdjson::padded_string_view padded_view(const std::string& body) {
  static_assert(simdjson::SIMDJSON_PADDING <= 64);
  if (body.capacity() < body.size() + simdjson::SIMDJSON_PADDING) throw DecodeError("body without padding");
  return simdjson::padded_string_view(body.data(), body.size(), body.capacity());
}

// The object root has been read whole; only white space may follow.
void end_document(od::document& doc) {
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) throw DecodeError("trailing characters");
}

TestScriptRun run_of(od::object object) {
  enum : unsigned {
    kUuid = 1u << 0,
    kStartRequest = 1u << 1,
    kScript = 1u << 2,
    kSha = 1u << 3,
    kVersion = 1u << 4,
    kCount = 1u << 5,
    kStart = 1u << 6,
    kFinish = 1u << 7,
    kResult = 1u << 8,
    kAsCase = 1u << 9,
    kAll = (1u << 10) - 1,
  };
  TestScriptRun run;
  unsigned seen = 0;
  for (auto member : object) {
    const std::string_view key = member.unescaped_key();
    od::value value = member.value();
    unsigned bit = 0;
    if (key == "uuid") {
      bit = kUuid;
    } else if (key == "startRequestUuid") {
      bit = kStartRequest;
    } else if (key == "testScriptUuid") {
      bit = kScript;
    } else if (key == "testScriptSha256") {
      bit = kSha;
    } else if (key == "testScriptVersion") {
      bit = kVersion;
    } else if (key == "testScriptModificationCount") {
      bit = kCount;
    } else if (key == "startTime") {
      bit = kStart;
    } else if (key == "finishTime") {
      bit = kFinish;
    } else if (key == "result") {
      bit = kResult;
    } else if (key == "wasRunAsTestCaseScript") {
      bit = kAsCase;
    } else {
      continue;  // left unread: on-demand skips it
    }
    if (seen & bit) throw DecodeError("duplicate field");
    seen |= bit;
    switch (bit) {
      case kUuid: run.uuid = uuid_of(value.get_string()); break;
      case kStartRequest: run.start_request_uuid = uuid_of(value.get_string()); break;
      case kScript: run.test_script_uuid = uuid_of(value.get_string()); break;
      case kSha: run.test_script_sha256 = std::string_view(value.get_string()); break;
      case kVersion: run.test_script_version = std::string_view(value.get_string()); break;
      case kCount: {
        const std::uint64_t n = value.get_uint64();
        if (n > UINT32_MAX) throw DecodeError("invalid value, expected u32");
        run.test_script_modification_count = static_cast<std::uint32_t>(n);
        break;
      }
      case kStart: run.start_time = date_time_of(value.get_string()); break;
      case kFinish:
        if (bool(value.is_null())) {
          run.finish_time.reset();
        } else {
          run.finish_time = date_time_of(value.get_string());
        }
        break;
      case kResult: {
        const std::string_view text = value.get_string();
        const auto& wire = velto_types::json::Codec<velto_types::enums::TestScriptRunResult>::info.wire;
        std::size_t i = 0;
        while (i < wire.size() && wire[i] != text) ++i;
        if (i == wire.size()) throw DecodeError("unknown variant");
        run.result = static_cast<velto_types::enums::TestScriptRunResult>(i);
        break;
      }
      default: run.was_run_as_test_case_script = value.get_bool(); break;
    }
  }
  if ((seen | kFinish) != kAll) throw DecodeError("missing field");
  return run;
}

}  // namespace

struct SimdjsonReader::Impl {
  od::parser parser;
};

SimdjsonReader::SimdjsonReader() : impl_(std::make_unique<Impl>()) {}
SimdjsonReader::~SimdjsonReader() = default;

bool SimdjsonReader::available() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("pclmul");
}

std::string SimdjsonReader::implementation() {
  return std::to_string(simdjson::SIMDJSON_VERSION_MAJOR) + "." + std::to_string(simdjson::SIMDJSON_VERSION_MINOR) +
         "." + std::to_string(simdjson::SIMDJSON_VERSION_REVISION) + ", on-demand kernel " +
         VELTO_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

UuidListReply SimdjsonReader::uuid_list(const std::string& body) {
  UuidListReply out;
  od::document doc = impl_->parser.iterate(padded_view(body));
  bool seen = false;
  for (auto member : doc.get_object()) {
    if (std::string_view(member.unescaped_key()) != "testScriptUuids") continue;  // skipped unread
    if (seen) throw DecodeError("duplicate field");
    seen = true;
    for (auto item : member.value().get_array()) out.test_script_uuids.push_back(uuid_of(item.get_string()));
  }
  if (!seen) throw DecodeError("missing field");
  end_document(doc);
  return out;
}

rsp::TestScriptRunsDataResponse SimdjsonReader::runs(const std::string& body) {
  rsp::TestScriptRunsDataResponse out;
  od::document doc = impl_->parser.iterate(padded_view(body));
  bool seen = false;
  for (auto member : doc.get_object()) {
    if (std::string_view(member.unescaped_key()) != "testScriptRuns") continue;
    if (seen) throw DecodeError("duplicate field");
    seen = true;
    for (auto run : member.value().get_object()) {
      const velto_types::Uuid key = uuid_of(run.unescaped_key());
      out.test_script_runs.insert_or_assign(key, run_of(run.value().get_object()));
    }
  }
  if (!seen) throw DecodeError("missing field");
  end_document(doc);
  return out;
}

}  // namespace velto_bench
