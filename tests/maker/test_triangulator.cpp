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
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "maker/mesh.h"
#include "maker/vectorize.h"
#include "mesh_corpus.h"
#include "mesh_fixtures.h"
#include "product_corpus.h"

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

// The part's area as it is meshed: its prepared regions' rings.
double part_area(const std::vector<PreparedRegion>& prepared) {
  double area = 0;
  for (const PreparedRegion& region : prepared) area += region_area(region);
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

// The part's triangles as the extrusion makes them (crossing rings
// resolved first): their total absolute area, each counted as cut.
double part_cover(const std::vector<MakerPolygon>& regions) {
  double covered = 0;
  for (const PreparedRegion& region : prepare_part(regions)) {
    auto bridged = bridge_holes(region.outer, region.holes, CancelFlag());
    EXPECT_TRUE(bridged.has_value());
    auto triangles = triangulate_polygon(*bridged, CancelFlag());
    EXPECT_TRUE(triangles.has_value());
    for (std::size_t t = 0; t + 2 < triangles->size(); t += 3) {
      const double a = triangle_area((*bridged)[(*triangles)[t]], (*bridged)[(*triangles)[t + 1]],
                                     (*bridged)[(*triangles)[t + 2]]);
      EXPECT_GT(a, 0);
      covered += a;
    }
  }
  return covered;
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
    double expected = std::fabs(ring_signed_area(input.outer));
    for (const Contour& hole : input.holes) expected -= std::fabs(ring_signed_area(hole));
    const double our_error = std::fabs(part_cover({polygon.region}) - expected) / expected;
    const double their_error = area_error(input, flat, theirs);
    EXPECT_LE(our_error, their_error * (1 + 1e-9))
        << polygon.name << ": " << our_error << " against " << their_error;
    ++checked;
  }
  EXPECT_GE(checked, 3u);
}

// earcut on a fixture folder or the corpus file, through Node: name ->
// its triangle indices (tests/maker/earcut_oracle.mjs).
std::optional<json::Json> earcut_oracle(const fs::path& input) {
  const fs::path bench_node = kRoot / "bench/node";
  const std::string command = "node '" + (kRoot / "tests/maker/earcut_oracle.mjs").string() +
                              "' '" + input.string() + "' '" + bench_node.string() + "'";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  if (pclose(pipe) != 0) return std::nullopt;
  auto oracle = json::parse(text);
  if (!oracle || !oracle->is_object()) return std::nullopt;
  return *oracle;
}

MakerPolygon read_earcut_fixture(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const auto rings = json::parse(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  MakerPolygon region;
  if (!rings || !rings->is_array()) return region;
  for (std::size_t r = 0; r < rings->size(); ++r) {
    Contour ring;
    for (const auto& p : (*rings)[r]) ring.push_back({p[0].get<double>(), p[1].get<double>()});
    if (r == 0) {
      region.outer = std::move(ring);
    } else {
      region.holes.push_back(std::move(ring));
    }
  }
  return region;
}

// earcut's own 59 fixtures (tests/maker/fixtures/earcut), each one
// region's rings cleaned on the float grid (earcut's input) and built as
// a part (ours): where rings touch but never cross, the triangles cover the
// part as prepared to 1e-9; where they cross or run along each other, no
// more area goes astray than with earcut, against the cleaned rings' own
// signed area. On the water maps, whose outlines twist and whose holes
// cross their outer ring, that is ours 0.0078 % and 0.0095 % (water-huge,
// water-huge2) against earcut's 0.075 % and 0.127 %.
TEST(TriangulatorCorpus, EarcutsOwnFixtures) {
  if (!fs::exists(kRoot / "bench/node/node_modules/earcut")) {
    GTEST_SKIP() << "earcut is not installed in bench/node (run scripts/setup)";
  }
  const fs::path folder = kRoot / "tests/maker/fixtures/earcut";
  const fs::path cleaned_folder = fs::path(BRELVO_BINARY_DIR) / "earcut-fixtures-cleaned";
  fs::remove_all(cleaned_folder);
  fs::create_directories(cleaned_folder);
  std::map<std::string, MakerPolygon> fixtures;
  std::map<std::string, PreparedRegion> cleaned;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    const std::string name = entry.path().filename().string();
    fixtures[name] = read_earcut_fixture(entry.path());
    const std::optional<PreparedRegion> region = prepare_region(fixtures[name]);
    if (!region) continue;
    cleaned[name] = *region;
    json::Json rings = json::Json::array();
    for (std::size_t r = 0; r <= region->holes.size(); ++r) {
      json::Json ring = json::Json::array();
      for (const Point& p : r == 0 ? region->outer : region->holes[r - 1])
        ring.push_back({p.x, p.y});
      rings.push_back(std::move(ring));
    }
    std::ofstream(cleaned_folder / name) << rings.dump();
  }
  ASSERT_EQ(fixtures.size(), 59u);
  const std::optional<json::Json> oracle = earcut_oracle(cleaned_folder);
  ASSERT_TRUE(oracle.has_value());
  std::size_t exact = 0, crossing = 0;
  for (const auto& [name, fixture] : fixtures) {
    SCOPED_TRACE(name);
    const double covered = part_cover({fixture});
    const auto found = cleaned.find(name);
    if (found == cleaned.end()) {
      EXPECT_EQ(covered, 0);
      continue;
    }
    const PreparedRegion& region = found->second;
    if (testing::ring_crossings(MakerPolygon{region.outer, region.holes}) == 0) {
      const double prepared = part_area(prepare_part({fixture}));
      EXPECT_NEAR(covered, prepared, 1e-9 * prepared);
      ++exact;
      continue;
    }
    Contour flat = region.outer;
    double expected = std::fabs(ring_signed_area(region.outer));
    for (const Contour& hole : region.holes) {
      expected -= std::fabs(ring_signed_area(hole));
      flat.insert(flat.end(), hole.begin(), hole.end());
    }
    ASSERT_TRUE(oracle->contains(name));
    const auto indices = (*oracle)[name].get<std::vector<std::uint32_t>>();
    double theirs = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      theirs +=
          std::fabs(triangle_area(flat[indices[t]], flat[indices[t + 1]], flat[indices[t + 2]]));
    }
    const auto error = [&](double area) {
      return expected == 0 ? 0 : std::fabs(area - expected) / std::fabs(expected);
    };
    // Shared corners split into sheets and crossing points rounded to the
    // float grid move the area by specks, under 1e-5 of it in all.
    EXPECT_LE(error(covered), error(theirs) * (1 + 1e-9) + 1e-5)
        << error(covered) << " against earcut's " << error(theirs);
    ++crossing;
  }
  EXPECT_GE(crossing, 6u);
  EXPECT_GE(exact, 35u);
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
