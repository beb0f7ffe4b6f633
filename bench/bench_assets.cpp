// The embedded front end: lookups (which must not allocate), the lookup
// with its fall-backs, and Brotli decoding of the largest entry.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "desktop/app_config.h"
#include "desktop/app_scheme.h"
#include "desktop/front_end_assets.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions: the counters
// show that a lookup allocates nothing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using brelvo::desktop::AssetEntry;
using brelvo::desktop::FrontEndAssets;

const FrontEndAssets& assets() {
  static const FrontEndAssets set(brelvo::desktop::embedded_front_end());
  return set;
}

const AssetEntry& largest() {
  auto entries = assets().entries();
  return *std::max_element(
      entries.begin(), entries.end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.plain_size < b.plain_size; });
}

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_FindEveryPath(benchmark::State& state) {
  auto entries = assets().entries();
  std::size_t before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(assets().find(entries[i].path));
    if (++i == entries.size()) i = 0;
  }
  report_allocations(state, before);
}
BENCHMARK(BM_FindEveryPath);

void BM_FindMissing(benchmark::State& state) {
  std::size_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(assets().find("/emoji/svg/not-there.svg"));
  report_allocations(state, before);
}
BENCHMARK(BM_FindMissing);

void BM_ServeWithFallBacks(benchmark::State& state) {
  std::size_t before = allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(assets().serve("/studio/maker%20x"));
  report_allocations(state, before);
}
BENCHMARK(BM_ServeWithFallBacks);

void BM_DecodeLargest(benchmark::State& state) {
  const AssetEntry& entry = largest();
  state.SetLabel(std::string(entry.path));
  for (auto _ : state) {
    auto plain = assets().decode(entry);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * entry.plain_size);
}
BENCHMARK(BM_DecodeLargest)->Unit(benchmark::kMillisecond);

void BM_ServeEntryPageWithPolicy(benchmark::State& state) {
  static const auto context = brelvo::desktop::build_app_context(assets()).value();
  for (auto _ : state) benchmark::DoNotOptimize(brelvo::desktop::serve_app_request(context, "/"));
}
BENCHMARK(BM_ServeEntryPageWithPolicy);

}  // namespace
