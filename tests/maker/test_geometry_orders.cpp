// Fixed orders of the maker geometry lists: reference order, greatest-x
// order of holes, the rings the extrusion keeps, the text contour walk and
// the glyph check of a text line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "maker/geometry_orders.h"

namespace brelvo::maker {
namespace {

Contour square_at(double x, double size = 1) {
  return {{x, 0}, {x + size, 0}, {x + size, size}, {x, size}};
}

TEST(MakerGeometryOrders, ReferenceOrder) {
  const std::vector<Contour> reference = {square_at(0), square_at(10), square_at(20)};
  std::vector<MakerPolygon> polygons = {
      {square_at(20), {}}, {square_at(0), {}}, {square_at(5), {}}, {square_at(10), {}}};
  sort_polygons_by_reference_order(polygons, reference);
  EXPECT_EQ(polygons[0].outer, square_at(0));
  EXPECT_EQ(polygons[1].outer, square_at(10));
  EXPECT_EQ(polygons[2].outer, square_at(20));
  EXPECT_EQ(polygons[3].outer, square_at(5));  // in no reference: last

  // Equal keys keep their order; an empty reference moves nothing.
  Contour a = square_at(10), b = square_at(10);
  b.push_back({10.5, 0.5});
  std::vector<Contour> holes = {square_at(20), a, square_at(10), b};
  sort_contours_by_reference_order(holes, reference);
  EXPECT_EQ(holes[0], square_at(10));
  EXPECT_EQ(holes[1], square_at(10));
  EXPECT_EQ(holes[2], square_at(20));
  EXPECT_EQ(holes[3], b);
  std::vector<Contour> unchanged = {square_at(3), square_at(1)};
  sort_contours_by_reference_order(unchanged, {});
  EXPECT_EQ(unchanged[0], square_at(3));

  // NaN equals nothing, so a contour holding one has no position.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(same_contour({{nan, 0}}, {{nan, 0}}));
  EXPECT_TRUE(same_contour({{-0.0, 0}}, {{0.0, 0}}));
  EXPECT_TRUE(same_contour({}, {}));
}

TEST(MakerGeometryOrders, GreatestXFirst) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Contour> holes = {square_at(4), square_at(8), {{nan, 1}, {nan, 2}},
                                square_at(6), {},           square_at(8, 1.0)};
  holes[5].push_back({0, 3});  // same greatest x as holes[1], later
  sort_contours_by_max_x(holes);
  EXPECT_EQ(contour_greatest_x(holes[0]), 9);
  EXPECT_EQ(holes[0].size(), 4u);
  EXPECT_EQ(holes[1].size(), 5u);
  EXPECT_EQ(contour_greatest_x(holes[2]), 7);
  EXPECT_EQ(contour_greatest_x(holes[3]), 5);
  EXPECT_TRUE(std::isinf(contour_greatest_x(holes[4])));
  EXPECT_TRUE(std::isinf(contour_greatest_x(holes[5])));

  std::vector<Contour> zeros = {{{-0.0, 0}}, {{0.0, 1}}};
  sort_contours_by_max_x(zeros);
  EXPECT_FALSE(std::signbit(zeros[0][0].x));  // +0 before -0
}

TEST(MakerGeometryOrders, ListRules) {
  // The ring filter drops a ring whose points are all one point.
  const std::vector<Contour> rings = {
      square_at(0, 2), {{0, 0}, {0.001, 0}, {0, 0.001}}, square_at(5, 2)};
  const auto kept = collect_extrusion_loops(rings);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].size(), 4u);

  const std::vector<MakerPolygon> polygons = {{square_at(0, 9), {square_at(1)}},
                                              {square_at(20, 9), {square_at(21)}}};
  const auto walk = collect_maker_text_contours(polygons);
  ASSERT_EQ(walk.size(), 4u);
  EXPECT_EQ(walk[1], &polygons[0].holes[0]);
  EXPECT_EQ(walk[2], &polygons[1].outer);

  EXPECT_EQ(option_to_list(std::optional<int>(3)), std::vector<int>{3});
  EXPECT_TRUE(option_to_list(std::optional<int>()).empty());
}

TEST(MakerGeometryOrders, GlyphCheck) {
  const std::map<char32_t, std::uint16_t> cmap = {{U'A', 5}, {U' ', 3}, {U'Ư', 90}, {U'z', 0}};
  const GlyphLookup font = [&](char32_t c) -> std::optional<std::uint16_t> {
    const auto it = cmap.find(c);
    if (it == cmap.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(*check_maker_glyphs("A ƯA", font), (std::vector<std::uint16_t>{5, 3, 90, 5}));
  EXPECT_TRUE(check_maker_glyphs("", font)->empty());
  // The failure names the first character the font cannot show, so that
  // the page can tell the user which one.
  EXPECT_EQ(check_maker_glyphs("AB", font).error(), "UNSUPPORTED_GLYPH: B");
  EXPECT_EQ(check_maker_glyphs("Az", font).error(), "UNSUPPORTED_GLYPH: z");  // glyph 0
  EXPECT_EQ(check_maker_glyphs("Aệ ƯB", font).error(), "UNSUPPORTED_GLYPH: ệ");
  EXPECT_EQ(check_maker_glyphs("A\xff", font).error(), "UNSUPPORTED_GLYPH: \uFFFD");
  // White space needs no glyph: one the font lacks stands as glyph 0.
  EXPECT_EQ(*check_maker_glyphs("A\u00A0\u202F\u3000\uFEFF\u2009A", font),
            (std::vector<std::uint16_t>{5, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(check_maker_glyphs("A\u200BA", font).error(), "UNSUPPORTED_GLYPH: \u200B");
}

}  // namespace
}  // namespace brelvo::maker
