// The text builder's blocking work against the fixture text program in the
// real geometry host: a repeated build answered from the cache, and an
// export reply of 50 MB of file bytes collected from the host.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "geometry_programs/bench_text_fixture_program.h"
#include "native_text/text_build.h"

namespace {

using namespace brelvo;
using namespace brelvo::native_text;

const std::string kJob = "11111111-1111-4111-8111-111111111111";

std::filesystem::path resource_folder() {
  return std::filesystem::path(BRELVO_BENCH_BINARY_DIR) / "resources";
}

TextCacheHandle fixture_cache() {
  auto cache = std::make_shared<runtime::PoisonableMutex<TextCache>>();
  (**cache->lock()).program = geometry_programs::bench_text_fixture_program();
  return cache;
}

void BM_CachedTextBuild(benchmark::State& state) {
  auto cache = fixture_cache();
  TextRequest request{json::Json{{"chu", "Xin chào"}, {"triangleValues", 90000}}, 1};
  CancelFlag cancel;
  auto first = run_text_build(resource_folder(), "project", kJob, request, cancel, cache);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto again = run_text_build(resource_folder(), "project", kJob, request, cancel, cache);
    benchmark::DoNotOptimize(again);
  }
}
BENCHMARK(BM_CachedTextBuild)->Unit(benchmark::kMicrosecond);

void BM_TextExport50MB(benchmark::State& state) {
  auto cache = fixture_cache();
  const std::int64_t size = 50'000'000;
  TextRequest request{json::Json{{"exportCount", size}, {"font", ""}}, 1};
  CancelFlag cancel;
  auto built = run_text_build(resource_folder(), "project", kJob, request, cancel, cache);
  if (!built) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto bytes = run_text_export("project", kJob, "stl", cancel, cache);
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_TextExport50MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
