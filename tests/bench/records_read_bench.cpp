// Reading one large `TestScriptRunsDataResponse` body (tens of thousands of
// runs, keyed by UUID) into its records, against nlohmann's parse of the same
// bytes into its document tree. Reports MB/s for both, and the peak of heap
// bytes held during one read, also as a multiple of the body's size.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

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
const std::string& body() {
  static const std::string text = [] {
    static constexpr const char* results[] = {"pass", "failAssertion", "unfinished", "errorOutOfMemory"};
    std::string s = "{\n  \"testScriptRuns\": {";
    for (int i = 0; i < kRuns; ++i) {
      const std::string run = velto_types::Uuid::new_v4().to_string();
      s += i ? ",\n    \"" : "\n    \"";
      s += run;
      s += "\": {\n      \"uuid\": \"" + run + "\",\n      \"startRequestUuid\": \"" +
           velto_types::Uuid::new_v4().to_string() + "\",\n      \"testScriptUuid\": \"" +
           velto_types::Uuid::new_v4().to_string() + "\",\n      \"testScriptSha256\": \"" +
           hex64(static_cast<std::uint64_t>(i)) + "\",\n      \"testScriptVersion\": \"1." + std::to_string(i % 17) +
           "." + std::to_string(i % 5) + "\",\n      \"testScriptModificationCount\": " + std::to_string(i % 1000) +
           ",\n      \"startTime\": \"2024-05-01T10:" + std::to_string(10 + i % 50) + ":00.120Z\",\n";
      if (i % 4 == 2) {
        s += "      \"finishTime\": null,\n";
      } else {
        s += "      \"finishTime\": \"2024-05-01T10:" + std::to_string(10 + i % 50) + ":07+02:00\",\n";
      }
      if (i % 100 == 0) s += "      \"note\": {\"from\": [\"a newer device\", 1, true]},\n";
      s += std::string("      \"result\": \"") + results[i % 4] + "\",\n      \"wasRunAsTestCaseScript\": " +
           (i % 3 == 0 ? "true" : "false") + "\n    }";
    }
    s += "\n  }\n}";
    return s;
  }();
  return text;
}

// Peak heap bytes held while `read` runs, beyond what was held before.
template <class F>
std::int64_t peak_during(F&& read) {
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  read();
  return g_peak.load() - before;
}

void report_memory(benchmark::State& state, std::int64_t peak) {
  const double size = static_cast<double>(body().size());
  state.counters["body_MB"] = size / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_x_body"] = static_cast<double>(peak) / size;
}

void BM_velto_read(benchmark::State& state) {
  const std::string& b = body();
  std::size_t runs = 0;
  for (auto _ : state) {
    auto r = rsp::read_body<rsp::TestScriptRunsDataResponse>(b);
    if (!r) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    runs = r->test_script_runs.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
  state.counters["runs"] = static_cast<double>(runs);
  report_memory(state, peak_during([&] {
                  auto r = rsp::read_body<rsp::TestScriptRunsDataResponse>(b);
                  benchmark::DoNotOptimize(r);
                }));
}

void BM_nlohmann_parse(benchmark::State& state) {
  const std::string& b = body();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(b);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
  report_memory(state, peak_during([&] {
                  auto j = nlohmann::json::parse(b);
                  benchmark::DoNotOptimize(j);
                }));
}

}  // namespace

BENCHMARK(BM_velto_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
