// Reading one large reply body: a long UUID list beside a large object of
// members the record does not declare (skipped). velto's reader, simdjson's
// on-demand API decoding into the same record (when simdjson is there), and
// nlohmann's parse of the same bytes into its document tree (no record).
// Reports MB/s. Warm and cold: see json_bench_support.hpp; run through
// json_bench.py.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "json_bench_support.hpp"
#include "velto_types/types.hpp"

namespace {

constexpr int kUuids = 250'000;

using velto_bench::UuidListReply;

std::string make_body() {
  velto_bench::UuidSource uuids(7);
  std::string s = "{\"extra\":{";
  for (int i = 0; i < 120'000; ++i) {
    if (i) s += ',';
    s += "\"member" + std::to_string(i) + "\":{\"label\":\"some label text\",\"n\":" + std::to_string(i) +
         ",\"ok\":true,\"list\":[1.5,2,null,\"x\"]}";
  }
  s += "},\"testScriptUuids\":[";
  for (int i = 0; i < kUuids; ++i) {
    if (i) s += ',';
    s += '"' + uuids.next().to_string() + '"';
  }
  s += "]}";
  return velto_bench::padded(std::move(s));
}

std::string g_body;
const std::string& body() { return g_body; }

velto_types::Result<UuidListReply, velto_types::json::Error> velto_decode() {
  return velto_types::json::from_slice<UuidListReply>(body());
}

#ifdef VELTO_BENCH_SIMDJSON
// Warm: one reader for the whole process, as simdjson's parser is meant to be
// kept; its buffers are allocated by the first decode.
velto_bench::SimdjsonReader& warm_simdjson() {
  static velto_bench::SimdjsonReader reader;
  return reader;
}
#endif

void BM_velto_read(benchmark::State& state) {
  for (auto _ : state) {
    auto r = velto_decode();
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

#ifdef VELTO_BENCH_SIMDJSON
void BM_simdjson_ondemand_read(benchmark::State& state) {
  for (auto _ : state) {
    auto r = warm_simdjson().uuid_list(body());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
#endif

void BM_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(body());
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<velto_bench::Contender> contenders{{"velto_read", [] { return velto_decode().has_value(); }}};
  benchmark::RegisterBenchmark("BM_velto_read", BM_velto_read)->Unit(benchmark::kMillisecond);
#ifdef VELTO_BENCH_SIMDJSON
  const bool simdjson = velto_bench::SimdjsonReader::available();
  if (simdjson) {
    contenders.push_back({"simdjson_ondemand_read", [] {
                            velto_bench::SimdjsonReader reader;  // a fresh one: its buffers are part of a cold read
                            return reader.uuid_list(body()).test_script_uuids.size() == kUuids;
                          }});
    benchmark::RegisterBenchmark("BM_simdjson_ondemand_read", BM_simdjson_ondemand_read)->Unit(benchmark::kMillisecond);
  }
#endif
  contenders.push_back({"nlohmann_parse", [] { return nlohmann::json::parse(body()).size() == 2; }});
  benchmark::RegisterBenchmark("BM_nlohmann_parse", BM_nlohmann_parse)->Unit(benchmark::kMillisecond);
  return velto_bench::bench_main(
      argc, argv,
      [] {
        g_body = make_body();
        return g_body.size();
      },
      contenders,
      [&] {
        auto velto = velto_decode();
        if (!velto || velto->test_script_uuids.size() != kUuids) {
          throw velto_bench::DecodeError("velto refused the body");
        }
#ifdef VELTO_BENCH_SIMDJSON
        if (simdjson && warm_simdjson().uuid_list(body()) != *velto) {
          throw velto_bench::DecodeError("simdjson's record differs from velto's");
        }
#endif
      });
}
