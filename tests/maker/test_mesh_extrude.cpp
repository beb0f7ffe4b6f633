// Prism extrusion: caps and walls, orientation, input and output limits,
// and closed solids over the seeded corpus.

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/eventually.h"
#include "maker/extrude.h"
#include "maker/mesh.h"
#include "maker/vectorize.h"
#include "mesh_corpus.h"
#include "mesh_fixtures.h"
#include "product_corpus.h"

namespace brelvo::maker {
namespace {

const char* const kCancelled = "Đã hủy dựng Maker.";

struct Vec {
  double x, y, z;
};

Vec corner(const TriangleList& t, std::size_t triangle, int k) {
  const std::size_t at = 9 * triangle + 3 * static_cast<std::size_t>(k);
  return {t[at], t[at + 1], t[at + 2]};
}

Vec normal(const TriangleList& t, std::size_t triangle) {
  const Vec a = corner(t, triangle, 0), b = corner(t, triangle, 1), c = corner(t, triangle, 2);
  const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double volume(const TriangleList& t) {
  double sum = 0;
  for (std::size_t i = 0; i < t.size() / 9; ++i) {
    const Vec a = corner(t, i, 0), b = corner(t, i, 1), c = corner(t, i, 2);
    sum += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) +
           a.z * (b.x * c.y - b.y * c.x);
  }
  return sum / 6;
}

// Closed and consistently oriented: every directed edge is matched by as
// many reversed ones. A bridge seam is an edge used twice in each direction
// (once by each side, in each cap); nothing is used more often, unless the
// rings themselves share edges or touch at a corner (`shared`).
::testing::AssertionResult is_closed_surface(const TriangleList& t, bool shared = false) {
  using Key = std::array<std::uint32_t, 6>;
  std::map<Key, int> edges;
  const auto bits = [&](std::size_t at) { return std::bit_cast<std::uint32_t>(t[at]); };
  for (std::size_t i = 0; i < t.size() / 9; ++i) {
    for (int k = 0; k < 3; ++k) {
      const std::size_t a = 9 * i + 3 * static_cast<std::size_t>(k);
      const std::size_t b = 9 * i + 3 * static_cast<std::size_t>((k + 1) % 3);
      ++edges[{bits(a), bits(a + 1), bits(a + 2), bits(b), bits(b + 1), bits(b + 2)}];
    }
  }
  for (const auto& [key, count] : edges) {
    const Key reverse{key[3], key[4], key[5], key[0], key[1], key[2]};
    const auto found = edges.find(reverse);
    const int reverse_count = found == edges.end() ? 0 : found->second;
    if (count != reverse_count || (count > 2 && !shared)) {
      return ::testing::AssertionFailure()
             << "edge used " << count << " times, reversed " << reverse_count << " times";
    }
  }
  return ::testing::AssertionSuccess();
}

TriangleList extrude(const std::vector<MakerPolygon>& regions, double z0, double z1) {
  auto result = extrude_layers(regions, z0, z1, CancelFlag());
  EXPECT_TRUE(result.has_value()) << (result.has_value() ? "" : result.error());
  return result.has_value() ? *result : TriangleList{};
}

std::string extrude_error(const std::vector<MakerPolygon>& regions, double z0, double z1) {
  auto result = extrude_layers(regions, z0, z1, CancelFlag());
  return result.has_value() ? "(succeeded)" : result.error();
}

const MakerPolygon kUnitSquare{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}};
const MakerPolygon kSquareWithHole{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                   {{{3, 3}, {7, 3}, {7, 7}, {3, 7}}}};

// --- extrusion -------------------------------------------------------------

TEST(Extrude, UnitSquareIsAClosedBoxFacingOutwards) {
  const TriangleList t = extrude({kUnitSquare}, 0, 2);
  ASSERT_EQ(t.size(), 108u);
  // Caps first (top, bottom per cap triangle), then the walls.
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec n = normal(t, i);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z > 0, i % 2 == 0) << "cap triangle " << i;
  }
  for (std::size_t i = 4; i < 12; ++i) {
    const Vec n = normal(t, i);
    const Vec c = corner(t, i, 0);
    const Vec d = corner(t, i, 1);
    const Vec e = corner(t, i, 2);
    const double mx = (c.x + d.x + e.x) / 3 - 0.5, my = (c.y + d.y + e.y) / 3 - 0.5;
    EXPECT_EQ(n.z, 0);
    EXPECT_GT(n.x * mx + n.y * my, 0) << "wall triangle " << i;
  }
  EXPECT_TRUE(is_closed_surface(t));
  EXPECT_NEAR(volume(t), 2, 1e-12);
}

