#pragma once
// What the JSON reading benchmarks share: deterministic bodies, the helpers of
// the simdjson contender, and a main that measures either warm (Google
// Benchmark, every contender warmed up, repeated) or cold (one decode, the
// first of a fresh process).
//
//   PROGRAM [--benchmark_... flags]   warm: Google Benchmark runs every contender
//   PROGRAM --cold NAME               cold: builds the body, then times the first
//                                     and only decode by contender NAME; prints
//                                     "NAME SECONDS"
//   PROGRAM --list                    the contenders' names, one a line
//   PROGRAM --body-size               the body's size in bytes
//
// json_bench.py drives both and prints medians, spreads and ratios.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "velto_types/http_responses.hpp"
#include "velto_types/types.hpp"

namespace velto_bench {

// The same UUIDs in every process, so cold runs of different processes read
// the same bytes.
class UuidSource {
 public:
  explicit UuidSource(std::uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  velto_types::Uuid next() {
    velto_types::Uuid::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t v = step();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return velto_types::Uuid(bytes);
  }

 private:
  std::uint64_t step() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  std::uint64_t x_;
};

// Room after the text that simdjson may read past the end; every contender
// reads the same buffer, none copies it.
inline std::string padded(std::string text) {
  text.reserve(text.size() + 64);
  return text;
}

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The records both UUID-heavy benchmarks read.
struct UuidListReply {
  std::vector<velto_types::Uuid> test_script_uuids;
  VELTO_RECORD(UuidListReply, (test_script_uuids, "testScriptUuids"))
};

#ifdef VELTO_BENCH_SIMDJSON
// simdjson's on-demand API decoding into the same records as velto's reader,
// compiled in json_bench_simdjson.cpp for the best kernel this processor runs
// (the on-demand front end is chosen at compile time; left to the default
// flags it would be the slow portable one). `available()` says whether the
// processor runs it.
class SimdjsonReader {
 public:
  SimdjsonReader();
  ~SimdjsonReader();
  SimdjsonReader(const SimdjsonReader&) = delete;
  SimdjsonReader& operator=(const SimdjsonReader&) = delete;

  static bool available();
  static std::string implementation();

  // The body must have 64 bytes of capacity after its text (see padded()).
  UuidListReply uuid_list(const std::string& body);
  velto_types::http_responses::TestScriptRunsDataResponse runs(const std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
#endif

struct Contender {
  std::string name;
  // One decode; throws or returns false when the body was refused.
  std::function<bool()> decode_once;
};

// Runs the program as described at the top.
inline int bench_main(int argc, char** argv, const std::function<std::size_t()>& build_body,
                      const std::vector<Contender>& contenders, const std::function<void()>& check) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& c : contenders) std::printf("%s\n", c.name.c_str());
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--body-size") {
    std::printf("%zu\n", build_body());
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--cold") {
    for (const auto& c : contenders) {
      if (c.name != argv[2]) continue;
      build_body();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = c.decode_once();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!ok) {
        std::fprintf(stderr, "%s refused the body\n", c.name.c_str());
        return 1;
      }
      std::printf("%s %.9f\n", c.name.c_str(), took.count());
      return 0;
    }
    std::fprintf(stderr, "no contender %s\n", argv[2]);
    return 2;
  }
  build_body();
  // Every contender must read the body into the same records before any
  // figure counts.
  try {
    check();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the contenders disagree: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef VELTO_BENCH_SIMDJSON
  benchmark::AddCustomContext("simdjson", SimdjsonReader::implementation());
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace velto_bench
