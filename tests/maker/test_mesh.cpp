// Ring cleaning, region preparation, hole bridging and triangulation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "maker/mesh.h"
#include "mesh_corpus.h"

namespace brelvo::maker {
namespace {

// Compared as a whole with the errors of bridging and clipping, so a change of wording there must
// be made here too.
const char* const kCancelled = "Đã hủy dựng Maker.";

// Half the cross product of the two sides leaving a: positive for counterclockwise corners,
// negative for clockwise ones. (0, 0), (1, 0), (0, 1) gives 0.5.
double triangle_area(const Point& a, const Point& b, const Point& c) {
  return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

// The triangles' signed areas, in order.
std::vector<double> triangle_areas(const Contour& points, const std::vector<std::uint32_t>& t) {
  std::vector<double> areas;
  // Three indices make a triangle; the bound i + 2 also keeps an incomplete last group from being
  // read.
  for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
    areas.push_back(triangle_area(points[t[i]], points[t[i + 1]], points[t[i + 2]]));
  }
  return areas;
}

// Runs with a flag that is never cancelled. An error is recorded as a test failure and an empty
// list returned, so the calling test goes on without reading a missing value.
std::vector<std::uint32_t> triangulate(const Contour& polygon) {
  auto result = triangulate_polygon(polygon, CancelFlag());
  EXPECT_TRUE(result.has_value());
  return result.has_value() ? *result : std::vector<std::uint32_t>{};
}

// Like triangulate, turns an error into a recorded failure and an empty ring. The holes are passed
// on as given, so callers supply them clockwise.
Contour bridge(const Contour& outer, const std::vector<Contour>& holes) {
  auto result = bridge_holes(outer, holes, CancelFlag());
  EXPECT_TRUE(result.has_value());
  return result.has_value() ? *result : Contour{};
}

// Counterclockwise, with area 100.
const Contour kSquare10 = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// --- cleaning --------------------------------------------------------------

struct CleanCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  Contour input;
  Contour expected;
};

class CleanRing : public ::testing::TestWithParam<CleanCase> {};

// Compares coordinates exactly: the points that remain must keep their input values and order,
// without being averaged or moved.
TEST_P(CleanRing, GivesTheExpectedPoints) {
  EXPECT_EQ(clean_polygon_ring(GetParam().input), GetParam().expected);
}

// Two points merge when they are close in both axes: (0.001, 0.001) goes into (0, 0), while
// (0.001, 0.003) stays because of its y. In the third case (0.003, 0) is that far from the kept
// (0, 0), but it lies on the line to (5, 0) and goes as collinear. Cleaning may leave two points,
// so callers that need an area have to check the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanRing,
    ::testing::Values(CleanCase{"near_duplicates_collapse",
                                {{0, 0}, {0.001, 0.001}, {5, 0}, {5, 5}, {0, 5}},
                                {{0, 0}, {5, 0}, {5, 5}, {0, 5}}},
                      CleanCase{"apart_in_one_axis_both_stay",
                                {{0, 0}, {0.001, 0.003}, {5, 0}, {5, 5}},
                                {{0, 0}, {0.001, 0.003}, {5, 0}, {5, 5}}},
                      CleanCase{"duplicate_of_the_kept_point_not_the_last_input",
                                {{0, 0}, {0.0015, 0}, {0.003, 0}, {5, 0}, {5, 5}},
                                {{0, 0}, {5, 0}, {5, 5}}},
                      CleanCase{"closing_repeat_is_dropped",
                                {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0.001, -0.001}},
                                {{0, 0}, {5, 0}, {5, 5}, {0, 5}}},
                      CleanCase{"three_points_ending_on_the_first_keep_two",
                                {{0, 0}, {5, 0}, {0.001, 0.001}},
                                {{0, 0}, {5, 0}}},
                      CleanCase{"midpoints_of_the_sides_are_removed",
                                {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}},
                                {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
                      CleanCase{"a_line_keeps_its_points_rather_than_vanish",
                                {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
                                {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                      CleanCase{"a_run_of_collinear_points_goes_in_one_pass",
                                {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}},
                                {{0, 0}, {3, 0}, {3, 3}}},
                      CleanCase{"empty_stays_empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleanRing, CollinearLimitIsStrict) {
  // The middle point is off the line by a cross product of 4e-7 and stays;
  // at 1e-7 it goes.
  EXPECT_EQ(clean_polygon_ring({{0, 0}, {1, 2e-7}, {2, 0}, {1, 5}}).size(), 4u);
  // The point (1, 5) keeps the ring from being a line, so three points are left once the middle
  // one goes.
  EXPECT_EQ(clean_polygon_ring({{0, 0}, {1, 5e-8}, {2, 0}, {1, 5}}).size(), 3u);
}

// --- region preparation ----------------------------------------------------

TEST(PrepareRegion, OrientsOuterCounterClockwiseAndHolesClockwise) {
  // The outer ring is given clockwise, the first hole counterclockwise and the second hole already
  // clockwise.
  const MakerPolygon region{{{0, 0}, {0, 10}, {10, 10}, {10, 0}},
                            {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}, {{6, 6}, {6, 8}, {8, 8}, {8, 6}}}};
  const auto prepared = prepare_region(region);
  ASSERT_TRUE(prepared.has_value());
  // Turning a ring reverses the whole list, so the old first point (0, 0) ends up last. Bridging
  // results depend on the point order, which is why the exact list is checked.
  EXPECT_EQ(prepared->outer, (Contour{{10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  ASSERT_EQ(prepared->holes.size(), 2u);
  EXPECT_EQ(prepared->holes[0], (Contour{{2, 4}, {4, 4}, {4, 2}, {2, 2}}));
  EXPECT_EQ(prepared->holes[1], region.holes[1]);
}

TEST(PrepareRegion, DropsHolesAndSkipsRegionsThatCleanAway) {
  // The first hole's points lie within 0.001 of each other and collapse, and the second has a
  // single point. Neither can enclose an area, and losing them must not lose the region.
  const MakerPolygon small_hole{kSquare10, {{{2, 2}, {2.001, 2.001}, {2.0005, 2}}, {{3, 3}}}};
  const auto prepared = prepare_region(small_hole);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_TRUE(prepared->holes.empty());
  // The last point repeats the first within the tolerance, which leaves two points and so no outer
  // ring.
  EXPECT_FALSE(prepare_region({{{0, 0}, {5, 0}, {0.001, 0}}, {}}).has_value());
  EXPECT_FALSE(prepare_region({}).has_value());
}

// The call returns rings, not areas. The square comes back reversed, the ring of two points is
// dropped, and the last ring, with signed area -0.5, is already clockwise and stays as it is.
TEST(RingFilter, CleansTurnsClockwiseAndDropsShortRings) {
  const auto kept = ring_signed_areas({kSquare10, {{0, 0}, {1, 0}}, {{0, 0}, {0, 1}, {1, 1}}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (Contour{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ(kept[1], (Contour{{0, 0}, {0, 1}, {1, 1}}));
}

// --- bridging --------------------------------------------------------------

const Contour kHoleA = {{2, 2}, {2, 4}, {4, 4}, {4, 2}};  // clockwise, greatest x 4
// Its greatest x ties with that of kHoleA, so the input order decides which of the two is bridged
// first.
const Contour kHoleB = {{2, 6}, {2, 8}, {4, 8}, {4, 6}};  // clockwise, greatest x 4

// The bridge runs from (10, 10) to (7, 7), the first of the hole's points with the greatest x.
// Both ends appear twice, once on the way in and once on the way out, which gives 4 + 4 + 2 = 10
// points and 10 - 2 = 8 triangles.
TEST(BridgeHoles, SquareWithSquareHoleGivesTenPointsAndEightTriangles) {
  const Contour bridged = bridge(kSquare10, {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}});
  EXPECT_EQ(
      bridged,
      (Contour{
          {0, 0}, {10, 0}, {10, 10}, {7, 7}, {7, 3}, {3, 3}, {3, 7}, {7, 7}, {10, 10}, {0, 10}}));
  const auto triangles = triangulate(bridged);
  EXPECT_EQ(triangles.size(), 8u * 3);
  double area = 0;
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    const double a =
        triangle_area(bridged[triangles[t]], bridged[triangles[t + 1]], bridged[triangles[t + 2]]);
    // Each sign is checked because a negative triangle could cancel an overlap in the sum.
    EXPECT_GE(a, 0);
    area += a;
  }
  EXPECT_DOUBLE_EQ(area, 100 - 16);
}

TEST(BridgeHoles, HolesWithEqualGreatestXGoInInputOrder) {
  // Both holes lie right of the square and see no edge, so each joins the
  // nearest point so far: the second one in the input joins the first.
  const Contour a = {{12, 4}, {12, 6}, {14, 6}, {14, 4}};
  const Contour b = {{12, 7}, {12, 9}, {14, 9}, {14, 7}};
  // Hole a goes first and joins (10, 10) from (14, 6). The joining point of b, (14, 9), is then 3
  // away from (14, 6) but about 4.1 from (10, 10), so b hangs on a.
  EXPECT_EQ(bridge(kSquare10, {a, b}), (Contour{{0, 0},
                                                {10, 0},
                                                {10, 10},
                                                {14, 6},
                                                {14, 9},
                                                {14, 7},
                                                {12, 7},
                                                {12, 9},
                                                {14, 9},
                                                {14, 6},
                                                {14, 4},
                                                {12, 4},
                                                {12, 6},
                                                {14, 6},
                                                {10, 10},
                                                {0, 10}}));
  // Now b joins (10, 10) first, and the nearest point to (14, 6) is b's corner (14, 7), at
  // distance 1.
  EXPECT_EQ(bridge(kSquare10, {b, a}), (Contour{{0, 0},
                                                {10, 0},
                                                {10, 10},
                                                {14, 9},
                                                {14, 7},
                                                {14, 6},
                                                {14, 4},
                                                {12, 4},
                                                {12, 6},
                                                {14, 6},
                                                {14, 7},
                                                {12, 7},
                                                {12, 9},
                                                {14, 9},
                                                {10, 10},
                                                {0, 10}}));
}

TEST(BridgeHoles, SecondBridgeToAJoinedPointLeavesFromTheCopyFacingIt) {
  // Hole A joins (10, 10) first, so that point occurs twice; hole B must
  // join the second copy, whose angle holds B. The earliest copy would fold
  // the polygon over A's bridge and give overlapping triangles.
  const Contour expected = {{0, 0},   {10, 0}, {10, 10}, {4, 4}, {4, 2}, {2, 2}, {2, 4},   {4, 4},
                            {10, 10}, {4, 8},  {4, 6},   {2, 6}, {2, 8}, {4, 8}, {10, 10}, {0, 10}};
  EXPECT_EQ(bridge(kSquare10, {kHoleA, kHoleB}), expected);
  // With B bridged first the roles swap: A has to take the first copy of (10, 10), and the ring
  // comes out the same.
  EXPECT_EQ(bridge(kSquare10, {kHoleB, kHoleA}), expected);
  const auto triangles = triangulate(expected);
  // Two bridged holes make 4 + 6 + 6 = 16 points, hence 14 triangles.
  ASSERT_EQ(triangles.size(), 3 * (expected.size() - 2));
  double area = 0;
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    const double a = triangle_area(expected[triangles[t]], expected[triangles[t + 1]],
                                   expected[triangles[t + 2]]);
    EXPECT_GE(a, 0);
    area += a;
  }
  EXPECT_DOUBLE_EQ(area, 100 - 4 - 4);
}

// The greatest x values are 2 and 7, so without a tie the right hole is bridged first in both
// calls and the rings must be equal.
TEST(BridgeHoles, GreatestXFirstWhateverTheInputOrder) {
  const Contour left = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  const Contour right = {{6, 1}, {6, 2}, {7, 2}, {7, 1}};
  EXPECT_EQ(bridge(kSquare10, {left, right}), bridge(kSquare10, {right, left}));
}

// A ray to the right from (14, 6) meets no edge of the square. The nearest corner is (10, 10),
// about 5.7 away, against about 7.2 for (10, 0).
TEST(BridgeHoles, HoleSeeingNoEdgeJoinsTheNearestPoint) {
  EXPECT_EQ(bridge(kSquare10, {{{12, 4}, {12, 6}, {14, 6}, {14, 4}}}), (Contour{{0, 0},
                                                                                {10, 0},
                                                                                {10, 10},
                                                                                {14, 6},
                                                                                {14, 4},
                                                                                {12, 4},
                                                                                {12, 6},
                                                                                {14, 6},
                                                                                {10, 10},
                                                                                {0, 10}}));
}

TEST(BridgeHoles, PrefersTheFlattestVisiblePointInsideTheRayTriangle) {
  // The ray from (5, 5) hits the right edge at (10, 5); the edge's right end
  // is (10, 10) but the outer point (8, 6) lies inside the triangle and is
  // seen at a flatter angle.
  const Contour outer = {{0, 0}, {10, 0}, {10, 10}, {8, 6}, {0, 10}};
  const Contour bridged = bridge(outer, {{{3, 4}, {3, 5}, {5, 5}, {5, 4}}});
  ASSERT_EQ(bridged.size(), 5u + 4 + 2);
  // Seen from (5, 5), the slope to (8, 6) is 1/3 and to (10, 10) it is 1. The hole is spliced in
  // right after the point it joins, so (8, 6) keeps index 3 and the hole's (5, 5) follows it.
  EXPECT_EQ(bridged[3], (Point{8, 6}));
  EXPECT_EQ(bridged[4], (Point{5, 5}));
}

TEST(Cancel, BridgingAndClippingStopWithTheCancelText) {
  CancelFlag cancel;
  cancel.cancel();
  // The flag is set before the call, so the work must notice it before returning a finished ring.
  auto bridged = bridge_holes(kSquare10, {kHoleA}, cancel);
  ASSERT_FALSE(bridged.has_value());
  EXPECT_EQ(bridged.error(), kCancelled);
  auto clipped = triangulate_polygon(kSquare10, cancel);
  ASSERT_FALSE(clipped.has_value());
  EXPECT_EQ(clipped.error(), kCancelled);
  // Nothing to poll for: no hole to bridge, a triangle needs no clip.
  EXPECT_TRUE(bridge_holes(kSquare10, {}, cancel).has_value());
  EXPECT_TRUE(triangulate_polygon({{0, 0}, {1, 0}, {0, 1}}, cancel).has_value());
}

// --- triangulation ---------------------------------------------------------

TEST(Triangulate, ClockwiseSquareGivesTwoCounterClockwiseTriangles) {
  const Contour square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const auto triangles = triangulate(square);
  // The indices refer to the ring as passed in, not to a reversed copy, though the triangles are
  // turned. Indices 1, 0, 3 are (0, 1), (0, 0), (1, 0), with area +0.5.
  EXPECT_EQ(triangles, (std::vector<std::uint32_t>{1, 0, 3, 3, 2, 1}));
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    EXPECT_GT(
        triangle_area(square[triangles[t]], square[triangles[t + 1]], square[triangles[t + 2]]), 0);
  }
}

TEST(Triangulate, SmallInputs) {
  EXPECT_TRUE(triangulate({}).empty());
  EXPECT_TRUE(triangulate({{0, 0}, {1, 0}}).empty());
  // Pins the exact order, which starts at index 1. The clockwise triangle below also starts there,
  // but runs through its points backwards.
  EXPECT_EQ(triangulate({{0, 0}, {1, 0}, {0, 1}}), (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_EQ(triangulate({{0, 0}, {0, 1}, {1, 0}}), (std::vector<std::uint32_t>{1, 0, 2}));
}

TEST(Triangulate, PolygonsWithoutAreaGiveNoTriangles) {
  EXPECT_TRUE(triangulate({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}).empty());
  EXPECT_TRUE(triangulate({{0, 0}, {1, 1}, {2, 2}}).empty());
  EXPECT_TRUE(triangulate({{0, 0}, {1, 1}, {2, 2}, {1, 1}}).empty());
  // A hole equal to its outer ring.
  const Contour square = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
  // The hole is the same square turned clockwise, so the areas 25 and -25 cancel and the ten
  // bridged points enclose nothing.
  const Contour bridged = bridge(square, {{{0, 5}, {5, 5}, {5, 0}, {0, 0}}});
  EXPECT_EQ(bridged.size(), 10u);
  EXPECT_TRUE(triangulate(bridged).empty());
}

TEST(Triangulate, RepeatedAndCollinearPointsGiveNoFlatTriangles) {
  // A square with a repeated corner and a point on each side: no triangle
  // without area, and together they cover the square.
  const Contour square = {{0, 0}, {2, 0}, {4, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}};
  double covered = 0;
  for (const double a : triangle_areas(square, triangulate(square))) {
    EXPECT_GT(a, 0);
    covered += a;
  }
  // Exact equality works here, as the coordinates are small integers and half of their cross
  // products has no rounding in a double.
  EXPECT_EQ(covered, 16);
}

TEST(Triangulate, PointsOnAnEarBlockItAndTouchingRingsAreCoveredExactly) {
  // The ring touches itself at (2, 2): cutting the ear (0, 4), (0, 0),
  // (4, 0) would cover the twin's corner, so the cover must stay exact.
  const Contour touching = {{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2}};
  // A point of the ring on the edge of a would-be ear (4, 0), (4, 4),
  // (0, 4): the notch at (2, 2) reaches that edge.
  const Contour notch = {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {3, 4}, {0, 4}};
  for (const Contour& ring : {touching, notch}) {
    const auto areas = triangle_areas(ring, triangulate(ring));
    double covered = 0;
    for (const double a : areas) {
      EXPECT_GT(a, 0);
      covered += a;
    }
    // The signed areas are 8 for the touching ring and 15 for the notch, which is the 4 by 4
    // square less a triangle of area 1.
    EXPECT_EQ(covered, ring_signed_area(ring));
  }
}

// --- properties over the seeded corpus -------------------------------------

TEST(CorpusProperties, BridgedRingsGiveNMinusTwoTrianglesCoveringThePolygon) {
  // The seed is fixed, so a region number in a failure message names the same region on the next
  // run.
  corpus::SplitMix rng(0x5EED0001);
  std::size_t with_holes = 0;
  for (int i = 0; i < 300; ++i) {
    const MakerPolygon region = corpus::random_simple_region(rng);
    const auto prepared = prepare_region(region);
    ASSERT_TRUE(prepared.has_value());
    with_holes += prepared->holes.empty() ? 0 : 1;
    const Contour bridged = bridge(prepared->outer, prepared->holes);
    // Each hole adds its own points and two more, the repeated ends of its bridge.
    std::size_t expected_points = prepared->outer.size();
    double area = ring_signed_area(prepared->outer);
    for (const Contour& hole : prepared->holes) {
      expected_points += hole.size() + 2;
      area += ring_signed_area(hole);  // negative
    }
    ASSERT_EQ(bridged.size(), expected_points);
    const auto triangles = triangulate(bridged);
    ASSERT_EQ(triangles.size(), 3 * (bridged.size() - 2)) << "region " << i;
    double covered = 0;
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const double a = triangle_area(bridged[triangles[t]], bridged[triangles[t + 1]],
                                     bridged[triangles[t + 2]]);
      // Slightly negative areas are let through, as rounding can turn a nearly flat triangle over.
      ASSERT_GT(a, -1e-9) << "region " << i << " triangle " << t / 3;
      // Absolute values keep a turned triangle from hiding an overlap by lowering the sum.
      covered += std::fabs(a);
    }
    // The tolerance grows with the region's area, because the rounding error of the sum does too.
    EXPECT_NEAR(covered, area, 1e-9 * area) << "region " << i;
  }
  // Guards the test itself: if few regions kept their holes, the loop would pass with hardly any
  // bridging done.
  EXPECT_GT(with_holes, 200u);
}

// Degenerate rings may lose triangles that have no area, so N - 2 is an upper limit here and the
// cover isn't checked. What must hold is that triangulation returns without an error, in whole
// triples, with indices inside the ring.
TEST(CorpusProperties, DegenerateRingsGiveAtMostNMinusTwoTrianglesOfTheirPoints) {
  corpus::SplitMix rng(0x5EED0003);
  for (int i = 0; i < 600; ++i) {
    const Contour ring = corpus::random_degenerate_ring(rng);
    const auto triangles = triangulate(ring);
    ASSERT_EQ(triangles.size() % 3, 0u);
    // Sizes are unsigned, so for a ring of one point size() - 2 would wrap to a huge number and
    // the limit would mean nothing; rings under three points must give no triangles.
    ASSERT_LE(triangles.size(), ring.size() < 3 ? 0 : 3 * (ring.size() - 2)) << "ring " << i;
    for (const std::uint32_t index : triangles) ASSERT_LT(index, ring.size()) << "ring " << i;
  }
}

}  // namespace
}  // namespace brelvo::maker
