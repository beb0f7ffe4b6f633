// The keycap builder: a whole build of 150 keycaps with inlaid legends
// (letter O shapes with an island in the counter) through to the plate
// layout, and one 10,000-point glyph face (a wavy outline with a wavy
// counter) triangulated by triangulate_face; beside it the npm earcut of
// the geometry programs on the very same rings, run under Node by
// bench/keycap_face_earcut.mjs (skipped when geometry/node_modules is not
// installed). "x_earcut" is earcut's processor time over ours (above 1:
// we are faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "common/json.h"
#include "common/unicode.h"
#include "keycap/keycap_builder.h"
#include "keycap/keycap_faces.h"

namespace {

namespace fs = std::filesystem;
using brelvo::GlyphPoint;
using brelvo::Ring;

// The radius swings between radius - wave and radius + wave. The direction changes only the order
// of the points, since the wave is a function of the signed angle and both directions trace the
// same curve. The ring is left open: four points lie at 0, 90, 180 and 270 degrees, and the first
// is not repeated.
Ring wavy_ring(double radius, double wave, int waves, int points, bool counter_clockwise) {
  Ring ring;
  ring.reserve(points);
  for (int k = 0; k < points; ++k) {
    const double a = (counter_clockwise ? 1 : -1) * k * 2 * std::numbers::pi / points;
    const double r = radius + wave * std::sin(waves * a);
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return ring;
}

brelvo::KeycapInput hundred_fifty_keycaps() {
  brelvo::KeycapInput input{{"kham", 0.8, 256, 2, "#1f2937", "#f59e0b"}, {}};
  // Each glyph is named after its own code point, so the 150 names differ, running from U+4E00 to
  // U+4E95.
  for (char32_t c = 0x4E00; input.glyphs.size() < 150; ++c) {
    brelvo::Glyph glyph;
    brelvo::unicode::append_utf8(glyph.name, c);
    // The counter runs clockwise, against its outline. The island is a region of its own, and at a
    // radius of at most 1.6 it stays clear of the counter's edge, which comes no closer than 4.3.
    glyph.regions.push_back(
        {wavy_ring(7, 0.3, 12, 160, true), {wavy_ring(4.5, 0.2, 8, 120, false)}});
    glyph.regions.push_back({wavy_ring(1.5, 0.1, 5, 40, true), {}});
    input.glyphs.push_back(std::move(glyph));
  }
  return input;
}

void BM_Build150KeycapsWithLegends(benchmark::State& state) {
  const brelvo::KeycapInput input = hundred_fifty_keycaps();
  const brelvo::CancelFlag cancel;
  std::size_t triangles = 0;
  for (auto _ : state) {
    auto result = brelvo::keycap::build_keycap_blocking(input, cancel);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    triangles = 0;
    // Nine values make one triangle: three corners of x, y and z.
    for (const auto& part : result->parts) triangles += part.triangles.size() / 9;
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_Build150KeycapsWithLegends)->Unit(benchmark::kMillisecond);

// 7,000 outline points and 3,000 hole points. The outline stays beyond radius 7.4 and the hole
// within 4.3, so the rings never touch.
struct GlyphFace {
  Ring outer = wavy_ring(8, 0.6, 90, 7000, true);
  std::vector<Ring> holes = {wavy_ring(4, 0.3, 45, 3000, false)};
};

const GlyphFace& glyph_face() {
  static const GlyphFace face;
  return face;
}

// Writes x and y in turn, so the points (1,2) and (3,4) become [1,2,3,4].
brelvo::json::Json flat(const Ring& ring) {
  brelvo::json::Json values = brelvo::json::Json::array();
  for (const GlyphPoint& p : ring) {
    values.push_back(p.x);
    values.push_back(p.y);
  }
  return values;
}

// earcut's milliseconds per run on the glyph face, or 0 when it cannot run.
double earcut_face_ms() {
  // The static keeps the result, so Node runs at most once however often the library calls the
  // benchmark again to settle its iteration count. A 0 is kept too.
  static const double ms = [] {
    // The path comes from where this source file lay when it was compiled, two levels up, so the
    // source tree must still be there at run time.
    const fs::path earcut = fs::path(__FILE__).parent_path().parent_path() /
                            "geometry/node_modules/earcut/src/earcut.js";
    if (!fs::exists(earcut)) return 0.0;
    const fs::path script =
        fs::path(__FILE__).parent_path().parent_path() / "bench/keycap_face_earcut.mjs";
    const fs::path input = fs::temp_directory_path() / "brelvo-bench-keycap-face.json";
    brelvo::json::Json holes = brelvo::json::Json::array();
    for (const Ring& hole : glyph_face().holes) holes.push_back(flat(hole));
    // The unnamed stream is closed at the end of this statement, so the whole file is written
    // before Node opens it.
    std::ofstream(input) << brelvo::json::Json{
        {"outer", flat(glyph_face().outer)},
        {"holes", holes}}.dump();
    const std::string command =
        "node '" + script.string() + "' '" + earcut.string() + "' '" + input.string() + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
      pclose(pipe);
    }
    // pclose has waited for Node to exit, so nothing still reads the input.
    fs::remove(input);
    const auto parsed = brelvo::json::parse(text);
    // If Node could not run, the text is empty and does not parse, which ends here as 0.
    if (!parsed || !parsed->is_object() || !parsed->contains("face_ms")) return 0.0;
    return (*parsed)["face_ms"].get<double>();
  }();
  return ms;
}

void BM_Triangulate10000PointGlyphFace(benchmark::State& state) {
  const GlyphFace& face = glyph_face();
  std::size_t triangles = 0;
  std::size_t runs = 0;
  // std::clock counts the processor time of the whole process, not elapsed time. The face is
  // fetched above so that building it is not counted.
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    brelvo::keycap::TriangleList list;
    auto done = brelvo::keycap::triangulate_face(list, face.outer, face.holes, 6, true);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
    triangles = list.size() / 9;
    benchmark::DoNotOptimize(triangles);
    ++runs;
  }
  // Clock ticks to milliseconds per run: 2,000,000 ticks at 1,000,000 a second over 100 runs give
  // 20 ms.
  const double ours = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                      static_cast<double>(runs);
  state.counters["triangles"] = static_cast<double>(triangles);
  // earcut runs only after our figure is taken, so it cannot disturb it. Without a result both
  // counters are left out.
  if (const double theirs = earcut_face_ms(); theirs > 0) {
    state.counters["earcut_ms"] = theirs;
    state.counters["x_earcut"] = theirs / ours;
  }
}
BENCHMARK(BM_Triangulate10000PointGlyphFace)->Unit(benchmark::kMillisecond);

}  // namespace
