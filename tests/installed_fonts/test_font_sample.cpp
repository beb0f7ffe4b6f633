// The font sample and the three small outline builders: exact text of the
// picture, number format, limits, and the builders' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "font_tree.h"
#include "fonts/outline_builders.h"
#include "installed_fonts/font_sample.h"
#include "installed_fonts/installed_fonts.h"

namespace brelvo::installed_fonts {
namespace {

// Read in binary so the comparison covers the exact bytes. A fixture that can't be opened comes
// back as an empty string, not as an error.
std::string golden(const std::string& name) {
  std::ifstream in(testing::font_fixture(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FontSample, EqualsTheGoldenPicture) {
  auto svg = font_sample_svg(testing::fixture_bytes("sample.ttf"));
  ASSERT_TRUE(svg.has_value()) << svg.error();
  EXPECT_EQ(*svg, golden("sample.svg"));
}

// A font with cubic outlines must give path data too: the first glyph sits at x 0 and its path
// opens with a move.
TEST(FontSample, CffOutlinesDrawToo) {
  auto svg = font_sample_svg(testing::fixture_bytes("sample-cff.otf"));
  ASSERT_TRUE(svg.has_value()) << svg.error();
  EXPECT_NE(svg->find("<path transform=\"translate(0.00 0)\" d=\"M"), std::string::npos);
  EXPECT_NE(svg->find("C"), std::string::npos);  // cubic segments
}

TEST(FontSample, Failures) {
  // A font that has nothing to draw gets a different error constant from bytes that are no font at
  // all.
  EXPECT_EQ(font_sample_svg(testing::fixture_bytes("blank.ttf")).error(), kSampleEmptyText);
  std::vector<std::uint8_t> junk(64, 7);
  EXPECT_EQ(font_sample_svg(junk).error(), kFontUnavailableText);
  EXPECT_EQ(installed_font_sample("system:" + std::string(64, '0')).error(), kFontUnavailableText);
}

TEST(FontSample, ThroughTheRegistry) {
  testing::FontTree tree;
  tree.add(tree.system1(), "sample.ttf", "sample.ttf");
  // The id is worked out from the file's bytes and nothing is listed first, so the sample call has
  // to find the font under the tree's roots by itself.
  auto svg = installed_font_sample(font_id_digest(testing::fixture_bytes("sample.ttf")));
  ASSERT_TRUE(svg.has_value()) << svg.error();
  EXPECT_EQ(*svg, golden("sample.svg"));
}

TEST(SvgNumbers, TwoDecimalsTiesToEven) {
  // 0.125 and 0.375 are exact in binary, so they are true ties: 0.125 goes down to the even 2 and
  // 0.375 up to the even 8. A small negative keeps its sign, and 1e20f prints the nearest float's
  // full value without an exponent.
  const std::pair<float, const char*> cases[] = {
      {0.125f, "0.12"},    {0.375f, "0.38"},
      {-2.5f, "-2.50"},    {0.f, "0.00"},
      {1000.f, "1000.00"}, {25.000000f, "25.00"},
      {-0.001f, "-0.00"},  {1e20f, "100000002004087734272.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_svg_number(value), text) << value;
}

TEST(SvgPathWriter, WritesCommandsAndStopsOnBadInput) {
  SvgPathWriter triangle;
  triangle.move_to(0, 0);
  triangle.line_to(100, 0);
  triangle.line_to(50, 80);
  triangle.close();
  triangle.move_to(1, 2);
  triangle.quad_to(1, 2, 3, 4);
  triangle.curve_to(1, 2, 3, 4, 5, 6);
  // Each drawing command ends in a space but Z does not, so the second contour's M follows it
  // directly.
  EXPECT_EQ(triangle.text,
            "M0.00 0.00 L100.00 0.00 L50.00 80.00 ZM1.00 2.00 Q1.00 2.00 3.00 4.00 "
            "C1.00 2.00 3.00 4.00 5.00 6.00 ");
  EXPECT_FALSE(triangle.overflow);

  // A command with a non-finite coordinate writes nothing, not even its letter, and sets overflow.
  // The flag sticks: the valid line after it is dropped too.
  SvgPathWriter bad;
  bad.move_to(1, 1);
  bad.quad_to(1, std::numeric_limits<float>::infinity(), 2, 2);
  bad.line_to(3, 3);
  EXPECT_TRUE(bad.overflow);
  EXPECT_EQ(bad.text, "M1.00 1.00 ");

  SvgPathWriter long_path;
  while (!long_path.overflow) long_path.line_to(12345.5f, 12345.5f);
  // Each line adds 19 characters ("L12345.50 12345.50 "). The text ends just past the limit, so
  // the command that crosses it is kept whole; after that even close adds nothing.
  EXPECT_GT(long_path.text.size(), kMaxGlyphPathBytes);
  EXPECT_LT(long_path.text.size(), kMaxGlyphPathBytes + 40);
  const std::size_t stopped = long_path.text.size();
  long_path.close();
  EXPECT_EQ(long_path.text.size(), stopped);
}

// The top is that of the curve, not of its control points: the quadratic peaks at half its control
// height (50 of 100), the cubic at three quarters (75). A NaN point leaves the top at its starting
// value, 5.
TEST(ExtentOutline, ReachesCurveExtremes) {
  fonts::ExtentOutline quad(0, 0);
  quad.move_to(0, 0);
  quad.quad_to(50, 100, 100, 0);
  EXPECT_DOUBLE_EQ(quad.top, 50);
  fonts::ExtentOutline line(0, 0);
  line.move_to(0, 0);
  line.line_to(0, 100);
  EXPECT_DOUBLE_EQ(line.top, 100);
  fonts::ExtentOutline cubic(0, 0);
  cubic.move_to(0, 0);
  cubic.curve_to(0, 100, 100, 100, 100, 0);
  EXPECT_DOUBLE_EQ(cubic.top, 75);
  fonts::ExtentOutline nan(0, 5);
  nan.line_to(0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_DOUBLE_EQ(nan.top, 5);
}

// Rings as text, for readable comparisons.
std::string text_of(const Ring& ring) {
  std::string out;
  for (const auto& p : ring)
    out += "(" + format_svg_number(p.x) + " " + format_svg_number(p.y) + ")";
  return out;
}

// Changes the outline it is given, then returns a copy of its rings. A contour that was never
// closed must show up here as well.
std::vector<Ring> rings_of(fonts::PolylineOutline& outline) {
  outline.drop_closing_duplicates();
  return outline.rings;
}

TEST(PolylineOutline, CurvePieces) {
  // A quadratic whose control point is the chord's midpoint is straight: 1 piece.
  fonts::PolylineOutline straight(1, 0, 0, 0.1);
  // The move, the one curve piece and the line give one point each, hence 3.
  straight.move_to(0, 0);
  straight.quad_to(50, 0, 100, 0);
  straight.line_to(0, 10);
  auto rings = rings_of(straight);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 3u);
  // Tolerance 0 counts as 0.0001; a big curve is capped at 64 pieces.
  fonts::PolylineOutline fine(1, 0, 0, 0);
  fine.move_to(0, 0);
  fine.quad_to(500, 1000, 1000, 0);
  // 64 pieces plus the starting point; ring is the contour still being drawn, as nothing has
  // closed it.
  EXPECT_EQ(fine.ring.size(), 65u);
  // The transform turns y downward and offsets.
  fonts::PolylineOutline moved(2, 10, 20, 1);
  moved.move_to(1, 1);
  // x = 10 + 2·1 = 12 and y = 20 − 2·1 = 18.
  EXPECT_DOUBLE_EQ(moved.ring[0].x, 12);
  EXPECT_DOUBLE_EQ(moved.ring[0].y, 18);
}

TEST(PolylineOutline, ClosingRules) {
  // Straight back to the start, then closed: A B C A becomes C A B.
  fonts::PolylineOutline lines(1, 0, 0, 1);
  lines.move_to(0, 0);
  lines.line_to(10, 0);
  lines.line_to(10, 10);
  lines.line_to(0, 0);
  lines.close();
  ASSERT_EQ(lines.rings.size(), 1u);
  // The repeated A is dropped and the ring starts at C; y is −10 because the transform flips it.
  EXPECT_EQ(text_of(lines.rings[0]), "(10.00 -10.00)(0.00 0.00)(10.00 0.00)");
  // Ending in a curve keeps the first point first.
  fonts::PolylineOutline curve(1, 0, 0, 0.1);
  curve.move_to(0, 0);
  curve.line_to(10, 0);
  curve.quad_to(10, 10, 0, 0);
  curve.close();
  ASSERT_EQ(curve.rings.size(), 1u);
  EXPECT_EQ(text_of({curve.rings[0].front()}), "(0.00 0.00)");
  // Two points, or a ring that collapses to two, leave nothing.
  fonts::PolylineOutline short_one(1, 0, 0, 1);
  // The second move ends the first contour at two points. The next has three, but its last repeats
  // its first, which leaves two again.
  short_one.move_to(0, 0);
  short_one.line_to(1, 1);
  short_one.move_to(5, 5);
  short_one.line_to(6, 6);
  short_one.line_to(5, 5);
  short_one.close();
  EXPECT_TRUE(rings_of(short_one).empty());
}

}  // namespace
}  // namespace brelvo::installed_fonts
