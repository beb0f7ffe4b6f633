// The picture-only maker road for a 1280 x 1280 photo-like picture: decode,
// quantise, clean up, snapshot, preview and container. Its WebAssembly
// twin is bench/maker_picture_wasm.mjs (same picture, same C interface).
#include <benchmark/benchmark.h>

#include "../tests/maker/picture_corpus.h"
#include "common/base64.h"
#include "maker/maker_api.h"
#include "maker/preview_wire.h"
#include "maker/snapshot.h"

namespace {

using namespace brelvo;
using namespace brelvo::maker;

const testing::TestPicture& picture() {
  static const testing::TestPicture p = testing::photo_like(1280, 1280, 6);
  return p;
}

// From the request's values and Base64 text to the container bytes.
void BM_PictureOnlyRoad(benchmark::State& state) {
  const std::string rgba = base64::encode(picture().rgba);
  const json::JsonMap values;
  const CancelFlag cancel;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto snapshot = build_maker_snapshot("keychain", values, 1280, 1280, rgba, cancel);
    auto reply = encode_picture_only_reply(*snapshot, std::nullopt, cancel);
    bytes = reply->size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["container_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PictureOnlyRoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the C interface, request JSON included: what the
// WebAssembly benchmark measures.
void BM_PictureOnlyRoadThroughTheCInterface(benchmark::State& state) {
  const std::string request = testing::maker_call("keychain", json::Json::object(), picture());
  for (auto _ : state) {
    BrelvoMakerResult* result = brelvo_maker_run("picture", request.data(), request.size());
    benchmark::DoNotOptimize(brelvo_maker_result_data(result));
    brelvo_maker_result_free(result);
  }
}
BENCHMARK(BM_PictureOnlyRoadThroughTheCInterface)->Unit(benchmark::kMillisecond)->UseRealTime();

// The quantiser alone, on decoded pixels.
void BM_QuantizeColours(benchmark::State& state) {
  const QuantizeParams params{4, 1, 3, 5, 1.05, 0.91};
  const CancelFlag cancel;
  for (auto _ : state) {
    auto result = quantize_colours(picture().rgba, 1280, 1280, params, cancel);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_QuantizeColours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
