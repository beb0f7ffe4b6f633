// A keychain built natively from a 1280 x 1280 six-colour picture, end to
// end from the request: snapshot (decode, quantise, trace), product
// assembly and the "KVTM" reply. Its WebAssembly twin is
// bench/maker_product_wasm.mjs (same picture, same C interface).
#include <benchmark/benchmark.h>

#include "../tests/maker/product_corpus.h"
#include "maker/maker_api.h"

namespace {

using namespace brelvo;
using namespace brelvo::maker;

void BM_KeychainBuildThroughTheCInterface(benchmark::State& state) {
  const std::string request =
      testing::maker_call("keychain", json::Json::object(), testing::six_colour_figure(1280));
  std::size_t bytes = 0;
  for (auto _ : state) {
    BrelvoMakerResult* result = brelvo_maker_run("build", request.data(), request.size());
    if (!brelvo_maker_result_ok(result)) {
      state.SkipWithError("the build failed");
      brelvo_maker_result_free(result);
      break;
    }
    bytes = brelvo_maker_result_size(result);
    brelvo_maker_result_free(result);
  }
  state.counters["container_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KeychainBuildThroughTheCInterface)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
