// Planar regions of the binding: fill rules, orientation of what comes
// back, the grid, handle ownership, and the shape operations (square,
// circle, offset, simplify, intersection, rotation, hull).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "charm/manifold_binding.h"

namespace brelvo::manifold {
namespace {

Contour square(double x0, double y0, double size, bool clockwise = false) {
  Contour c{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  if (clockwise) std::reverse(c.begin(), c.end());
  return c;
}

Contour square_at(double x0, double y0, double size, bool clockwise = false) {
  return square(x0, y0, size, clockwise);
}

double signed_area(const Contour& c) {
  double sum = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto& a = c[i];
    const auto& b = c[(i + 1) % c.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

double area_of(const ContourList& contours, std::uint8_t rule) {
  auto section = cross_section_from_polygons(contours, rule);
  return cross_section_area(section);
}

TEST(CrossSection, EmptyListGivesTheEmptyRegion) {
  auto section = cross_section_from_polygons({}, 1);
  EXPECT_TRUE(cross_section_is_empty(section));
  EXPECT_EQ(cross_section_area(section), 0.0);
  EXPECT_TRUE(cross_section_to_polygons(section).empty());
}

TEST(CrossSection, FillRulesOnHolesAndOverlaps) {
  // A clockwise square inside a counter-clockwise one is a hole under every rule.
  ContourList with_hole{square(0, 0, 10), square(3, 3, 4, true)};
  for (std::uint8_t rule : {0, 1, 2}) EXPECT_DOUBLE_EQ(area_of(with_hole, rule), 84.0) << +rule;
  // Two overlapping counter-clockwise squares (overlap 5 x 5).
  ContourList overlap{square(0, 0, 10), square(5, 5, 10)};
  EXPECT_DOUBLE_EQ(area_of(overlap, 1), 175.0);
  EXPECT_DOUBLE_EQ(area_of(overlap, 2), 175.0);
  EXPECT_DOUBLE_EQ(area_of(overlap, 0), 150.0);
  EXPECT_DOUBLE_EQ(area_of(overlap, 7), 150.0);  // unknown byte: even-odd
  // Negative fills only clockwise winding.
  EXPECT_DOUBLE_EQ(area_of({square(0, 0, 2, true)}, 3), 4.0);
  EXPECT_DOUBLE_EQ(area_of({square(0, 0, 2)}, 3), 0.0);
}

TEST(CrossSection, OutersComeBackCounterClockwiseAndHolesClockwise) {
  // Input orientation reversed on purpose: a clockwise outer filled by
  // non-zero is still handed back counter-clockwise.
  ContourList input{square(0, 0, 10, true), square(3, 3, 4)};
  auto section = cross_section_from_polygons(input, 1);
  auto out = cross_section_to_polygons(section);
  ASSERT_EQ(out.size(), 2u);
  int outers = 0, holes = 0;
  for (const auto& c : out) (signed_area(c) > 0 ? outers : holes)++;
  EXPECT_EQ(outers, 1);
  EXPECT_EQ(holes, 1);
  EXPECT_EQ(cross_section_contour_count(section), 2u);
}

TEST(CrossSection, PointsSitOnTheTenThousandthGrid) {
  auto section = cross_section_from_polygons({{{0.00004, 0}, {1.00006, 0}, {0, 1.23456}}}, 1);
  auto out = cross_section_to_polygons(section);
  ASSERT_EQ(out.size(), 1u);
  for (const auto& p : out[0]) {
    EXPECT_DOUBLE_EQ(p.x * 10000, std::round(p.x * 10000));
    EXPECT_DOUBLE_EQ(p.y * 10000, std::round(p.y * 10000));
  }
  EXPECT_NEAR(cross_section_area(section), 0.5 * 1.0001 * 1.2346, 1e-12);
}

TEST(CrossSection, BadPointsAndTinyContoursEncloseNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The NaN point is left out: the rest is still a triangle.
  EXPECT_DOUBLE_EQ(area_of({{{0, 0}, {nan, 1}, {2, 0}, {0, 2}}}, 1), 2.0);
  EXPECT_DOUBLE_EQ(area_of({{{0, 0}, {1, 1}}}, 1), 0.0);
  // Enormous coordinates are clamped, never thrown out of the binding.
  auto huge = cross_section_from_polygons({{{0, 0}, {1e300, 0}, {inf, 1e300}, {0, -1e300}}}, 1);
  EXPECT_FALSE(cross_section_is_empty(huge));
}

// The area of a regular n-gon of circumradius r.
double polygon_area(int n, double r) {
  return 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n);
}

std::size_t point_count(const CrossSectionHandle& section) {
  std::size_t n = 0;
  for (const auto& c : cross_section_to_polygons(section)) n += c.size();
  return n;
}

TEST(CrossSectionShapes, SquareAndCircle) {
  auto corner = cross_section_square(4, 2, false);
  auto centred = cross_section_square(4, 2, true);
  EXPECT_DOUBLE_EQ(cross_section_area(corner), 8.0);
  EXPECT_DOUBLE_EQ(cross_section_area(centred), 8.0);
  auto out = cross_section_to_polygons(centred);
  ASSERT_EQ(out.size(), 1u);
  for (const auto& p : out[0]) {
    EXPECT_EQ(std::abs(p.x), 2.0);
    EXPECT_EQ(std::abs(p.y), 1.0);
  }
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(cross_section_is_empty(cross_section_square(bad, 1, true)));
    EXPECT_TRUE(cross_section_is_empty(cross_section_circle(bad, 96)));
  }
  auto disc = cross_section_circle(8, 96);
  auto ring = cross_section_to_polygons(disc);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].size(), 96u);
  EXPECT_GT(signed_area(ring[0]), 0);
  EXPECT_NEAR(cross_section_area(disc), polygon_area(96, 8), 1e-2);
  // The first corner lies on the x axis and the quarter points are exact.
  auto has = [&](double x, double y) {
    return std::any_of(ring[0].begin(), ring[0].end(),
                       [&](const GlyphPoint& p) { return p.x == x && p.y == y; });
  };
  EXPECT_TRUE(has(8, 0) && has(0, 8) && has(-8, 0) && has(0, -8));
  // No count: derived from the radius (a multiple of four).
  EXPECT_EQ(point_count(cross_section_circle(10, 0)) % 4, 0u);
  EXPECT_EQ(point_count(cross_section_circle(10, 0)), 36u);
  EXPECT_EQ(point_count(cross_section_circle(0.2, -5)), 4u);
}

TEST(CrossSectionShapes, RoundedOffsetOfASquareTakesTheGivenSteps) {
  // A square of side 10 grown by 2 with 48 steps a turn: four straight
  // sides and four quarter arcs of 12 steps each.
  auto square = cross_section_square(10, 10, true);
  auto grown = cross_section_offset(square, 2, 1, 2.0, 48);
  auto out = cross_section_to_polygons(grown);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 4u * 13u);
  EXPECT_NEAR(cross_section_area(grown), 100 + 4 * 10 * 2 + polygon_area(48, 2), 1e-2);
  // Shrinking back gives the square's corners again (within the grid).
  auto back = cross_section_offset(grown, -2, 1, 2.0, 48);
  EXPECT_NEAR(cross_section_area(back), 100, 1e-2);
  // Square and miter joins of a grown square.
  EXPECT_NEAR(cross_section_area(cross_section_offset(square, 1, 2, 2.0, 48)), 144, 1e-6);
  EXPECT_EQ(point_count(cross_section_offset(square, 1, 0, 2.0, 48)), 8u);
  // A hole shrinks when its region grows.
  auto framed = cross_section_from_polygons({square_at(0, 0, 10), square_at(3, 3, 4, true)}, 1);
  EXPECT_NEAR(cross_section_area(cross_section_offset(framed, 1, 2, 2.0, 48)), 144 - 4, 1e-6);
  // A shrink past the middle leaves nothing; the input is untouched.
  EXPECT_TRUE(cross_section_is_empty(cross_section_offset(square, -6, 1, 2.0, 48)));
  EXPECT_DOUBLE_EQ(cross_section_area(square), 100);
}

