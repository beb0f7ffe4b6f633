// The solid kernel against the real Node.js runtime: a kernel start (host
// process, program, the library's module handed over and started), the
// union of 200 extruded glyph solids (DejaVu Sans Bold, 10 mm letters laid
// out on a grid, each extruded by 2 mm and all joined by one batch union),
// and the export of a 1,000,000-triangle mesh. The counter "pipe_share"
// is the part of the time waited on the process that the kernel did not
// report as its own work: framing, JSON, the pipe and the copies.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "fonts/glyph_set.h"

namespace {

namespace mf = brelvo::manifold;

void report_pipe_share(benchmark::State& state, const mf::SolidKernelStats& before,
                       const mf::SolidKernelStats& after) {
  const double pipe = after.pipe_seconds - before.pipe_seconds;
  const double work = after.kernel_seconds - before.kernel_seconds;
  state.counters["pipe_share"] = pipe > 0 ? (pipe - work) / pipe : 0;
  state.counters["round_trips"] =
      benchmark::Counter(static_cast<double>(after.round_trips - before.round_trips),
                         benchmark::Counter::kAvgIterations);
}

void BM_KernelStart(benchmark::State& state) {
  for (auto _ : state) {
    auto kernel = mf::make_solid_kernel();
    auto count = mf::solid_kernel_live_count(*kernel);
    auto unit = mf::cross_section_square(1, 1, false);
    auto solid = mf::extrude_cross_section(kernel, unit, 1);
    auto status = mf::solid_status(solid);
    if (!status) state.SkipWithError(status.error().text.c_str());
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_KernelStart)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<mf::CrossSectionHandle> glyph_sections() {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
  std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(file), {}};
  auto glyphs = brelvo::fonts::load_font_face(
      font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&@$%", 10,
      brelvo::CancelFlag());
  std::vector<mf::CrossSectionHandle> sections;
  if (!glyphs) return sections;
  for (const auto& glyph : *glyphs) {
    mf::ContourList contours;
    for (const auto& region : glyph.regions) {
      contours.push_back(region.outer);
      for (const auto& hole : region.holes) contours.push_back(hole);
    }
    auto filled = mf::cross_section_from_polygons(contours, 0);
    sections.push_back(mf::cross_section_simplify(filled, 0.005));
  }
  return sections;
}

void BM_UnionOf200GlyphSolids(benchmark::State& state) {
  const auto sections = glyph_sections();
  if (sections.empty()) {
    state.SkipWithError("DejaVu Sans Bold is missing");
    return;
  }
  auto kernel = mf::make_solid_kernel();
  (void)mf::solid_kernel_live_count(*kernel);
  const auto before = mf::solid_kernel_stats(*kernel);
  for (auto _ : state) {
    std::vector<mf::SolidHandle> solids;
    for (int i = 0; i < 200; ++i) {
      auto solid = mf::extrude_cross_section(kernel, sections[i % sections.size()], 2);
      // Neighbours 9 mm apart: the letters touch and overlap a little.
      solids.push_back(mf::solid_translate(solid, (i % 20) * 9.0, (i / 20) * 12.0, 0));
    }
    auto all = mf::solid_union_all(solids);
    auto status = mf::solid_status(all);
    if (!status) state.SkipWithError(status.error().text.c_str());
  }
  report_pipe_share(state, before, mf::solid_kernel_stats(*kernel));
}
BENCHMARK(BM_UnionOf200GlyphSolids)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 separate pucks of 1,000 triangles each (an extruded 251-gon has
// 4 x 251 - 4 triangles), joined by one union that keeps every triangle.
void BM_ExportOneMillionTriangles(benchmark::State& state) {
  auto kernel = mf::make_solid_kernel();
  auto disc = mf::cross_section_circle(20, 251);
  auto puck = mf::extrude_cross_section(kernel, disc, 2);
  std::vector<mf::SolidHandle> pucks;
  for (int i = 0; i < 1000; ++i) {
    pucks.push_back(mf::solid_translate(puck, (i % 40) * 50.0, (i / 40) * 50.0, 0));
  }
  auto solid = mf::solid_union_all(pucks);
  pucks.clear();
  auto first = mf::export_mesh(solid);
  if (!first) {
    state.SkipWithError(first.error().text.c_str());
    return;
  }
  const std::size_t triangles = first->triVerts.size() / 3;
  const auto before = mf::solid_kernel_stats(*kernel);
  for (auto _ : state) {
    auto mesh = mf::export_mesh(solid, 1'000'000);
    if (!mesh || mesh->triVerts.size() != triangles * 3) {
      state.SkipWithError(mesh ? "the mesh did not come back whole" : mesh.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(mesh->vertProperties.data());
  }
  report_pipe_share(state, before, mf::solid_kernel_stats(*kernel));
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ExportOneMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
