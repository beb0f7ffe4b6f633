// Mesh kernels: a 5,000-point ring with 50 holes triangulated, and 10,000
// small regions triangulated and extruded; beside them the npm package
// earcut on the very same inputs, run under Node by
// bench/node/earcut_bench.mjs (times reported as manual time; skipped when
// bench/node has not been installed by scripts/setup).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "maker/extrude.h"
#include "maker/mesh.h"

namespace {

using brelvo::CancelFlag;
using brelvo::maker::Contour;
using brelvo::maker::MakerPolygon;
namespace fs = std::filesystem;

constexpr double kPi = std::numbers::pi;

Contour circle(double cx, double cy, double radius, int points, bool clockwise) {
  Contour ring;
  for (int k = 0; k < points; ++k) {
    const double t = 2 * kPi * k / points * (clockwise ? -1 : 1);
    ring.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t)});
  }
  return ring;
}

// A wavy outline like a traced picture's, with 50 round holes inside.
MakerPolygon ring_with_holes() {
  MakerPolygon region;
  for (int k = 0; k < 5000; ++k) {
    const double t = 2 * kPi * k / 5000;
    const double r = 100 * (1 + 0.15 * std::sin(5 * t) + 0.05 * std::sin(17 * t));
    region.outer.push_back({r * std::cos(t), r * std::sin(t)});
  }
  for (int i = 0; i < 10 && region.holes.size() < 50; ++i) {
    for (int j = 0; j < 10 && region.holes.size() < 50; ++j) {
      const double x = -45 + 10 * i, y = -45 + 10 * j;
      if (x * x + y * y > 55 * 55) continue;
      region.holes.push_back(circle(x, y, 3.5, 40, true));
    }
  }
  return region;
}

// 10,000 rings of 10 points on a grid, every fourth one a tube with a hole
// of 6 points: 200,000 points in all, the extrusion's limit.
std::vector<MakerPolygon> many_regions() {
  std::vector<MakerPolygon> regions;
  for (int i = 0; i < 10000; ++i) {
    const double x = 3.0 * (i % 100), y = 3.0 * (i / 100);
    MakerPolygon region{circle(x, y, 1.2, 10, false), {}};
    if (i % 4 == 0) region.holes.push_back(circle(x, y, 0.5, 6, true));
    regions.push_back(std::move(region));
  }
  return regions;
}

const MakerPolygon& ring_input() {
  static const MakerPolygon ring = ring_with_holes();
  return ring;
}

const std::vector<MakerPolygon>& regions_input() {
  static const std::vector<MakerPolygon> regions = many_regions();
  return regions;
}

std::size_t triangulate_region(const MakerPolygon& region, const CancelFlag& cancel) {
  const auto prepared = brelvo::maker::prepare_region(region);
  if (!prepared) return 0;
  const auto bridged = brelvo::maker::bridge_holes(prepared->outer, prepared->holes, cancel);
  const auto triangles = brelvo::maker::triangulate_polygon(*bridged, cancel);
  return triangles->size() / 3;
}

void BM_TriangulateRingWith50Holes(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t triangles = 0;
  for (auto _ : state) {
    triangles = triangulate_region(ring_input(), cancel);
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangulateRingWith50Holes)->Unit(benchmark::kMillisecond);

void BM_Triangulate10000Regions(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t triangles = 0;
  for (auto _ : state) {
    triangles = 0;
    for (const MakerPolygon& region : regions_input())
      triangles += triangulate_region(region, cancel);
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_Triangulate10000Regions)->Unit(benchmark::kMillisecond);

void BM_Extrude10000Regions(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t floats = 0;
  for (auto _ : state) {
    const auto triangles = brelvo::maker::extrude_layers(regions_input(), 0, 2, cancel);
    if (!triangles) {
      state.SkipWithError(triangles.error().c_str());
      return;
    }
    floats = triangles->size();
    benchmark::DoNotOptimize(floats);
  }
  state.counters["triangles"] = static_cast<double>(floats / 9);
}
BENCHMARK(BM_Extrude10000Regions)->Unit(benchmark::kMillisecond);

// --- earcut under Node ------------------------------------------------------

brelvo::json::Json flat(const Contour& ring) {
  brelvo::json::Json values = brelvo::json::Json::array();
  for (const auto& p : ring) {
    values.push_back(p.x);
    values.push_back(p.y);
  }
  return values;
}

brelvo::json::Json region_json(const MakerPolygon& region) {
  brelvo::json::Json holes = brelvo::json::Json::array();
  for (const Contour& hole : region.holes) holes.push_back(flat(hole));
  return {{"outer", flat(region.outer)}, {"holes", holes}};
}

// Milliseconds per run of each earcut case, or a reason for skipping.
struct EarcutTimes {
  std::map<std::string, double> ms;
  std::string skipped;
};

const EarcutTimes& earcut_times() {
  static const EarcutTimes times = [] {
    EarcutTimes out;
    const fs::path node_dir = fs::path(__FILE__).parent_path() / "node";
    if (!fs::exists(node_dir / "node_modules" / "earcut")) {
      out.skipped = "earcut is not installed in bench/node (run scripts/setup)";
      return out;
    }
    brelvo::json::Json input = {{"ring", region_json(ring_input())}, {"z0", 0}, {"z1", 2}};
    input["regions"] = brelvo::json::Json::array();
    for (const MakerPolygon& region : regions_input())
      input["regions"].push_back(region_json(region));
    const fs::path file = fs::temp_directory_path() / "brelvo-bench-mesh-input.json";
    std::ofstream(file) << input.dump();
    const std::string command =
        "node '" + (node_dir / "earcut_bench.mjs").string() + "' '" + file.string() + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
      pclose(pipe);
    }
    fs::remove(file);
    const auto parsed = brelvo::json::parse(text);
    if (!parsed || !parsed->is_object()) {
      out.skipped = "earcut run failed: " + text;
      return out;
    }
    for (const auto& [key, value] : parsed->items()) {
      if (value.is_number()) out.ms[key] = value.get<double>();
    }
    return out;
  }();
  return times;
}

void report_earcut(benchmark::State& state, const std::string& key) {
  const EarcutTimes& times = earcut_times();
  if (!times.skipped.empty() || !times.ms.count(key)) {
    state.SkipWithError(times.skipped.empty() ? ("no " + key).c_str() : times.skipped.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(times.ms.at(key) / 1000);
}

void BM_EarcutNode_RingWith50Holes(benchmark::State& state) {
  report_earcut(state, "ring_ms");
  if (earcut_times().ms.count("ring_triangles")) {
    state.counters["triangles"] = earcut_times().ms.at("ring_triangles");
  }
}
BENCHMARK(BM_EarcutNode_RingWith50Holes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_Triangulate10000Regions(benchmark::State& state) {
  report_earcut(state, "regions_triangulate_ms");
}
BENCHMARK(BM_EarcutNode_Triangulate10000Regions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_Extrude10000Regions(benchmark::State& state) {
  report_earcut(state, "regions_extrude_ms");
}
BENCHMARK(BM_EarcutNode_Extrude10000Regions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