TEST(CrossSectionShapes, SimplifyDropsNearlyStraightCorners) {
  // A square whose bottom side carries a bump 0.002 mm high.
  ContourList bumpy{{{0, 0}, {5, 0}, {5.5, 0.002}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}};
  auto section = cross_section_from_polygons(bumpy, 1);
  EXPECT_EQ(point_count(section), 7u);  // the grid keeps the bump
  auto simple = cross_section_simplify(section, 0.005);
  EXPECT_EQ(point_count(simple), 4u);
  EXPECT_NEAR(cross_section_area(simple), 100, 1e-2);
  // Coarser than the detail keeps the shape; outers stay counter-clockwise.
  auto kept = cross_section_simplify(section, 0.0001);
  EXPECT_GT(point_count(kept), 4u);
  for (const auto& c : cross_section_to_polygons(simple)) EXPECT_GT(signed_area(c), 0);
}

TEST(CrossSectionShapes, IntersectionAndHull) {
  auto a = cross_section_square(10, 10, false);
  auto b = cross_section_from_polygons({square_at(5, 5, 10)}, 1);
  EXPECT_DOUBLE_EQ(cross_section_area(cross_section_intersection(a, b)), 25);
  EXPECT_TRUE(cross_section_is_empty(cross_section_intersection(a, CrossSectionHandle())));
  // Holes survive an intersection.
  auto framed = cross_section_from_polygons({square_at(0, 0, 10), square_at(3, 3, 4, true)}, 1);
  EXPECT_DOUBLE_EQ(cross_section_area(cross_section_intersection(framed, a)), 84);

  std::vector<GlyphPoint> points{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {2, 0}, {1, 3}};
  auto hull = cross_section_hull(points);
  auto out = cross_section_to_polygons(hull);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 4u);  // inner and collinear points left out
  EXPECT_DOUBLE_EQ(signed_area(out[0]), 16);
  EXPECT_TRUE(cross_section_is_empty(cross_section_hull({})));
  std::vector<GlyphPoint> line{{0, 0}, {1, 1}, {2, 2}};
  EXPECT_TRUE(cross_section_is_empty(cross_section_hull(line)));
}

