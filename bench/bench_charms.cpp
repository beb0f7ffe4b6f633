// The charm builder on a six-letter set with hanging holes (DejaVu Sans,
// 14 mm letters): hugging bodies with inlaid letters, face down, and round
// bodies with raised letters. Counters: the kernel round trips per set and
// the triangles per set.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charm/charm_build.h"
#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "fonts/glyph_set.h"

namespace {

namespace mf = brelvo::manifold;

std::vector<brelvo::Glyph> six_letters() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in), {}};
  auto glyphs = brelvo::fonts::load_font_face(font, "Trường", 14, brelvo::CancelFlag{});
  return glyphs ? *glyphs : std::vector<brelvo::Glyph>{};
}

brelvo::CharmParameters set_parameters(bool inlaid) {
  brelvo::CharmParameters p;
  p.mode = inlaid ? "kham" : "noi";
  p.height = 1.2;
  p.bed = 220;
  p.gap = 4;
  p.baseColor = "#112233";
  p.textColor = "#ffffff";
  p.size = 14;
  p.charm.dang = inlaid ? "om" : "tron";
  p.charm.upMat = inlaid;
  p.charm.lo.d = 3;
  return p;
}

void BM_CharmSet(benchmark::State& state) {
  const auto glyphs = six_letters();
  if (glyphs.size() != 6) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  const brelvo::CharmInput input{set_parameters(state.range(0) == 1), glyphs};
  auto kernel = mf::process_solid_kernel();
  // The kernel's start is not part of a set.
  (void)mf::solid_kernel_live_count(*kernel);
  const auto before = mf::solid_kernel_stats(*kernel);
  double triangles = 0;
  for (auto _ : state) {
    auto context = mf::execution_context_new();
    auto built = brelvo::charm::build_charm_blocking(input, brelvo::CancelFlag{}, context);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    triangles = 0;
    for (const auto& part : built->parts) triangles += part.triangles.size() / 9.0;
  }
  const auto after = mf::solid_kernel_stats(*kernel);
  state.counters["round_trips"] =
      benchmark::Counter(static_cast<double>(after.round_trips - before.round_trips),
                         benchmark::Counter::kAvgIterations);
  state.counters["triangles"] = triangles;
  state.counters["kernel_share"] = after.pipe_seconds > before.pipe_seconds
                                       ? (after.kernel_seconds - before.kernel_seconds) /
                                             (after.pipe_seconds - before.pipe_seconds)
                                       : 0;
}
BENCHMARK(BM_CharmSet)->ArgName("inlaid")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
