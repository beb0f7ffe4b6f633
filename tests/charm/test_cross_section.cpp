// Planar regions of the binding: fill rules, orientation of what comes
// back, the grid, and handle ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charm/manifold_binding.h"

namespace brelvo::manifold {
namespace {

Contour square(double x0, double y0, double size, bool clockwise = false) {
  Contour c{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  if (clockwise) std::reverse(c.begin(), c.end());
  return c;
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