TEST(Extrude, HoleStaysOpenAndItsWallsFaceIntoIt) {
  const TriangleList t = extrude({kSquareWithHole}, 1, 3);
  // 8 cap triangles on each side, 8 wall triangles on each contour.
  ASSERT_EQ(t.size(), 9u * (16 + 8 + 8));
  for (std::size_t i = 24; i < 32; ++i) {
    const Vec n = normal(t, i);
    const Vec c = corner(t, i, 0);
    EXPECT_EQ(n.z, 0);
    // The hole's centre is (5, 5): its walls face towards it.
    EXPECT_LT(n.x * (c.x - 5) + n.y * (c.y - 5), 0) << "hole wall " << i;
  }
  EXPECT_TRUE(is_closed_surface(t));
  EXPECT_NEAR(volume(t), (100 - 16) * 2, 1e-9);
}

TEST(Extrude, ClockwiseRegionGivesTheSameOrientedSolid) {
  MakerPolygon clockwise = kSquareWithHole;
  std::reverse(clockwise.outer.begin(), clockwise.outer.end());
  std::reverse(clockwise.holes[0].begin(), clockwise.holes[0].end());
  const TriangleList t = extrude({clockwise}, 0, 1);
  EXPECT_TRUE(is_closed_surface(t));
  EXPECT_NEAR(volume(t), 84, 1e-9);
}

TEST(Extrude, HeightsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [z0, z1] : std::vector<std::pair<double, double>>{
           {1, 1}, {2, 1}, {nan, 1}, {0, nan}, {0, inf}, {-inf, 0}, {0, 1e39}, {-1e39, 0}}) {
    EXPECT_EQ(extrude_error({kUnitSquare}, z0, z1), "INVALID_MAKER_EXTRUSION") << z0 << " " << z1;
  }
  EXPECT_EQ(extrude({kUnitSquare}, 0, 3.4e38).size(), 108u);
}

TEST(Extrude, CoordinatesMustBeFiniteAsFloats) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e39}) {
    MakerPolygon region = kSquareWithHole;
    region.holes[0][2].y = bad;
    EXPECT_EQ(extrude_error({region}, 0, 1), "INVALID_MAKER_CONTOUR");
  }
}

TEST(Extrude, RegionsThatCleanAwayGiveNothing) {
  const MakerPolygon sliver{{{0, 0}, {1, 0}, {0.001, 0}}, {}};
  EXPECT_TRUE(extrude({sliver, {}}, 0, 1).empty());
  EXPECT_TRUE(extrude({}, 0, 1).empty());
}

TEST(Extrude, CancelledBeforeItStarts) {
  CancelFlag cancel;
  cancel.cancel();
  auto result = extrude_layers({}, 0, 1, cancel);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kCancelled);
}