TEST(CrossSectionShapes, QuarterTurnsAreExact) {
  auto section = cross_section_from_polygons({{{1.2345, 0.5}, {3.75, 0.5}, {3.75, 2.1}}}, 1);
  const auto before = cross_section_to_polygons(section);
  struct Case {
    double degrees;
    double c, s;
  };
  for (Case turn : {Case{90, 0, 1}, Case{-90, 0, -1}, Case{180, -1, 0}, Case{-360, 1, 0},
                    Case{360, 1, 0}, Case{450, 0, 1}}) {
    auto after = cross_section_to_polygons(cross_section_rotate(section, turn.degrees));
    ASSERT_EQ(after.size(), 1u) << turn.degrees;
    ASSERT_EQ(after[0].size(), before[0].size());
    for (const auto& p : before[0]) {
      const double x = turn.c * p.x - turn.s * p.y, y = turn.s * p.x + turn.c * p.y;
      EXPECT_TRUE(std::any_of(after[0].begin(), after[0].end(),
                              [&](const GlyphPoint& q) { return q.x == x && q.y == y; }))
          << turn.degrees << ": " << x << "," << y;
    }
  }
  // Any other angle turns about the origin, counter-clockwise.
  auto unit = cross_section_from_polygons({square_at(1, -0.5, 1)}, 1);
  auto turned = cross_section_rotate(unit, 30);
  EXPECT_NEAR(cross_section_area(turned), 1, 1e-3);
  double highest = -1e9;
  const auto corners = cross_section_to_polygons(turned);
  ASSERT_EQ(corners.size(), 1u);
  for (const auto& p : corners[0]) highest = std::max(highest, p.y);
  EXPECT_NEAR(highest, std::sin(std::numbers::pi / 6) * 2 + std::cos(std::numbers::pi / 6) * 0.5,
              1e-4);
}

TEST(CrossSection, CopyIsIndependentAndDropIsIdempotent) {
  auto section = cross_section_from_polygons({square(0, 0, 2)}, 1);
  auto copy = copy_cross_section(section);
  drop_cross_section(section);
  EXPECT_TRUE(section.empty_handle());
  EXPECT_TRUE(cross_section_is_empty(section));
  drop_cross_section(section);
  EXPECT_DOUBLE_EQ(cross_section_area(copy), 4.0);
}

}  // namespace
}  // namespace brelvo::manifold
