/*
 * Builds keycap bodies with legends and checks that the surfaces close and lie at the right
 * heights. keycap_of takes the steps in order: the body without its top, the shapes from the
 * glyph's regions, the top faces with their pockets, then the legend prisms as a list of their
 * own. Since faces are appended in a fixed order, the tests add up expected triangle counts and
 * use the sums as offsets to pick out the top, walls or floor.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "keycap/keycap_body.h"
#include "keycap/keycap_legends.h"
#include "mesh_check.h"

namespace brelvo::keycap {
namespace {

using testing::letter_o;
using testing::open_edges;
using testing::reversed_ring;
using testing::signed_volume;
using testing::square_ring;

// The z range of triangles [first, last) of a list.
std::pair<double, double> z_range(const TriangleList& list, std::size_t first, std::size_t last) {
  double low = 1e9, high = -1e9;
  for (std::size_t i = first * 9 + 2; i < last * 9; i += 3) {
    low = std::min(low, list[i]);
    high = std::max(high, list[i]);
  }
  return {low, high};
}

struct Keycap {
  TriangleList body;
  TriangleList legend;
};

// legend_measure is a depth when inlaid and a height when raised. With the top at 6, a measure of
// 1 gives a legend from 5 to 6 or from 6 to 7.
Keycap keycap_of(const std::vector<Region>& regions, bool inlaid, double legend_measure) {
  auto made = build_keycap_body();
  EXPECT_TRUE(made);
  Keycap keycap{made->triangles, {}};
  const auto shapes = collect_keycap_shapes(regions);
  // Body and legend get the same shapes and the same measure, so an inlaid prism fills its pocket
  // exactly.
  EXPECT_TRUE(append_top_faces(keycap.body, made->top_outline, shapes, inlaid, legend_measure));
  const double bottom = inlaid ? kTopHeight - legend_measure : kTopHeight;
  const double top = inlaid ? kTopHeight : kTopHeight + legend_measure;
  EXPECT_TRUE(append_legend_prisms(keycap.legend, shapes, bottom, top));
  return keycap;
}

TEST(CollectKeycapShapes, TurnsOuterRingsCounterClockwiseAndHolesClockwise) {
  const Region o = letter_o();
  const Region flipped{reversed_ring(o.outer), {reversed_ring(o.holes[0])}};
  for (const Region& region : {o, flipped}) {
    const auto shapes = collect_keycap_shapes({region});
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_GT(signed_area(shapes[0].outer), 0);
    EXPECT_LT(signed_area(shapes[0].holes[0]), 0);
  }
}

TEST(PointInRing, CountsStrictCrossingsOnly) {
  const Ring square = square_ring(0, 0, 1);
  EXPECT_TRUE(point_in_ring({0, 0}, square));
  EXPECT_FALSE(point_in_ring({2, 0}, square));
  EXPECT_FALSE(point_in_ring({0, 0}, {}));
  // On the height of the bottom edge: that edge never flips; the left
  // side (crossed strictly further right) does, the right side does not.
  EXPECT_TRUE(point_in_ring({0, -1}, square));
  // The ring hangs below the point's height with its top edge on it, and the point lies to its
  // left.
  EXPECT_FALSE(point_in_ring({-2, -1}, {{-1, -1}, {1, -1}, {1, -1.5}}));
}

TEST(KeycapLegends, AnInlaidOHasATopWithOneHoleAnIslandWallBandsAndARingFloor) {
  const double depth = 0.8;
  const Keycap keycap = keycap_of({letter_o()}, true, depth);
  // The outline has 52 points and each ring of the O has 32. A face with one hole takes the sum of
  // both rings, the island 32 - 2, and each wall two triangles per edge.
  const std::size_t body = 1530, top = 52 + 32, island = 30, walls = 2 * 32 * 2, floor = 64;
  ASSERT_EQ(keycap.body.size() / 9, body + top + island + walls + floor);
  EXPECT_EQ(z_range(keycap.body, body, body + top + island), std::make_pair(6.0, 6.0));
  const std::size_t walls_end = body + top + island + walls;
  EXPECT_EQ(z_range(keycap.body, body + top + island, walls_end), std::make_pair(5.2, 6.0));
  EXPECT_EQ(z_range(keycap.body, walls_end, walls_end + floor), std::make_pair(5.2, 5.2));
  for (std::size_t t = body; t < body + top + island; ++t)
    EXPECT_GT(testing::normal_z(keycap.body, t), 0);
  // The body closes only if the top, island, walls and floor share their edges exactly.
  EXPECT_EQ(open_edges(keycap.body), 0u);
  EXPECT_GT(signed_volume(keycap.body), 0);

  // The legend: a ring-shaped prism filling the pocket, flush with the top.
  ASSERT_EQ(keycap.legend.size() / 9, walls + 2 * floor);
  EXPECT_EQ(z_range(keycap.legend, 0, keycap.legend.size() / 9), std::make_pair(5.2, 6.0));
  EXPECT_EQ(open_edges(keycap.legend), 0u);
  // The hole runs clockwise and counts as negative, so the sum is the area of the ring alone.
  const double ring_area = signed_area(letter_o().outer) + signed_area(letter_o().holes[0]);
  EXPECT_NEAR(signed_volume(keycap.legend), ring_area * depth, 1e-9);
}

TEST(KeycapLegends, EitherRingDirectionGivesTheSameSurfaces) {
  const Region o = letter_o();
  const Region flipped{reversed_ring(o.outer), {reversed_ring(o.holes[0])}};
  for (bool inlaid : {true, false}) {
    const Keycap a = keycap_of({o}, inlaid, 1);
    const Keycap b = keycap_of({flipped}, inlaid, 1);
    // The lists are compared number by number, so the order of triangles and corners has to match
    // too, not just the shape.
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.legend, b.legend);
  }
}

TEST(KeycapLegends, AnIslandInACounterGetsItsOwnPocket) {
  const Region island{square_ring(0, 0, 1), {}};
  const Keycap keycap = keycap_of({letter_o(), island}, true, 1.2);
  // Top: one hole (the O); the O's island face holds the square as a hole;
  // then the O's pocket and the square's pocket.
  const std::size_t top = 52 + 32, counter = 32 + 4, o_pocket = 128 + 64, square_pocket = 8 + 2;
  ASSERT_EQ(keycap.body.size() / 9, 1530 + top + counter + o_pocket + square_pocket);
  EXPECT_EQ(open_edges(keycap.body), 0u);
  EXPECT_GT(signed_volume(keycap.body), 0);
  EXPECT_EQ(open_edges(keycap.legend), 0u);
  // The square's pocket comes last, so the final two triangles are its floor, at 6 - 1.2.
  EXPECT_EQ(z_range(keycap.body, keycap.body.size() / 9 - 2, keycap.body.size() / 9),
            std::make_pair(4.8, 4.8));
}

TEST(KeycapLegends, RaisedLegendsStandOnAWholeTop) {
  const Keycap keycap = keycap_of({letter_o()}, false, 2.5);
  // 1,530 + 50: raised legends cut nothing out of the top.
  ASSERT_EQ(keycap.body.size() / 9, 1580u);
  EXPECT_EQ(open_edges(keycap.body), 0u);
  EXPECT_EQ(z_range(keycap.legend, 0, keycap.legend.size() / 9), std::make_pair(6.0, 8.5));
  EXPECT_EQ(open_edges(keycap.legend), 0u);
  EXPECT_GT(signed_volume(keycap.legend), 0);
}

TEST(KeycapLegends, AGlyphWithoutRegionsGetsAPlainTopAndNoLegend) {
  const Keycap keycap = keycap_of({}, true, 1);
  EXPECT_EQ(keycap.body.size() / 9, 1580u);
  EXPECT_TRUE(keycap.legend.empty());
}

}  // namespace
}  // namespace brelvo::keycap
