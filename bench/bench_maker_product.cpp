// A keychain built natively from a 1280 x 1280 six-colour picture, end to
// end from the request: snapshot (decode, quantise, trace), product
// assembly and the "KVTM" reply. Its WebAssembly twin is
// bench/maker_product_wasm.mjs (same picture, same C interface). Beside
// it, the values of a request resolved against the field table, as every
// step of a build that reads them does.
#include <benchmark/benchmark.h>

#include "../tests/maker/product_corpus.h"
#include "maker/field_table.h"
#include "maker/maker_api.h"
#include "maker_build_loop.h"

namespace {

using namespace brelvo;
using namespace brelvo::maker;

void BM_KeychainBuildThroughTheCInterface(benchmark::State& state) {
  const std::string request =
      testing::maker_call("keychain", json::Json::object(), testing::six_colour_figure(1280));
  bench::time_maker_builds(state, request);
}
// Warmed up as its WebAssembly twin is, whose first builds run before the
// engine's optimised code is in place; here the warm-up only settles the
// allocator's heap.
BENCHMARK(BM_KeychainBuildThroughTheCInterface)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5);

// The page sends every field's value; here each at its default.
void BM_ResolveEveryValue(benchmark::State& state) {
  json::JsonMap values;
  for (const auto& [id, value] : maker_field_table()["V"].items()) values.emplace(id, value);
  for (auto _ : state) {
    auto resolved = resolve_maker_mode("keychain", values);
    if (!resolved) {
      state.SkipWithError(resolved.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_ResolveEveryValue)->Unit(benchmark::kMicrosecond);

}  // namespace