// The processor time a running thread has used.
std::chrono::nanoseconds thread_time(std::thread& thread) {
  clockid_t clock{};
  timespec used{};
  if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
      ::clock_gettime(clock, &used) != 0) {
    return {};
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TEST(Extrude, CancelSetWhileItRunsStopsIt) {
  // A jagged 120,000-point ring (within the output limit) takes far longer
  // to cut than the work the cancel waits for; the cutter polls the flag
  // before every cut.
  corpus::SplitMix rng(11);
  const MakerPolygon ring{corpus::star_ring(rng, {0, 0}, 900, 1000, 120'000, false), {}};
  CancelFlag cancel;
  std::optional<Expected<TriangleList>> result;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    result.emplace(extrude_layers({ring}, 0, 1, cancel));
    ended = true;
  });
  // Measured in the worker's own processor time, so that a busy machine
  // only makes the wait longer, never the work done before the cancel.
  const bool running = brelvo::testing::eventually(
      [&] { return ended || thread_time(worker) >= std::chrono::milliseconds(20); });
  const bool ended_first = ended;
  cancel.cancel();
  worker.join();
  ASSERT_TRUE(running);
  ASSERT_FALSE(ended_first) << "the extrusion ended before the cancel";
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), kCancelled);
}

// --- limits ----------------------------------------------------------------

// Regions of two points: counted, checked, and skipped without geometry.
std::vector<MakerPolygon> empty_regions(std::size_t count, std::size_t points_each) {
  MakerPolygon region;
  for (std::size_t i = 0; i < points_each; ++i) region.outer.push_back({0, 0});
  return std::vector<MakerPolygon>(count, region);
}

