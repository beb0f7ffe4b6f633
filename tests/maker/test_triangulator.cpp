// The triangulator over its committed corpus (tests/maker/fixtures): exact
// cover without inverted triangles for rings that touch but never cross,
// nothing for regions without area, and for crossing rings an area error no
// larger than that of the npm package earcut on the same input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "maker/mesh.h"
#include "maker/vectorize.h"
#include "mesh_corpus.h"
#include "mesh_fixtures.h"

namespace brelvo::maker {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BRELVO_SOURCE_DIR;
const fs::path kFixtures = kRoot / "tests/maker/fixtures/mesh_fixtures.txt";

const fixtures::Corpus& corpus() {
  static const fixtures::Corpus parsed = [] {
    std::ifstream in(kFixtures, std::ios::binary);
    return fixtures::parse_corpus(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }();
  return parsed;
}

double triangle_area(const Point& a, const Point& b, const Point& c) {
  return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

struct Cut {
  PreparedRegion rings;
  Contour bridged;
  std::vector<std::uint32_t> triangles;
};

std::optional<Cut> cut(const MakerPolygon& region) {
  std::optional<PreparedRegion> rings = prepare_region(region);
  if (!rings) return std::nullopt;
  auto bridged = bridge_holes(rings->outer, rings->holes, CancelFlag());
  EXPECT_TRUE(bridged.has_value());
  auto triangles = triangulate_polygon(*bridged, CancelFlag());
  EXPECT_TRUE(triangles.has_value());
  return Cut{std::move(*rings), std::move(*bridged), std::move(*triangles)};
}

// The region's area from its cleaned rings (holes run clockwise).
double region_area(const PreparedRegion& rings) {
  double area = ring_signed_area(rings.outer);
  for (const Contour& hole : rings.holes) area += ring_signed_area(hole);
  return area;
}

// Every region the corpus offers that touches but never crosses: the exact
// polygons and the outlines our tracer finds in the masks, once as pixel
// staircases and once simplified and smoothed as a product would be.
std::vector<std::pair<std::string, MakerPolygon>> exact_regions() {
  std::vector<std::pair<std::string, MakerPolygon>> regions;
  for (const auto& polygon : corpus().polygons) {
    if (polygon.kind == "exact") regions.emplace_back(polygon.name, polygon.region);
  }
  for (const auto& mask : corpus().masks) {
    // Pixel staircases at a size that rounds, and simplified and smoothed.
    for (const auto& [scale, eps, tension] :
         {std::tuple{0.37, 0.0, 0.0}, std::tuple{0.4, 0.6, 0.5}}) {
      auto traced = vectorize_mask_mm(mask.bytes, mask.width, mask.height, scale, eps, tension, 0,
                                      CancelFlag());
      EXPECT_TRUE(traced.has_value()) << mask.name;
      if (!traced) continue;
      for (std::size_t i = 0; i < traced->size(); ++i) {
        regions.emplace_back(mask.name + "/" + std::to_string(eps) + "/" + std::to_string(i),
                             (*traced)[i]);
      }
    }
  }
  return regions;
}

TEST(TriangulatorCorpus, TouchingRingsAreCoveredExactlyWithoutInvertedTriangles) {
  ASSERT_GE(corpus().masks.size(), 10u);
  std::size_t checked = 0, with_holes = 0;
  for (const auto& [name, region] : exact_regions()) {
    const std::optional<Cut> result = cut(region);
    ASSERT_TRUE(result.has_value()) << name;
    const double area = region_area(result->rings);
    ASSERT_GT(area, 0) << name;
    double covered = 0;
    for (std::size_t t = 0; t < result->triangles.size(); t += 3) {
      const double a = triangle_area(result->bridged[result->triangles[t]],
                                     result->bridged[result->triangles[t + 1]],
                                     result->bridged[result->triangles[t + 2]]);
      ASSERT_GT(a, 0) << name << " triangle " << t / 3;
      covered += a;
    }
    EXPECT_NEAR(covered, area, 1e-9 * area) << name;
    ++checked;
    with_holes += result->rings.holes.empty() ? 0 : 1;
  }
  EXPECT_GT(checked, 60u);
  EXPECT_GE(with_holes, 12u);
}

TEST(TriangulatorCorpus, RegionsWithoutAreaGiveNoTriangles) {
  std::size_t checked = 0;
  for (const auto& polygon : corpus().polygons) {
    if (polygon.kind != "empty") continue;
    if (polygon.region.holes.empty()) {
      const auto direct = triangulate_polygon(polygon.region.outer, CancelFlag());
      ASSERT_TRUE(direct.has_value());
      EXPECT_TRUE(direct->empty()) << polygon.name;
    }
    const std::optional<Cut> result = cut(polygon.region);
    if (result) {
      EXPECT_TRUE(result->triangles.empty()) << polygon.name;
    }
    ++checked;
  }
  EXPECT_GE(checked, 3u);
}

TEST(Triangulator, SimpleRingsGiveNMinusTwoTriangles) {
  // Star rings of every size round the plain walk's and the z-order
  // index's ranges, both orientations.
  corpus::SplitMix rng(0x7121);
  for (std::size_t n = 3; n < 400; n += 1 + n / 8) {
    for (const bool clockwise : {false, true}) {
      const Contour ring = corpus::star_ring(rng, {0, 0}, 20, 60, n, clockwise);
      const auto triangles = triangulate_polygon(ring, CancelFlag());
      ASSERT_TRUE(triangles.has_value());
      ASSERT_EQ(triangles->size(), 3 * (n - 2)) << n;
      double covered = 0;
      for (std::size_t t = 0; t < triangles->size(); t += 3) {
        const double a = triangle_area(ring[(*triangles)[t]], ring[(*triangles)[t + 1]],
                                       ring[(*triangles)[t + 2]]);
        ASSERT_GT(a, 0);
        covered += a;
      }
      EXPECT_NEAR(covered, std::fabs(ring_signed_area(ring)), 1e-9 * covered) << n;
    }
  }
}

// The region as the mesh kernels see it: every point rounded to a 32-bit
// float, as region preparation rounds it; the earcut oracle rounds its
// input the same way.
MakerPolygon on_float_grid(const MakerPolygon& region) {
  const auto round = [](Contour ring) {
    for (Point& p : ring) p = {static_cast<float>(p.x), static_cast<float>(p.y)};
    return ring;
  };
  MakerPolygon rounded{round(region.outer), {}};
  for (const Contour& hole : region.holes) rounded.holes.push_back(round(hole));
  return rounded;
}

// earcut's measure: the triangles' total absolute area against the outer
// ring's area less the holes', relative.
double area_error(const MakerPolygon& region, const Contour& points,
                  const std::vector<std::uint32_t>& triangles) {
  double expected = std::fabs(ring_signed_area(region.outer));
  for (const Contour& hole : region.holes) expected -= std::fabs(ring_signed_area(hole));
  double covered = 0;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    covered += std::fabs(
        triangle_area(points[triangles[t]], points[triangles[t + 1]], points[triangles[t + 2]]));
  }
  return expected == 0 && covered == 0 ? 0 : std::fabs(covered - expected) / std::fabs(expected);
}

TEST(TriangulatorCorpus, CrossingRingsLoseNoMoreAreaThanEarcut) {
  const fs::path bench_node = kRoot / "bench/node";
  if (!fs::exists(bench_node / "node_modules" / "earcut")) {
    GTEST_SKIP() << "earcut is not installed in bench/node (run scripts/setup)";
  }
  const std::string command = "node '" + (kRoot / "tests/maker/earcut_oracle.mjs").string() +
                              "' '" + kFixtures.string() + "' '" + bench_node.string() + "'";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ASSERT_EQ(pclose(pipe), 0) << command;
  const auto oracle = json::parse(text);
  ASSERT_TRUE(oracle.has_value() && oracle->is_object()) << text;
  std::size_t checked = 0;
  for (const auto& polygon : corpus().polygons) {
    if (polygon.kind != "crossing") continue;
    ASSERT_TRUE(oracle->contains(polygon.name)) << polygon.name;
    const MakerPolygon input = on_float_grid(polygon.region);
    Contour flat = input.outer;
    for (const Contour& hole : input.holes) flat.insert(flat.end(), hole.begin(), hole.end());
    const auto theirs = (*oracle)[polygon.name].get<std::vector<std::uint32_t>>();
    const std::optional<Cut> ours = cut(polygon.region);
    ASSERT_TRUE(ours.has_value()) << polygon.name;
    const double our_error = area_error(input, ours->bridged, ours->triangles);
    const double their_error = area_error(input, flat, theirs);
    EXPECT_LE(our_error, their_error * (1 + 1e-9))
        << polygon.name << ": " << our_error << " against " << their_error;
    ++checked;
  }
  EXPECT_GE(checked, 3u);
}

TEST(TriangulatorCorpus, OverlappingHolesStayWithinTheOuterRing) {
  std::size_t checked = 0;
  for (const auto& polygon : corpus().polygons) {
    if (polygon.kind != "overlapping") continue;
    const std::optional<Cut> result = cut(polygon.region);
    ASSERT_TRUE(result.has_value()) << polygon.name;
    double covered = 0;
    for (std::size_t t = 0; t < result->triangles.size(); t += 3) {
      const double a = triangle_area(result->bridged[result->triangles[t]],
                                     result->bridged[result->triangles[t + 1]],
                                     result->bridged[result->triangles[t + 2]]);
      EXPECT_GT(a, 0) << polygon.name;
      covered += a;
    }
    EXPECT_LT(covered, ring_signed_area(result->rings.outer)) << polygon.name;
    ++checked;
  }
  EXPECT_GE(checked, 1u);
}

}  // namespace
}  // namespace brelvo::maker
