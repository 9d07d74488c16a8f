// Reading one large reply body: a long UUID list beside a large object of
// members the record does not declare (skipped), against nlohmann's parse of
// the same bytes. Reports MB/s for both.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "velto_types/types.hpp"

namespace {

struct UuidListReply {
  std::vector<velto_types::Uuid> test_script_uuids;
  VELTO_RECORD(UuidListReply, (test_script_uuids, "testScriptUuids"))
};

const std::string& body() {
  static const std::string text = [] {
    std::string s = "{\"extra\":{";
    for (int i = 0; i < 120'000; ++i) {
      if (i) s += ',';
      s += "\"member" + std::to_string(i) + "\":{\"label\":\"some label text\",\"n\":" + std::to_string(i) +
           ",\"ok\":true,\"list\":[1.5,2,null,\"x\"]}";
    }
    s += "},\"testScriptUuids\":[";
    for (int i = 0; i < 250'000; ++i) {
      if (i) s += ',';
      s += '"' + velto_types::Uuid::new_v4().to_string() + '"';
    }
    s += "]}";
    return s;
  }();
  return text;
}

void BM_velto_read(benchmark::State& state) {
  const std::string& b = body();
  for (auto _ : state) {
    auto r = velto_types::json::from_slice<UuidListReply>(b);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_nlohmann_parse(benchmark::State& state) {
  const std::string& b = body();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(b);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

}  // namespace

BENCHMARK(BM_velto_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
