// Reading one large `TestScriptRunsDataResponse` body (tens of thousands of
// runs, keyed by UUID) into its records: velto's reader, simdjson's on-demand
// API decoding into the same records (when simdjson is there), and nlohmann's
// parse of the same bytes into its document tree (no records: a lower bound of
// what nlohmann would take). Reports MB/s, and the peak of heap bytes held
// during one read, also as a multiple of the body's size. Warm and cold: see
// json_bench_support.hpp; run through json_bench.py.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "json_bench_support.hpp"
#include "velto_types/http_responses.hpp"

// ---------------------------------------------------------------------------
// Heap accounting: every allocation of the process goes through these, so the
// peak of live bytes over one read can be taken.

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void note_free(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(align), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
  note_alloc(p);
  return p;
}

void counted_free(void* p) noexcept {
  note_free(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t align) { return counted_aligned_alloc(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted_aligned_alloc(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

namespace rsp = velto_types::http_responses;
using velto_types::types::TestScriptRun;

constexpr int kRuns = 50'000;

std::string hex64(std::uint64_t seed) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s(64, '0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = digits[x & 15];
  }
  return s;
}

// A body as the device sends it: pretty-printed, every key of every run,
// finished and unfinished runs mixed, one unknown key now and then.
std::string make_body() {
  static constexpr const char* results[] = {"pass", "failAssertion", "unfinished", "errorOutOfMemory"};
  velto_bench::UuidSource uuids(18);
  std::string s = "{\n  \"testScriptRuns\": {";
  for (int i = 0; i < kRuns; ++i) {
    const std::string run = uuids.next().to_string();
    s += i ? ",\n    \"" : "\n    \"";
    s += run;
    s += "\": {\n      \"uuid\": \"" + run + "\",\n      \"startRequestUuid\": \"" + uuids.next().to_string() +
         "\",\n      \"testScriptUuid\": \"" + uuids.next().to_string() + "\",\n      \"testScriptSha256\": \"" +
         hex64(static_cast<std::uint64_t>(i)) + "\",\n      \"testScriptVersion\": \"1." + std::to_string(i % 17) +
         "." + std::to_string(i % 5) + "\",\n      \"testScriptModificationCount\": " + std::to_string(i % 1000) +
         ",\n      \"startTime\": \"2024-05-01T10:" + std::to_string(10 + i % 50) + ":00.120Z\",\n";
    if (i % 4 == 2) {
      s += "      \"finishTime\": null,\n";
    } else {
      s += "      \"finishTime\": \"2024-05-01T10:" + std::to_string(10 + i % 50) + ":07+02:00\",\n";
    }
    if (i % 100 == 0) s += "      \"note\": {\"from\": [\"a newer device\", 1, true]},\n";
    s += std::string("      \"result\": \"") + results[i % 4] +
         "\",\n      \"wasRunAsTestCaseScript\": " + (i % 3 == 0 ? "true" : "false") + "\n    }";
  }
  s += "\n  }\n}";
  return velto_bench::padded(std::move(s));
}

std::string g_body;
const std::string& body() { return g_body; }

// Peak heap bytes held while `read` runs, beyond what was held before.
template <class F>
std::int64_t peak_during(F&& read) {
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  read();
  return g_peak.load() - before;
}

void report(benchmark::State& state, std::int64_t peak) {
  const double size = static_cast<double>(body().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
  state.counters["body_MB"] = size / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_x_body"] = static_cast<double>(peak) / size;
}

// ---- the contenders ------------------------------------------------------

velto_types::Result<rsp::TestScriptRunsDataResponse, velto_types::json::Error> velto_decode() {
  return rsp::read_body<rsp::TestScriptRunsDataResponse>(body());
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
  std::size_t runs = 0;
  for (auto _ : state) {
    auto r = velto_decode();
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    runs = r->test_script_runs.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["runs"] = static_cast<double>(runs);
  report(state, peak_during([&] {
           auto r = velto_decode();
           benchmark::DoNotOptimize(r);
         }));
}

#ifdef VELTO_BENCH_SIMDJSON
void BM_simdjson_ondemand_read(benchmark::State& state) {
  std::size_t runs = 0;
  for (auto _ : state) {
    auto r = warm_simdjson().runs(body());
    runs = r.test_script_runs.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["runs"] = static_cast<double>(runs);
  // With a parser of its own, so its buffers count.
  report(state, peak_during([&] {
           velto_bench::SimdjsonReader reader;
           auto r = reader.runs(body());
           benchmark::DoNotOptimize(r);
         }));
}
#endif

void BM_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(body());
    benchmark::DoNotOptimize(j);
  }
  report(state, peak_during([&] {
           auto j = nlohmann::json::parse(body());
           benchmark::DoNotOptimize(j);
         }));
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
                            return reader.runs(body()).test_script_runs.size() == kRuns;
                          }});
    benchmark::RegisterBenchmark("BM_simdjson_ondemand_read", BM_simdjson_ondemand_read)->Unit(benchmark::kMillisecond);
  }
#endif
  contenders.push_back({"nlohmann_parse", [] { return nlohmann::json::parse(body()).size() == 1; }});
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
        if (!velto || velto->test_script_runs.size() != kRuns) {
          throw velto_bench::DecodeError("velto refused the body");
        }
#ifdef VELTO_BENCH_SIMDJSON
        if (simdjson && warm_simdjson().runs(body()) != *velto) {
          throw velto_bench::DecodeError("simdjson's records differ from velto's");
        }
#endif
      });
}