TEST(ExtrudeLimits, RegionCountAtTheLimitAndOnePast) {
  EXPECT_TRUE(extrude(empty_regions(80'000, 2), 0, 1).empty());
  EXPECT_EQ(extrude_error(empty_regions(80'001, 2), 0, 1), "INVALID_MAKER_EXTRUSION");
}

TEST(ExtrudeLimits, PointCountAtTheLimitAndOnePastCountingHoles) {
  std::vector<MakerPolygon> regions = empty_regions(50'000, 4);
  EXPECT_TRUE(extrude(regions, 0, 1).empty());
  regions.back().holes.push_back({{5, 5}});
  EXPECT_EQ(extrude_error(regions, 0, 1), "INVALID_MAKER_CONTOUR");
}

TEST(ExtrudeLimits, PointLimitIsCheckedBeforeAnyGeometry) {
  // The bad region comes last, after a region that would be triangulated.
  std::vector<MakerPolygon> regions{kSquareWithHole};
  regions.push_back(empty_regions(1, 200'000)[0]);
  EXPECT_EQ(extrude_error(regions, 0, 1), "INVALID_MAKER_CONTOUR");
}

// n triangles of 8 output triangles each (2 caps, 6 walls).
std::vector<MakerPolygon> small_triangles(std::size_t n) {
  std::vector<MakerPolygon> regions;
  regions.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i % 1000) * 2, y = static_cast<double>(i / 1000) * 2;
    regions.push_back({{{x, y}, {x + 1, y}, {x, y + 1}}, {}});
  }
  return regions;
}

TEST(ExtrudeLimits, OutputAtFiveHundredThousandTrianglesAndOneRegionPast) {
  std::vector<MakerPolygon> regions = small_triangles(62'500);
  const TriangleList t = extrude(regions, 0, 1);
  EXPECT_EQ(t.size(), kMaxTriangleFloats);
  // One more corner in the last region: 4 more triangles.
  Contour& last = regions.back().outer;
  last.insert(last.begin() + 1, Point{last[0].x + 0.5, last[0].y - 1});
  EXPECT_EQ(extrude_error(regions, 0, 1), "TOO_MANY_TRIANGLES");
}

TEST(ExtrudeLimits, LargeRingIsRefusedByTheOutputLimit) {
  // 150,000 points give 4 * 150,000 - 4 triangles, over the limit.
  corpus::SplitMix rng(7);
  const MakerPolygon ring{corpus::star_ring(rng, {0, 0}, 999, 1000, 150'000, false), {}};
  EXPECT_EQ(extrude_error({ring}, 0, 1), "TOO_MANY_TRIANGLES");
}

TEST(ExtrudeLimits, ManySmallHolesAreRefusedFromTheRingsBeforeBridging) {
  // 40,000 square holes: 4 + 240,000 bridged points give 479,996 cap and
  // 320,008 wall triangles. Counted from the rings, the build is refused
  // at once instead of after bridging 40,000 holes.
  MakerPolygon region{{{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}}, {}};
  for (int i = 0; i < 40'000; ++i) {
    const double x = 1 + 10.0 * (i % 200), y = 1 + 10.0 * (i / 200);
    region.holes.push_back({{x, y}, {x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
  }
  EXPECT_EQ(extrude_error({region}, 0, 1), "TOO_MANY_TRIANGLES");
  // Fewer of the same holes, within the limit, are all cut out.
  region.holes.resize(2'000);
  const TriangleList t = extrude({region}, 0, 1);
  EXPECT_NEAR(volume(t), 2000.0 * 2000 - 2'000 * 4, 1e-3);
}

// Cap triangles at height z, with their summed area and how many of them
// face the wrong way (the top cap must face +z, the bottom one -z).
struct Cap {
  std::size_t triangles = 0;
  std::size_t inverted = 0;
  double area = 0;
};

// A triangle counts as inverted when its area facing the right way is not
// positive, or with a tolerance below -tolerance: a sliver cut between
// points on one straight line has no true area, and rounded to 32-bit
// floats it may come out flat or turned over by a rounding.
Cap cap_at(const TriangleList& t, float z, bool top, double tolerance = 0) {
  Cap cap;
  for (std::size_t i = 0; i < t.size() / 9; ++i) {
    if (corner(t, i, 0).z != z || corner(t, i, 1).z != z || corner(t, i, 2).z != z) continue;
    const double nz = normal(t, i).z / 2;
    ++cap.triangles;
    const double facing = top ? nz : -nz;
    cap.inverted += (tolerance == 0 ? facing <= 0 : facing < -tolerance) ? 1 : 0;
    cap.area += std::fabs(nz);
  }
  return cap;
}

TEST(ExtrudeCaps, AlignedHolesGiveCapsOfTheRegionsArea) {
  // Four 2 x 2 holes in a 12 x 12 square, on one grid: each ray from a
  // hole's rightmost point runs along the edges of the next hole.
  MakerPolygon square{{{0, 0}, {12, 0}, {12, 12}, {0, 12}}, {}};
  for (const auto& [x, y] : {std::pair{2, 2}, {2, 6}, {6, 2}, {6, 6}}) {
    square.holes.push_back(
        Contour{{x + 0.0, y + 0.0}, {x + 2.0, y + 0.0}, {x + 2.0, y + 2.0}, {x + 0.0, y + 2.0}});
  }
  // A pixel-art block of 24 x 24 pixels with a grid of 2-pixel holes,
  // traced and extruded as a product part is.
  std::vector<std::uint8_t> block(24 * 24, 1);
  for (int y = 2; y < 22; ++y) {
    for (int x = 2; x < 22; ++x) {
      if ((x / 2) % 2 == 1 && (y / 2) % 2 == 1) block[24 * y + x] = 0;
    }
  }
  const auto traced = vectorize_mask_mm(block, 24, 24, 0.5, 0, 0, 0, CancelFlag());
  ASSERT_TRUE(traced.has_value());
  // The tracer cuts the pixels' corners, so the region is what it traced.
  double block_area = 0;
  std::size_t block_holes = 0;
  for (const MakerPolygon& region : *traced) {
    const auto prepared = prepare_region(region);
    ASSERT_TRUE(prepared.has_value());
    block_area += ring_signed_area(prepared->outer);
    for (const Contour& hole : prepared->holes) block_area += ring_signed_area(hole);
    block_holes += prepared->holes.size();
  }
  EXPECT_EQ(block_holes, 25u);
  for (const auto& [regions, area] :
       {std::pair{std::vector<MakerPolygon>{square}, 128.0}, std::pair{*traced, block_area}}) {
    const TriangleList t = extrude(regions, 0, 1);
    EXPECT_TRUE(is_closed_surface(t));
    for (const bool top : {true, false}) {
      const Cap cap = cap_at(t, top ? 1.0f : 0.0f, top);
      EXPECT_GT(cap.triangles, 0u);
      EXPECT_EQ(cap.inverted, 0u) << (top ? "top" : "bottom");
      EXPECT_NEAR(cap.area, area, 1e-9 * area) << (top ? "top" : "bottom");
    }
  }
}

// The part's area as it is meshed: its prepared regions' rings.
double part_area(const std::vector<PreparedRegion>& prepared) {
  double area = 0;
  for (const PreparedRegion& region : prepared) {
    area += ring_signed_area(region.outer);
    for (const Contour& hole : region.holes) area += ring_signed_area(hole);
  }
  return area;
}

// Rings meeting at a point: holes on their outer ring or on each other
// (at a corner, or a corner inside an edge), a ring touching itself, two
// regions of one part touching, an island touching its hole; rings along
// each other over a stretch, and rings crossing. Every wedge of material
// gets corners of its own, so no point is shared, every edge of the solid
// has exactly two faces (no wall edge of four), the caps cover the regions
// as meshed and the area is that of the material (where the rings wind
// once or more round it) but for roundings.
TEST(ExtrudeCaps, RingsMeetingAtAPointGiveOneSheetPerWedge) {
  const Contour square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const auto box = [](double x0, double y0, double x1, double y1) {
    return Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  };
  struct Case {
    const char* name;
    std::vector<MakerPolygon> regions;
    double area;
  };
  const std::vector<Case> cases = {
      {"hole on the outer ring's edge", {{square, {{{2, 0}, {3, 1}, {1, 1}}}}}, 15},
      {"hole on the outer ring's corner", {{square, {{{0, 0}, {2, 1}, {1, 2}}}}}, 14.5},
      {"hole on another hole's edge",
       {{box(0, 0, 8, 8), {box(2, 2, 4, 4), {{4, 3}, {6, 2}, {6, 4}}}}},
       58},
      {"holes sharing corners", {{box(0, 0, 6, 6), {box(1, 1, 3, 3), box(3, 3, 5, 5)}}}, 28},
      {"ring touching itself", {{{{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}, {}}}, 8},
      {"ring touching itself round a gap",
       {{{{0, 0}, {6, 0}, {6, 6}, {3, 6}, {4, 3}, {2, 3}, {3, 6}, {0, 6}}, {}}},
       33},
      {"regions touching at a corner", {{box(0, 0, 2, 2), {}}, {box(2, 2, 4, 4), {}}}, 8},
      {"a region's corner on another's edge",
       {{box(0, 0, 4, 2), {}}, {{{2, 2}, {3, 4}, {1, 4}}, {}}},
       10},
      {"an island touching its hole",
       {{box(0, 0, 10, 10), {box(2, 2, 8, 8)}}, {{{5, 2}, {7, 5}, {3, 5}}, {}}},
       70},
      // Along each other: the stretch between is no material.
      {"holes sharing an edge", {{box(0, 0, 10, 10), {box(2, 2, 5, 8), box(5, 2, 8, 8)}}}, 64},
      {"a hole along its outer ring's edge", {{square, {box(1, 0, 3, 1)}}}, 14},
      {"a hole along part of its outer ring's edge", {{box(0, 0, 4, 4), {box(0, 1, 1, 5)}}}, 13},
      {"regions side by side", {{box(0, 0, 2, 2), {}}, {box(2, 1, 4, 3), {}}}, 8},
      {"a hole along a stretch and at a corner of another",
       {{box(0, 0, 10, 4), {box(0, 1, 2, 3), box(4, 1, 6, 3), {{2, 3}, {4, 2}, {2, 1}}}}},
       30},
      // Crossing: the material is where the rings wind once or more.
      {"an outline with a twist",
       {{{{0, 0}, {10, 0}, {10, 10}, {12, 12}, {12, 10}, {10, 12}, {0, 12}}, {}}},
       121},
      {"a hole reaching past its outer ring", {{box(0, 0, 10, 10), {box(8, 4, 12, 6)}}}, 96},
      {"overlapping regions", {{box(0, 0, 4, 4), {}}, {box(2, 2, 6, 6), {}}}, 28},
      {"a hole crossing another", {{box(0, 0, 10, 10), {box(2, 2, 6, 6), box(4, 4, 8, 8)}}}, 72},
      {"an outline crossing itself at a corner",
       {{{{0, 0}, {2, 2}, {6, 6}, {6, -2}, {2, 2}, {0, 4}}, {}}},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PreparedRegion> prepared = prepare_part(c.regions);
    std::vector<Point> points;
    for (const PreparedRegion& region : prepared) {
      points.insert(points.end(), region.outer.begin(), region.outer.end());
      for (const Contour& hole : region.holes)
        points.insert(points.end(), hole.begin(), hole.end());
    }
    std::sort(points.begin(), points.end(), [](const Point& l, const Point& r) {
      return l.x < r.x || (l.x == r.x && l.y < r.y);
    });
    EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end()) << "a shared point";
    const double area = part_area(prepared);
    EXPECT_NEAR(area, c.area, 1e-6 * c.area);

    const TriangleList t = extrude(c.regions, 0, 1);
    const testing::MeshCheck mesh = testing::check_mesh(t);
    EXPECT_TRUE(mesh.closed);
    EXPECT_NEAR(mesh.volume, area, 1e-9 * area);
    for (const bool top : {true, false}) {
      const Cap cap = cap_at(t, top ? 1.0f : 0.0f, top);
      EXPECT_EQ(cap.inverted, 0u) << (top ? "top" : "bottom");
      EXPECT_NEAR(cap.area, area, 1e-9 * area) << (top ? "top" : "bottom");
    }
  }
}

// Regions overlapping along a stretch the same way (given twice, side by
// side with common top and bottom edges, one inside the other touching two
// sides) are left as they are: their caps still cover all of their union.
TEST(ExtrudeCaps, RegionsOverlappingAlongAStretchLoseNothing) {
  const auto box = [](double x0, double y0, double x1, double y1) {
    return MakerPolygon{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
  };
  for (const auto& [regions, union_area] :
       {std::pair{std::vector<MakerPolygon>{box(0, 0, 4, 4), box(0, 0, 4, 4)}, 16.0},
        std::pair{std::vector<MakerPolygon>{box(0, 0, 4, 2), box(2, 0, 6, 2)}, 12.0},
        std::pair{std::vector<MakerPolygon>{box(0, 0, 4, 4), box(1, 0, 3, 4)}, 16.0}}) {
    const TriangleList t = extrude(regions, 0, 1);
    EXPECT_GE(cap_at(t, 1.0f, true).area, union_area);
    EXPECT_EQ(cap_at(t, 1.0f, true).inverted, 0u);
  }
}

// Rings of photo keychains whose caps folded (tests/maker/fixtures/
// photo_folds.txt): cut from their 64-bit points, some ear is a needle that
// turns over once its corners are written as 32-bit floats; extruded, no
// cap triangle faces the wrong way, not even by a rounding.
TEST(ExtrudeCaps, NearlyStraightRunsOfPhotosNeverFoldOnceWritten) {
  std::ifstream in(std::filesystem::path(BRELVO_SOURCE_DIR) /
                   "tests/maker/fixtures/photo_folds.txt");
  const auto corpus = fixtures::parse_corpus(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  ASSERT_GE(corpus.polygons.size(), 2u);
  for (const auto& polygon : corpus.polygons) {
    const Contour& ring = polygon.region.outer;
    const auto unrounded = triangulate_polygon(ring, CancelFlag());
    ASSERT_TRUE(unrounded.has_value());
    std::size_t turned_over = 0;
    for (std::size_t t = 0; t + 2 < unrounded->size(); t += 3) {
      const auto as_float = [&](std::size_t k) {
        const Point& p = ring[(*unrounded)[t + k]];
        return Point{static_cast<float>(p.x), static_cast<float>(p.y)};
      };
      const Point a = as_float(0), b = as_float(1), c = as_float(2);
      const double turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      turned_over += (turn < 0) == (ring_signed_area(ring) > 0) ? 1 : 0;
    }
    EXPECT_GT(turned_over, 0u) << polygon.name << " no longer shows the fold";

    const TriangleList t = extrude({polygon.region}, 0, 1);
    EXPECT_TRUE(is_closed_surface(t)) << polygon.name;
    const auto prepared = prepare_region(polygon.region);
    ASSERT_TRUE(prepared.has_value());
    const double area = ring_signed_area(prepared->outer);
    for (const bool top : {true, false}) {
      const Cap cap = cap_at(t, top ? 1.0f : 0.0f, top);
      EXPECT_EQ(cap.inverted, 0u) << polygon.name << (top ? " top" : " bottom");
      EXPECT_NEAR(cap.area, area, 1e-9 * area) << polygon.name;
    }
  }
}

// --- corpus properties -----------------------------------------------------

TEST(ExtrudeCorpus, EveryPartIsAClosedOrientedSolidOfTheRightVolume) {
  corpus::SplitMix rng(0x5EED0004);
  for (int round = 0; round < 40; ++round) {
    std::vector<MakerPolygon> regions;
    double area = 0;
    const std::size_t count = 1 + rng.below(4);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t outer_points = 24 + rng.below(100);
      const std::size_t grid = 1 + rng.below(5);
      regions.push_back(
          corpus::simple_region(rng, outer_points, grid, 250.0 * static_cast<double>(k), 0));
      const auto prepared = prepare_region(regions.back());
      ASSERT_TRUE(prepared.has_value());
      area += ring_signed_area(prepared->outer);
      for (const Contour& hole : prepared->holes) area += ring_signed_area(hole);
    }
    const double z0 = rng.range(-5, 5), z1 = z0 + rng.range(0.5, 5);
    const TriangleList t = extrude(regions, z0, z1);
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(is_closed_surface(t)) << "round " << round;
    const double expected = area * (static_cast<float>(z1) - static_cast<float>(z0));
    EXPECT_GT(volume(t), 0) << "round " << round;
    EXPECT_NEAR(volume(t), expected, 1e-4 * expected) << "round " << round;
  }
}

TEST(ExtrudeCorpus, CommittedCorpusGivesClosedSolidsWithOutwardCaps) {
  // Every region of the triangulator's corpus that touches but never
  // crosses, and every outline our tracer finds in its masks.
  std::ifstream in(std::filesystem::path(BRELVO_SOURCE_DIR) /
                   "tests/maker/fixtures/mesh_fixtures.txt");
  const auto corpus = fixtures::parse_corpus(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::vector<std::pair<std::string, std::vector<MakerPolygon>>> parts;
  for (const auto& polygon : corpus.polygons) {
    if (polygon.kind == "exact") parts.push_back({polygon.name, {polygon.region}});
  }
  for (const auto& mask : corpus.masks) {
    for (const double eps : {0.0, 0.6}) {
      auto traced =
          vectorize_mask_mm(mask.bytes, mask.width, mask.height, 0.4, eps, eps, 0, CancelFlag());
      ASSERT_TRUE(traced.has_value()) << mask.name;
      parts.push_back({mask.name, std::move(*traced)});
    }
  }
  ASSERT_GT(parts.size(), 30u);
  for (const auto& [name, regions] : parts) {
    const double area = part_area(prepare_part(regions));
    const TriangleList t = extrude(regions, -1, 2);
    // Every edge of two faces, one each way.
    EXPECT_TRUE(testing::check_mesh(t).closed) << name;
    EXPECT_NEAR(volume(t), 3 * area, 1e-5 * area) << name;
    for (const bool top : {true, false}) {
      const Cap cap = cap_at(t, top ? 2.0f : -1.0f, top);
      EXPECT_EQ(cap.inverted, 0u) << name;
      EXPECT_NEAR(cap.area, area, 1e-5 * area) << name;
    }
  }
}

}  // namespace
}  // namespace brelvo::maker
