// Mesh kernels: a 5,000-point ring with 50 holes, a 100,000-point ring, a
// ring with 5,000 holes and the triangulator's committed corpus (its
// polygons and the outlines our tracer finds in its masks) triangulated,
// and 10,000 small regions triangulated and extruded; beside them the npm
// package earcut on the very same inputs, run under Node by
// bench/node/earcut_bench.mjs (times reported as manual time; skipped when
// bench/node has not been installed by scripts/setup). Each of our cases
// reports "x_earcut": earcut's time over ours (above 1: we are faster),
// both as processor time, which a busy machine disturbs less than the
// clock on the wall.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/maker/mesh_corpus.h"
#include "../tests/maker/mesh_fixtures.h"
#include "common/json.h"
#include "maker/extrude.h"
#include "maker/mesh.h"
#include "maker/vectorize.h"

namespace {

using brelvo::CancelFlag;
using brelvo::maker::Contour;
using brelvo::maker::MakerPolygon;
namespace fs = std::filesystem;

// Times triangulation and extrusion on generated and committed shapes, and sets them against
// earcut run under Node. Each shape is built once, on first use, and kept in a function-local
// static, so the native cases and the JSON handed to Node draw on the same data. The native
// triangulation cases go through timed, which measures processor time and then looks up earcut's
// time by key; extrusion does the same by itself. The first lookup starts one Node run that covers
// all keys, and its result or its reason for failing is kept for the rest of the process. The
// EarcutNode cases only report those stored times.
constexpr double kPi = std::numbers::pi;

// The sign of the angle sets the winding: four points of radius 1 round the origin go (1,0),
// (0,1), (-1,0), (0,-1), and clockwise they go the other way. Outer rings here run
// counterclockwise and holes clockwise. The first point is not repeated at the end.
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
    // The two waves take at most 0.2 off the radius, so the outline stays at least 80 from the
    // centre. Since the radius is a positive function of the angle, the outline can't cross
    // itself.
    const double r = 100 * (1 + 0.15 * std::sin(5 * t) + 0.05 * std::sin(17 * t));
    region.outer.push_back({r * std::cos(t), r * std::sin(t)});
  }
  // The grid is filled column by column and stops at 50 holes, reached in the column x = 5, so the
  // right part of the shape stays without holes.
  for (int i = 0; i < 10 && region.holes.size() < 50; ++i) {
    for (int j = 0; j < 10 && region.holes.size() < 50; ++j) {
      const double x = -45 + 10 * i, y = -45 + 10 * j;
      // Keeps hole centres within 55 of the middle. With the hole radius of 3.5 they reach 58.5 at
      // most, well inside the outline, and the grid step of 10 leaves 3 between neighbours.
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
    // The column is the remainder and the row the whole quotient: i = 205 lands at (15, 6). With a
    // step of 3 and a radius of 1.2, neighbours stay 0.6 apart, so no two regions touch.
    const double x = 3.0 * (i % 100), y = 3.0 * (i / 100);
    MakerPolygon region{circle(x, y, 1.2, 10, false), {}};
    if (i % 4 == 0) region.holes.push_back(circle(x, y, 0.5, 6, true));
    regions.push_back(std::move(region));
  }
  return regions;
}

