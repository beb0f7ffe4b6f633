// A two-line Vietnamese text plate beside a 1280 x 1280 six-colour
// keychain, built natively through the C interface ("build", the font
// handed over as the geometry programs get it), and the text step alone
// (layout, plate raster, growth and tracing) with the raster's size as
// counters. Its WebAssembly twin is bench/maker_text_wasm.mjs (same
// picture, text and font).
#include <benchmark/benchmark.h>

#include "../tests/maker/product_corpus.h"
#include "../tests/maker/text_fonts.h"
#include "common/base64.h"
#include "maker/maker_api.h"
#include "maker/text.h"
#include "maker_build_loop.h"

namespace {

using namespace brelvo;
using namespace brelvo::maker;

const char* kBenchText = "Kỷ niệm Hà Nội\nchúc mừng năm mới";

json::Json bench_text_option() {
  return {{"s", kBenchText}, {"font", "BeVietnamProBold"}, {"size", 8}};
}

void BM_TextKeychainBuildThroughTheCInterface(benchmark::State& state) {
  const auto font = testing::read_font_file(testing::kDejaVuBold);
  json::Json call = *json::parse(
      testing::maker_call("keychain", json::Json::object(), testing::six_colour_figure(1280)));
  call["request"]["text"] = bench_text_option();
  call["fonts"] =
      json::Json::array({{{"name", "BeVietnamProBold"}, {"bytes", base64::encode(font)}}});
  const std::string request = json::dump(call);
  bench::time_maker_builds(state, request);
}
BENCHMARK(BM_TextKeychainBuildThroughTheCInterface)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLayoutAndPlate(benchmark::State& state) {
  const auto font = testing::read_font_file(testing::kDejaVuBold);
  const json::Json option = bench_text_option();
  const std::vector<MakerPolygon> picture = {{{{-25, -25}, {25, -25}, {25, 25}, {-25, 25}}, {}}};
  const CancelFlag cancel;
  PlateRaster raster;
  for (auto _ : state) {
    auto layout = layout_maker_text(font, option, cancel);
    if (!layout) {
      state.SkipWithError(layout.error().c_str());
      break;
    }
    raster = plan_plate_raster(layout->width, layout->height, {0, 0}, 1.2);
    auto geometry = build_maker_text(*layout, option, picture, 0.5, cancel);
    if (!geometry) {
      state.SkipWithError(geometry.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(geometry->plate.data());
  }
  state.counters["raster_cells"] = static_cast<double>(raster.cols * raster.rows);
  state.counters["cell_budget"] = static_cast<double>(kPlateCellBudget);
  state.counters["cells_per_mm"] = raster.cells_per_mm;
}
BENCHMARK(BM_TextLayoutAndPlate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
