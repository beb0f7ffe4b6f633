// FlattenOutline, contour areas, regions and the text tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fonts/glyph_outlines.h"
#include "storage/font_pack.h"

namespace brelvo::fonts {
namespace {

// A scale at which every curve gets the fewest pieces (2).
constexpr double kTinyScale = 1e-9;

TEST(FlattenOutline, KeepsPointsAndDropsShortContours) {
  FlattenOutline flatten(1.0, CancelFlag());
  flatten.move_to(0, 0);
  flatten.line_to(10, 0);  // two points: dropped at the next move_to
  flatten.move_to(0, 0);
  flatten.line_to(10, 0);
  flatten.line_to(10, 10);
  flatten.line_to(0, 0);  // back to the start: the repeated point stays
  flatten.close();
  flatten.move_to(5, 5);
  flatten.line_to(6, 6);
  flatten.close();  // two points: dropped at close
  flatten.move_to(1, 1);
  flatten.line_to(2, 2);
  flatten.finish();  // and at the caller's finish
  ASSERT_EQ(flatten.contours().size(), 1u);
  const OutlineContour& c = flatten.contours()[0];
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[3].x, 0);
  EXPECT_EQ(c[3].y, 0);
  EXPECT_FALSE(flatten.stopped());
  EXPECT_EQ(flatten.point_total(), 2u + 4u + 2u + 2u);
}

TEST(FlattenOutline, CurvePiecesFollowThePrintedLength) {
  struct Case {
    const char* name;
    double scale;
    bool cubic;
    std::size_t points;  // appended by the curve
  };
  const Case cases[] = {
      {"tiny curve: at least 2 pieces", kTinyScale, false, 2},
      // Control polygon 200 units long at 0.011 mm/unit: 2.2 mm, √27.5 = 5.24 → 6.
      {"quadratic 2.2 mm", 0.011, false, 6},
      // 300 units at 0.01: 3 mm, √37.5 = 6.12 → 7.
      {"cubic 3 mm", 0.01, true, 7},
      {"huge curve: at most 64 pieces", 1000.0, true, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlattenOutline flatten(c.scale, CancelFlag());
    flatten.move_to(0, 0);
    if (c.cubic)
      flatten.curve_to(0, 100, 100, 100, 100, 0);
    else
      flatten.quad_to(100, 0, 100, 100);
    flatten.finish();
    ASSERT_EQ(flatten.contours().size(), 1u);
    const OutlineContour& contour = flatten.contours()[0];
    EXPECT_EQ(contour.size(), 1 + c.points);
    // The last point is exactly the end point.
    EXPECT_EQ(contour.back().x, 100);
    EXPECT_EQ(contour.back().y, c.cubic ? 0 : 100);
  }
}

TEST(FlattenOutline, DegenerateCurvesStillYieldTwoPoints) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FlattenOutline flatten(1.0, CancelFlag());
  flatten.move_to(3, 4);
  flatten.quad_to(3, 4, 3, 4);  // all three points coincide
  flatten.quad_to(nan, 4, 3, 4);
  flatten.curve_to(3, 4, nan, nan, 3, 4);
  flatten.finish();
  ASSERT_EQ(flatten.contours().size(), 1u);
  const OutlineContour& c = flatten.contours()[0];
  ASSERT_EQ(c.size(), 1u + 2 + 2 + 2);
  EXPECT_EQ(c[1].x, 3);
  EXPECT_EQ(c[1].y, 4);
  EXPECT_EQ(c[2].x, 3);
  EXPECT_EQ(c[2].y, 4);
}

TEST(FlattenOutline, StopsAtTheEightyThousandthPoint) {
  FlattenOutline flatten(1.0, CancelFlag());
  flatten.move_to(0, 0);
  for (int i = 1; i < 80'000; ++i) flatten.line_to(static_cast<float>(i % 7), 1);
  EXPECT_EQ(flatten.point_total(), 80'000u);
  EXPECT_FALSE(flatten.stopped());
  flatten.line_to(5, 5);  // the 80,001st point
  EXPECT_TRUE(flatten.stopped());
  EXPECT_EQ(flatten.point_total(), 80'000u);
  // A curve after the limit appends nothing and only moves the pen.
  flatten.quad_to(10, 10, 20, 20);
  flatten.curve_to(1, 1, 2, 2, 30, 30);
  flatten.finish();
  ASSERT_EQ(flatten.contours().size(), 1u);
  EXPECT_EQ(flatten.contours()[0].size(), 80'000u);
  EXPECT_EQ(flatten.contours()[0].back().x, static_cast<float>(79'999 % 7));
}

TEST(FlattenOutline, CurveStopsPartWayAtTheLimit) {
  FlattenOutline flatten(kTinyScale, CancelFlag());
  flatten.move_to(0, 0);
  for (int i = 1; i < 79'999; ++i) flatten.line_to(static_cast<float>(i), 0);
  flatten.quad_to(1, 1, 2, 2);  // 2 points wanted, 1 left
  EXPECT_TRUE(flatten.stopped());
  EXPECT_EQ(flatten.point_total(), 80'000u);
}

TEST(FlattenOutline, CancelStopsAtTheNextPoint) {
  CancelFlag cancel;
  FlattenOutline flatten(1.0, cancel);
  flatten.move_to(0, 0);
  flatten.line_to(1, 0);
  cancel.cancel();
  flatten.line_to(1, 1);
  EXPECT_TRUE(flatten.stopped());
  EXPECT_EQ(flatten.point_total(), 2u);
}

TEST(GlyphOutlines, SignedAreaAndRegions) {
  const OutlineContour ccw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const OutlineContour cw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const OutlineContour sliver = {{0, 0}, {0.001, 0}, {0.001, 0.1}};  // area 0.00005
  const OutlineContour enough = {{0, 0}, {0.003, 0}, {0.003, 0.1}};  // 0.00015
  EXPECT_DOUBLE_EQ(signed_area(ccw), 100);
  EXPECT_DOUBLE_EQ(signed_area(cw), -100);
  EXPECT_EQ(signed_area({}), 0);
  EXPECT_EQ(signed_area({{5, 5}}), 0);
  const auto regions = collect_nonzero_area_contours({cw, sliver, ccw, enough});
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].outer.size(), 4u);
  EXPECT_EQ(regions[0].outer[1].x, 10);
  EXPECT_TRUE(regions[0].holes.empty());
  EXPECT_EQ(regions[1].outer[1].x, 0.003);
}

TEST(GlyphOutlines, TextTests) {
  struct Case {
    std::string text;
    bool control;
    bool white;
  };
  const Case cases[] = {
      {"", false, false},         {"abc", false, false},
      {"a\nb\n", false, true},  // line feeds are no control characters here
      {"a\rb", true, true},       {"a\tb", true, true},
      {"a\u0085b", true, true},   {"a\u007fb", true, false},
      {"a\u009fb", true, false},  {std::string("a\0b", 3), true, false},
      {"a\u00a0b", false, true},  {"a\u3000b", false, true},
      {"a\u200bb", false, false}, {"a\ufeffb", false, false},
      {"a b", false, true},       {"\xff\xfe", false, false},  // ill-formed bytes are stepped over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_control_chars(c.text), c.control);
    EXPECT_EQ(contains_whitespace(c.text), c.white);
  }
}

TEST(GlyphOutlines, ErrorTexts) {
  // The packs ship in the program's folder: the way out of a damaged one
  // is to install the program again (there is nothing to update in the
  // settings), and the pack reader answers this very text.
  EXPECT_EQ(font_pack_invalid_error(), "Gói font không hợp lệ. Hãy cài lại Brelvo.");
  EXPECT_EQ(font_pack_invalid_error(), font_pack::kInvalidPackText);
  EXPECT_EQ(invalid_hole_outline_error(), "Đường bao lỗ font không hợp lệ.");
  EXPECT_EQ(invalid_hole_outline_error().size(), 42u);
}

}  // namespace
}  // namespace brelvo::fonts