// A traced-looking outline of 100,000 points.
MakerPolygon big_ring() {
  MakerPolygon region;
  for (int k = 0; k < 100000; ++k) {
    const double t = 2 * kPi * k / 100000;
    // The fast wave adds 301 ripples of about 332 points each, so the outline has many small
    // concave stretches. The radius stays between 78 and 122.
    const double r =
        100 * (1 + 0.15 * std::sin(5 * t) + 0.05 * std::sin(17 * t) + 0.02 * std::sin(301 * t));
    region.outer.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return region;
}

// A wavy ring of 5,000 points round 5,000 small jittered holes of 8 points.
MakerPolygon ring_with_5000_holes() {
  MakerPolygon region;
  for (int k = 0; k < 5000; ++k) {
    const double t = 2 * kPi * k / 5000;
    const double r = 100 * (1 + 0.1 * std::sin(5 * t) + 0.05 * std::sin(17 * t));
    region.outer.push_back({r * std::cos(t), r * std::sin(t)});
  }
  // A fixed seed makes the jitter, and with it the input, the same in every run, so that times can
  // be compared.
  brelvo::maker::corpus::SplitMix rng(5000);
  // 71 columns are enough because 71 x 71 = 5,041, just over the 5,000 holes wanted.
  const double step = 100.0 / 71;
  for (int i = 0; region.holes.size() < 5000; ++i) {
    // The step is about 1.408 and the jitter at most 0.2 each way, so neighbouring centres stay at
    // least 1.008 apart, more than the hole diameter of 0.9. A larger radius or jitter could make
    // holes overlap.
    const double x = -50 + step * (i % 71) + rng.range(-0.2, 0.2);
    const double y = -50 + step * (i / 71) + rng.range(-0.2, 0.2);
    // The farthest centres lie about 71 from the middle, while the outline comes no closer than
    // 85, so the holes stay inside. Each pass adds exactly one hole, which is what ends the loop.
    region.holes.push_back(circle(x, y, 0.45, 8, true));
  }
  return region;
}

// The committed corpus: its polygons, then the outlines our tracer finds
// in its masks (pixel staircases).
std::vector<MakerPolygon> fixture_regions() {
  // The path is derived from where this source was compiled, two levels up to the project's root,
  // so the source tree has to be there when the benchmark runs.
  const fs::path file =
      fs::path(__FILE__).parent_path().parent_path() / "tests/maker/fixtures/mesh_fixtures.txt";
  std::ifstream in(file, std::ios::binary);
  const auto corpus = brelvo::maker::fixtures::parse_corpus(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::vector<MakerPolygon> regions;
  for (const auto& polygon : corpus.polygons) regions.push_back(polygon.region);
  for (const auto& mask : corpus.masks) {
    const auto traced = brelvo::maker::vectorize_mask_mm(mask.bytes, mask.width, mask.height, 0.4,
                                                         0, 0, 0, CancelFlag());
    // A mask that can't be traced is left out. earcut gets this same list, so both sides still
    // work on equal input.
    if (traced) regions.insert(regions.end(), traced->begin(), traced->end());
  }
  return regions;
}

// Built on the first call and then shared by the native case and the JSON for Node; the other
// input accessors below work the same way.
const MakerPolygon& big_ring_input() {
  static const MakerPolygon ring = big_ring();
  return ring;
}

const MakerPolygon& many_holes_input() {
  static const MakerPolygon ring = ring_with_5000_holes();
  return ring;
}

const std::vector<MakerPolygon>& fixture_input() {
  static const std::vector<MakerPolygon> regions = fixture_regions();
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

// The region as a part of its own, prepared as the extrusion prepares it.
std::size_t triangulate_region(const MakerPolygon& region, const CancelFlag& cancel) {
  // Preparation may split one region into several parts, so the counts are added up. In each part
  // the holes are first joined to the outer ring, since the triangulator takes a single ring; it
  // returns three entries per triangle, so 6 entries count as 2.
  std::size_t count = 0;
  for (const auto& prepared : brelvo::maker::prepare_part({region})) {
    const auto bridged = brelvo::maker::bridge_holes(prepared.outer, prepared.holes, cancel);
    const auto triangles = brelvo::maker::triangulate_polygon(*bridged, cancel);
    count += triangles->size() / 3;
  }
  return count;
}

// Declared ahead because timed needs it, while the definition stands with the Node code below. A
// result of 0 means that there is no time for the key.
double earcut_ms(const std::string& key);

double cpu_ms_since(std::clock_t start) {
  // std::clock counts the processor time of the whole process, not the time on the wall: 20,000
  // ticks at 1,000,000 a second give 20 ms.
  return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Runs `body` as the benchmark's loop and adds the triangle count and
// earcut's time for `key` over ours.
template <class Body>
void timed(benchmark::State& state, const std::string& key, Body&& body) {
  std::size_t triangles = 0;
  std::size_t runs = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    triangles = body();
    benchmark::DoNotOptimize(triangles);
    ++runs;
  }
  // Taken before earcut_ms is called, because its first call writes the input, starts Node and
  // parses the answer, and that work must not count as ours.
  const double ours = cpu_ms_since(start) / static_cast<double>(runs);
  state.counters["triangles"] = static_cast<double>(triangles);
  const double theirs = earcut_ms(key);
  // With 30 ms for earcut and 20 ms for ours the counter shows 1.5. Without an earcut time the
  // counter is left out instead of showing 0.
  if (theirs > 0) state.counters["x_earcut"] = theirs / ours;
}

std::size_t triangulate_all(const std::vector<MakerPolygon>& regions, const CancelFlag& cancel) {
  std::size_t triangles = 0;
  for (const MakerPolygon& region : regions) triangles += triangulate_region(region, cancel);
  return triangles;
}

void BM_TriangulateRingWith50Holes(benchmark::State& state) {
  const CancelFlag cancel;
  // The key must match a field name in the JSON that the Node script prints; an unknown key only
  // makes the comparison disappear.
  timed(state, "ring_ms", [&] { return triangulate_region(ring_input(), cancel); });
}
BENCHMARK(BM_TriangulateRingWith50Holes)->Unit(benchmark::kMillisecond);

void BM_Triangulate100000PointRing(benchmark::State& state) {
  const CancelFlag cancel;
  timed(state, "big_ring_ms", [&] { return triangulate_region(big_ring_input(), cancel); });
}
BENCHMARK(BM_Triangulate100000PointRing)->Unit(benchmark::kMillisecond);

void BM_TriangulateRingWith5000Holes(benchmark::State& state) {
  const CancelFlag cancel;
  timed(state, "many_holes_ms", [&] { return triangulate_region(many_holes_input(), cancel); });
}
BENCHMARK(BM_TriangulateRingWith5000Holes)->Unit(benchmark::kMillisecond);

void BM_TriangulateCorpus(benchmark::State& state) {
  const CancelFlag cancel;
  timed(state, "fixtures_ms", [&] { return triangulate_all(fixture_input(), cancel); });
}
BENCHMARK(BM_TriangulateCorpus)->Unit(benchmark::kMillisecond);

void BM_Triangulate10000Regions(benchmark::State& state) {
  const CancelFlag cancel;
  timed(state, "regions_triangulate_ms", [&] { return triangulate_all(regions_input(), cancel); });
}
BENCHMARK(BM_Triangulate10000Regions)->Unit(benchmark::kMillisecond);

void BM_Extrude10000Regions(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t floats = 0;
  const std::clock_t start = std::clock();
  std::size_t runs = 0;
  for (auto _ : state) {
    ++runs;
    // The heights 0 and 2 are the same as z0 and z1 in the input for Node; change them together,
    // or the two extrusions no longer match.
    const auto triangles = brelvo::maker::extrude_layers(regions_input(), 0, 2, cancel);
    if (!triangles) {
      // Leaves before the division below, so a failed extrusion reports neither a time nor a
      // ratio.
      state.SkipWithError(triangles.error().c_str());
      return;
    }
    floats = triangles->size();
    benchmark::DoNotOptimize(floats);
  }
  const double ours = cpu_ms_since(start) / static_cast<double>(runs);
  // A triangle takes 9 floats, three corners of three coordinates, so 18 floats count as 2
  // triangles.
  state.counters["triangles"] = static_cast<double>(floats / 9);
  if (earcut_ms("regions_extrude_ms") > 0) {
    state.counters["x_earcut"] = earcut_ms("regions_extrude_ms") / ours;
  }
}
BENCHMARK(BM_Extrude10000Regions)->Unit(benchmark::kMillisecond);

// --- earcut under Node ------------------------------------------------------

brelvo::json::Json flat(const Contour& ring) {
  // Coordinates go into one flat list: the points (1,2) and (3,4) become 1, 2, 3, 4.
  brelvo::json::Json values = brelvo::json::Json::array();
  for (const auto& p : ring) {
    values.push_back(p.x);
    values.push_back(p.y);
  }
  return values;
}

brelvo::json::Json region_json(const MakerPolygon& region) {
  // Each hole stays a list of its own beside the outer ring, in the order the region holds them.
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
  // The static runs this lambda once per process. A failure is kept like a success, so later cases
  // skip with the same reason and don't start Node again.
  static const EarcutTimes times = [] {
    EarcutTimes out;
    const fs::path node_dir = fs::path(__FILE__).parent_path() / "node";
    // Looked up before the JSON is built, since writing out all the shapes would be wasted work
    // without the package.
    if (!fs::exists(node_dir / "node_modules" / "earcut")) {
      out.skipped = "earcut is not installed in bench/node (run scripts/setup)";
      return out;
    }
    brelvo::json::Json input = {{"ring", region_json(ring_input())},
                                {"big_ring", region_json(big_ring_input())},
                                {"many_holes", region_json(many_holes_input())},
                                {"z0", 0},
                                {"z1", 2}};
    input["regions"] = brelvo::json::Json::array();
    for (const MakerPolygon& region : regions_input())
      input["regions"].push_back(region_json(region));
    input["fixtures"] = brelvo::json::Json::array();
    for (const MakerPolygon& region : fixture_input())
      input["fixtures"].push_back(region_json(region));
    const fs::path file = fs::temp_directory_path() / "brelvo-bench-mesh-input.json";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before Node opens it.
    std::ofstream(file) << input.dump();
    const std::string command =
        "node '" + (node_dir / "earcut_bench.mjs").string() + "' '" + file.string() + "'";
    std::string text;
    // Only standard output is collected. If the pipe can't be opened, the text stays empty and the
    // parse below turns that into a skip reason.
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
      // Waits for Node to end, so the input file is removed only after the script is done with it.
      pclose(pipe);
    }
    fs::remove(file);
    const auto parsed = brelvo::json::parse(text);
    if (!parsed || !parsed->is_object()) {
      // Whatever Node printed goes into the reason, so that the skipped case shows it in the
      // report.
      out.skipped = "earcut run failed: " + text;
      return out;
    }
    for (const auto& [key, value] : parsed->items()) {
      // Keeps every number under its own name, triangle counts as well as times; values of other
      // kinds are dropped.
      if (value.is_number()) out.ms[key] = value.get<double>();
    }
    return out;
  }();
  return times;
}

double earcut_ms(const std::string& key) {
  const auto found = earcut_times().ms.find(key);
  return found == earcut_times().ms.end() ? 0 : found->second;
}

void report_earcut(benchmark::State& state, const std::string& key) {
  const EarcutTimes& times = earcut_times();
  if (!times.skipped.empty() || !times.ms.count(key)) {
    // The joined text is a temporary that lives until the end of this statement, long enough for
    // the call that takes its pointer.
    state.SkipWithError(times.skipped.empty() ? ("no " + key).c_str() : times.skipped.c_str());
    return;
  }
  // The library wants seconds: a stored 12.5 ms is reported as 0.0125. Nothing is run here; the
  // loop only hands over the time measured under Node.
  for (auto _ : state) state.SetIterationTime(times.ms.at(key) / 1000);
}

void BM_EarcutNode_RingWith50Holes(benchmark::State& state) {
  report_earcut(state, "ring_ms");
  // The count is missing when the Node run was skipped, so it is looked up before at() is used,
  // which would throw. It can be compared with the triangles counter of the native ring case.
  if (earcut_times().ms.count("ring_triangles")) {
    state.counters["triangles"] = earcut_times().ms.at("ring_triangles");
  }
}
// One iteration is enough because the time is a stored figure; without the fixed count the library
// would repeat the loop until the reported times added up to its minimum.
BENCHMARK(BM_EarcutNode_RingWith50Holes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_100000PointRing(benchmark::State& state) {
  report_earcut(state, "big_ring_ms");
}
BENCHMARK(BM_EarcutNode_100000PointRing)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_RingWith5000Holes(benchmark::State& state) {
  report_earcut(state, "many_holes_ms");
}
BENCHMARK(BM_EarcutNode_RingWith5000Holes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_Corpus(benchmark::State& state) {
  report_earcut(state, "fixtures_ms");
}
BENCHMARK(BM_EarcutNode_Corpus)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EarcutNode_Triangulate10000Regions(benchmark::State& state) {
  report_earcut(state, "regions_triangulate_ms");
}
BENCHMARK(BM_EarcutNode_Triangulate10000Regions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_EarcutNode_Extrude10000Regions(benchmark::State& state) {
  // This key covers earcut's extrusion of the 10,000 regions, the counterpart of
  // BM_Extrude10000Regions; the case before it reports their triangulation alone.
  report_earcut(state, "regions_extrude_ms");
}
BENCHMARK(BM_EarcutNode_Extrude10000Regions)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
