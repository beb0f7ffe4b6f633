// The local picture tools around the runtime: the transparency fill of a
// 1280 x 1280 picture, and the twofold upscaling of a 640 x 640 picture
// (3 x 3 tiles) with a tiny nearest-neighbour model, opaque (one pass) and
// with transparency (two passes). BM_UpscaleRuntimeOnly runs the same
// model on nine prepared tiles, so that the difference is the tiling and
// conversion cost of ours.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "local_image/onnx_runtime.h"
#include "local_image/transparency_fill.h"
#include "local_image/upscale.h"
#include "onnx_test_models.h"

namespace {

using namespace brelvo;
using namespace brelvo::local_image;

// A picture with an opaque disc on a transparent ground.
std::vector<std::uint8_t> disc_picture(std::uint64_t side) {
  std::vector<std::uint8_t> rgba(side * side * 4);
  std::uint32_t state = 12345;
  const double r = side * 0.3, c = side * 0.5;
  for (std::uint64_t y = 0; y < side; ++y) {
    for (std::uint64_t x = 0; x < side; ++x) {
      std::uint8_t* p = &rgba[(y * side + x) * 4];
      state = state * 1664525u + 1013904223u;
      p[0] = static_cast<std::uint8_t>(state >> 24);
      p[1] = static_cast<std::uint8_t>(state >> 16);
      p[2] = static_cast<std::uint8_t>(state >> 8);
      double dx = x - c, dy = y - c;
      p[3] = dx * dx + dy * dy < r * r ? 255 : 0;
    }
  }
  return rgba;
}

void BM_TransparencyFill1280(benchmark::State& state) {
  const auto rgba = disc_picture(1280);
  for (auto _ : state) {
    FilledPicture filled = fill_transparent_pixels(1280, 1280, rgba);
    benchmark::DoNotOptimize(filled.colour.data());
  }
}
BENCHMARK(BM_TransparencyFill1280)->Unit(benchmark::kMillisecond);

void BM_Upscale640(benchmark::State& state) {
  const bool with_alpha = state.range(0) != 0;
  auto rgba = disc_picture(640);
  if (!with_alpha) {
    for (std::size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;
  }
  const auto model = testing::upscaler_model();
  for (auto _ : state) {
    auto result =
        upscale_waifu2x(testing::onnx_runtime_library(), model, 640, 640, rgba, CancelFlag());
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_Upscale640)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every call builds its session anew; this is that share of BM_Upscale640.
void BM_BuildUpscaleSession(benchmark::State& state) {
  const auto model = testing::upscaler_model();
  for (auto _ : state) {
    auto session = build_onnx_session(testing::onnx_runtime_library(), model);
    if (!session) state.SkipWithError(session.error().c_str());
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_BuildUpscaleSession)->Unit(benchmark::kMillisecond);

void BM_UpscaleRuntimeOnly(benchmark::State& state) {
  auto session = build_onnx_session(testing::onnx_runtime_library(), testing::upscaler_model());
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  std::vector<float> tile(3 * 256 * 256, 0.5f);
  const std::array<std::int64_t, 4> shape{1, 3, 256, 256};
  const auto inputs = session->input_names();
  const auto outputs = session->output_names();
  for (auto _ : state) {
    for (int i = 0; i < 9; ++i) {
      auto tensor = make_float_tensor(tile, shape);
      auto out = session->run({inputs[0]}, {tensor->get()}, {outputs[0]});
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_UpscaleRuntimeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
