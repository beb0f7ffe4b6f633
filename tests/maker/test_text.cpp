// Maker text and plates: the option checks of the layout, line pitch,
// tracking and units, contour orientation and order, the block's anchor
// beside the picture, the plate raster's density and limits, the plate's
// cover of the letters, and whole keychain builds with text through the
// assembler and the C interface, every part closed and consistently
// oriented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/base64.h"
#include "maker/maker_api.h"
#include "maker/products.h"
#include "maker/snapshot.h"
#include "maker/text.h"
#include "maker/vectorize.h"
#include "product_corpus.h"
#include "text_fonts.h"

namespace brelvo::maker {
namespace {

using json::Json;
using testing::fixture_font;
using testing::read_font_file;

// Starts from the two members "s" and "font", then copies the members of extra over them, so a row
// can add a member or replace one of these two. A null in extra is stored as a null member and not
// dropped, which the "plateOn null" and "curve null" rows rely on. The font's name is plain data
// here: the font bytes go to the layout separately.
Json option(const std::string& s, Json extra = Json::object()) {
  Json o = {{"s", s}, {"font", "BeVietnamProBold"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = *it;
  return o;
}

// Passes a fresh flag that nobody cancels; the cancellation check calls layout_maker_text directly
// with its own flag.
Expected<MakerTextLayout> lay_out(const std::vector<std::uint8_t>& font, const Json& o) {
  return layout_maker_text(font, o, CancelFlag());
}

// Folds success and failure into one string, so a table can state both in a single column: "ok"
// for a layout, otherwise the exact error text.
std::string failure_of(const std::vector<std::uint8_t>& font, const Json& o) {
  auto out = lay_out(font, o);
  return out ? std::string("ok") : out.error();
}

// Many rows come in pairs on either side of a limit, which shows the limits are inclusive: size 40
// passes and 41 fails, offX -400 passes and 400.5 fails, plateSmooth 4 passes and 4.5 fails. A
// null member is refused and not read as a missing one, and a missing glyph is named in the error.
TEST(MakerText, OptionFailures) {
  const auto tiny = fixture_font("tiny.ttf");
  // Without font bytes a row could fail for the font instead of for its option, so the test stops
  // here.
  ASSERT_FALSE(tiny.empty());
  struct Row {
    const char* name;
    Json option;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"not an object", Json::array({"AH"}), "INVALID_MAKER_TEXT"},
      {"unknown member", option("AH", {{"colour", 1}}), "INVALID_MAKER_TEXT"},
      {"plateOn text", option("AH", {{"plateOn", "yes"}}), "INVALID_MAKER_TEXT"},
      {"plateOn null", option("AH", {{"plateOn", nullptr}}), "INVALID_MAKER_TEXT"},
      {"plateOn false", option("AH", {{"plateOn", false}}), "ok"},
      {"size text", option("AH", {{"size", "8"}}), "INVALID_MAKER_TEXT"},
      {"tab", option("A\tH"), "INVALID_MAKER_TEXT"},
      {"carriage return", option("A\r\nH"), "INVALID_MAKER_TEXT"},
      {"size 41", option("AH", {{"size", 41}}), "INVALID_MAKER_TEXT"},
      {"size 40", option("AH", {{"size", 40}}), "ok"},
      {"track -16", option("AH", {{"track", -16}}), "INVALID_MAKER_TEXT"},
      {"lineGap 0.4", option("AH", {{"lineGap", 0.4}}), "INVALID_MAKER_TEXT"},
      {"gap 21", option("AH", {{"gap", 21}}), "INVALID_MAKER_TEXT"},
      {"textH 6.5", option("AH", {{"textH", 6.5}}), "INVALID_MAKER_TEXT"},
      {"plateW 0.2", option("AH", {{"plateW", 0.2}}), "INVALID_MAKER_TEXT"},
      {"plateH 9", option("AH", {{"plateH", 9}}), "INVALID_MAKER_TEXT"},
      {"curve 101", option("AH", {{"curve", 101}}), "INVALID_MAKER_TEXT"},
      {"curve -100.5", option("AH", {{"curve", -100.5}}), "INVALID_MAKER_TEXT"},
      {"curve null", option("AH", {{"curve", nullptr}}), "INVALID_MAKER_TEXT"},
      {"offX 400.5", option("AH", {{"offX", 400.5}}), "INVALID_MAKER_TEXT"},
      {"offX -400", option("AH", {{"offX", -400}}), "ok"},
      {"offY -401", option("AH", {{"offY", -401}}), "INVALID_MAKER_TEXT"},
      {"offY 400", option("AH", {{"offY", 400}}), "ok"},
      {"plateSmooth -0.1", option("AH", {{"plateSmooth", -0.1}}), "INVALID_MAKER_TEXT"},
      {"plateSmooth 4.5", option("AH", {{"plateSmooth", 4.5}}), "INVALID_MAKER_TEXT"},
      {"plateSmooth 4", option("AH", {{"plateSmooth", 4}}), "ok"},
      // What the native gate leaves to the geometry program is laid out
      // here too, under the program's own limits.
      {"another font", Json{{"s", "AH"}, {"font", "Kanit"}}, "ok"},
      {"bent", option("AH", {{"curve", 20}}), "ok"},
      {"bent down fully", option("AH", {{"curve", -100}}), "ok"},
      {"offset", option("AH", {{"offX", 1}}), "ok"},
      {"smoothed plate", option("AH", {{"plateSmooth", 1}}), "ok"},
      {"on the picture", option("AH", {{"side", "on"}}), "ok"},
      {"side middle", option("AH", {{"side", "middle"}}), "INVALID_MAKER_TEXT"},
      {"unit cm", option("AH", {{"unit", "cm"}}), "INVALID_MAKER_TEXT"},
      {"unit a number", option("AH", {{"unit", 25.4}}), "INVALID_MAKER_TEXT"},
      {"side null", option("AH", {{"side", nullptr}}), "INVALID_MAKER_TEXT"},
      {"no s", Json{{"font", "BeVietnamProBold"}}, "INVALID_MAKER_TEXT"},
      {"no font", Json{{"s", "AH"}}, "INVALID_MAKER_TEXT"},
      {"201 units", option(std::string(201, 'A')), "INVALID_MAKER_TEXT"},
      {"200 units", option(std::string(200, 'A')), "ok"},
      {"missing glyph", option("AZ"), "UNSUPPORTED_GLYPH: Z"},
      {"missing glyph on line 2", option("A\nHZ"), "UNSUPPORTED_GLYPH: Z"},
      // Pasted text brings no-break spaces the font may lack: white space
      // needs no glyph (tiny.ttf maps none of these).
      {"no-break space", option("A\u00A0H"), "ok"},
      {"narrow no-break space", option("A\u202FH"), "ok"},
      {"ideographic space", option("A\u3000H"), "ok"},
      {"zero-width no-break space", option("\uFEFFAH"), "ok"},
      {"spaces only", option("   "), "EMPTY_MAKER_TEXT"},
      {"line feeds only", option("\n\n"), "EMPTY_MAKER_TEXT"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const Row& row : rows) {
    EXPECT_EQ(failure_of(tiny, row.option), row.expected) << row.name;
  }
  // Five bytes that are no font. With a valid option the font error shows; with size 1 the option
  // error must win, which fixes the order of the two checks.
  const std::vector<std::uint8_t> junk = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(failure_of(junk, option("AH")), "INVALID_MAKER_FONT");
  // The option is checked before the font is read.
  EXPECT_EQ(failure_of(junk, option("AH", {{"size", 1}})), "INVALID_MAKER_TEXT");
  // The flag is set before the call, so the layout has to notice it although both the option and
  // the font are good.
  CancelFlag cancelled;
  cancelled.cancel();
  EXPECT_EQ(layout_maker_text(tiny, option("AH"), cancelled).error(), "Đã hủy dựng Maker.");
}

// Pitch and tracking are measured as differences between two layouts. The glyphs' own extents
// cancel out, so the expected numbers need no knowledge of the letter shapes.
TEST(MakerText, LinePitchTrackingAndUnits) {
  const auto tiny = fixture_font("tiny.ttf");
  const auto height = [&](const std::string& s, Json extra = Json::object()) {
    return lay_out(tiny, option(s, extra)).value().height;
  };
  const auto width = [&](const std::string& s, Json extra = Json::object()) {
    return lay_out(tiny, option(s, extra)).value().width;
  };
  // An empty line between two adds one pitch (1.15 em of 8 mm).
  EXPECT_NEAR(height("H\n\nH") - height("H\nH"), 1.15 * 8, 1e-9);
  // A trailing line feed changes nothing visible (the block is centred
  // again on its own box).
  const auto trailing = lay_out(tiny, option("AH\n")).value();
  const auto plain = lay_out(tiny, option("AH")).value();
  // The counts are asserted before the loops index both layouts with one index; a shorter list
  // would otherwise be read past its end. For holes the number is compared, not their points.
  ASSERT_EQ(trailing.polygons.size(), plain.polygons.size());
  for (std::size_t i = 0; i < plain.polygons.size(); ++i) {
    ASSERT_EQ(trailing.polygons[i].outer.size(), plain.polygons[i].outer.size());
    ASSERT_EQ(trailing.polygons[i].holes.size(), plain.polygons[i].holes.size());
    for (std::size_t j = 0; j < plain.polygons[i].outer.size(); ++j) {
      EXPECT_NEAR(trailing.polygons[i].outer[j].x, plain.polygons[i].outer[j].x, 1e-9);
      EXPECT_NEAR(trailing.polygons[i].outer[j].y, plain.polygons[i].outer[j].y, 1e-9);
    }
  }
  EXPECT_NEAR(trailing.height, plain.height, 1e-9);
  // Tracking adds a step between letters, not after the last one.
  EXPECT_NEAR(width("HHH") - width("HHH", {{"track", -15}}), 2 * 0.15 * 8, 1e-9);
  // 40 pt is a 14.11 mm em: the pitch of two lines tells.
  const double pitch =
      height("H\nH", {{"size", 40}, {"unit", "pt"}}) - height("H", {{"size", 40}, {"unit", "pt"}});
  // Dividing by the 1.15 line pitch leaves the em in millimetres: 40 x 25.4 / 72 = 14.111, which
  // is within 0.005 of 14.11. It also shows that size 40 is accepted in points.
  EXPECT_NEAR(pitch / 1.15, 14.11, 0.005);
  // Tracking keeps the ink centred: both lines of a block stay centred on
  // the same axis whatever their lengths.
  for (double track : {-15.0, 0.0, 60.0}) {
    // The short line is on top on purpose. The block is centred on its whole box, which the longer
    // "HHH" sets, so the single "H" shows whether each line is centred by its ink or shifted by a
    // leftover tracking step.
    const MakerTextLayout layout = lay_out(tiny, option("H\nHHH", {{"track", track}})).value();
    double top_min = 1e9, top_max = -1e9;
    for (const MakerPolygon& polygon : layout.polygons) {
      for (const Point& p : polygon.outer) {
        // The block is centred on y = 0 and its two lines are equally high, so points above zero
        // belong to the first line. The comma keeps both updates under the one condition.
        if (p.y > 0) top_min = std::min(top_min, p.x), top_max = std::max(top_max, p.x);
      }
    }
    // Minimum plus maximum is twice the centre, so a sum of zero means the line sits on the axis.
    EXPECT_NEAR(top_min + top_max, 0, 1e-9) << track;
  }
}

// White space the font lacks draws nothing (not the font's box of a
// missing glyph) and moves the pen by that glyph's advance.
TEST(MakerText, WhiteSpaceWithoutAGlyphOnlyAdvances) {
  const auto tiny = fixture_font("tiny.ttf");
  const MakerTextLayout plain = lay_out(tiny, option("AH")).value();
  // The width gained by an ordinary space between the letters is that glyph's advance in
  // millimetres. It serves as the unit for the ratios below, hence the check that it is positive
  // before anything is divided by it.
  const double space = lay_out(tiny, option("A H")).value().width - plain.width;
  ASSERT_GT(space, 0);
  for (const char* ws : {"\u00A0", "\u202F", "\u3000", "\uFEFF"}) {
    const MakerTextLayout spaced = lay_out(tiny, option(std::string("A") + ws + "H")).value();
    // A box drawn for the missing glyph would add a polygon, so an equal count shows that nothing
    // was drawn.
    EXPECT_EQ(spaced.polygons.size(), plain.polygons.size()) << ws;
    // Glyph 0 is 600 units wide, the space 250.
    EXPECT_NEAR((spaced.width - plain.width) / space, 600.0 / 250.0, 1e-9) << ws;
  }
}

// Pins what later steps can build on: outer rings have positive signed area and holes negative,
// the block is centred on the origin, and width and height are those of the ink box and not sums
// of advances.
TEST(MakerText, OrientationOrderAndCentring) {
  const auto dejavu = read_font_file(testing::kDejaVuBold);
  ASSERT_FALSE(dejavu.empty());
  const MakerTextLayout layout = lay_out(dejavu, option("Ô Bà\nỞ đây", {{"size", 12}})).value();
  ASSERT_FALSE(layout.polygons.empty());
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  std::size_t holes = 0;
  for (const MakerPolygon& polygon : layout.polygons) {
    // Positive signed area means counter-clockwise with y pointing up; the holes below must run
    // the other way.
    EXPECT_GT(contour_signed_area(polygon.outer), 0);
    for (const Contour& hole : polygon.holes) {
      EXPECT_LT(contour_signed_area(hole), 0);
      ++holes;
    }
    for (const Point& p : polygon.outer) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
  }
  EXPECT_GE(holes, 4u);  // Ô, B, à, Ở, đ
  EXPECT_NEAR(min_x + max_x, 0, 1e-9);
  EXPECT_NEAR(min_y + max_y, 0, 1e-9);
  // Measured from the outer points alone, since a hole lies within its outer ring and cannot widen
  // the box.
  EXPECT_NEAR(layout.width, max_x - min_x, 1e-12);
  EXPECT_NEAR(layout.height, max_y - min_y, 1e-12);
  // Stable order: the same call gives the same list, and the first line's
  // letters (on top) come first, left to right.
  EXPECT_EQ(lay_out(dejavu, option("Ô Bà\nỞ đây", {{"size", 12}})).value().polygons,
            layout.polygons);
  // Checking one point of the first and of the last polygon is enough to tell the lines apart: the
  // first line lies above the centre and the second below it.
  EXPECT_GT(layout.polygons.front().outer.front().y, 0);
  EXPECT_LT(layout.polygons.back().outer.front().y, 0);
  // Decomposed marks are composed first: the same letters either way.
  EXPECT_EQ(lay_out(dejavu, option("O\xCC\x82")).value().polygons,
            lay_out(dejavu, option("Ô")).value().polygons);
}

// A hand-made layout of one counter-clockwise rectangle round the origin, so the plate tests need
// no font and have exact numbers: 8 by 4 gives corners (-4, -2) and (4, 2). The width and height
// must match the rectangle, as a real layout's do.
MakerTextLayout square_layout(double w, double h) {
  MakerTextLayout layout;
  layout.polygons.push_back(
      {{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}, {}});
  layout.width = w;
  layout.height = h;
  return layout;
}

// The middle of the bounding box, not the centroid. Holes are left out and a polygon with an empty
// outer ring adds nothing. Without a single point the start values cancel and the result is (0,
// 0), so a caller has to check for an empty list itself.
Point centre_of(const std::vector<MakerPolygon>& polygons) {
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (const MakerPolygon& polygon : polygons) {
    for (const Point& p : polygon.outer) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
  }
  return {(min_x + max_x) / 2, (min_y + max_y) / 2};
}

// The second polygon of the picture has no outer ring and a hole far away at 500; it must not
// stretch the picture's box. The box's centre is (10, 5), and the block is centred on it along the
// side it is placed at.
TEST(MakerPlate, AnchorsBesideThePicture) {
  // A picture box from (-10, -5) to (30, 15) and a 8 x 4 mm block.
  const std::vector<MakerPolygon> picture = {
      {{{-10, -5}, {30, -5}, {30, 15}, {-10, 15}}, {{{0, 0}, {1, 0}, {1, 1}}}},
      {{}, {{{500, 500}, {501, 500}, {501, 501}}}}};
  const MakerTextLayout block = square_layout(8, 4);
  // A null side means that the member is left out of the option, not that it is set to null.
  struct Row {
    Json side;
    Json gap;
    Point centre;
  };
  // With half sizes 4 and 2, "right" gives 30 + 4 = 34 and "top" gives 15 + 2 = 17. The gap is
  // added outwards: top with 2.5 gives 19.5, and right with -8 gives 26, over the picture. A
  // missing side or a number falls back to right, while an unknown word goes to the bottom. The
  // layout refuses such words, but this function is called here without it.
  const std::vector<Row> rows = {
      {"top", 0, {10, 17}},    {"left", 0, {-14, 5}},   {"right", 0, {34, 5}},
      {"bottom", 0, {10, -7}}, {"middle", 0, {10, -7}}, {nullptr, 0, {34, 5}},
      {7, 0, {34, 5}},         {"right", -8, {26, 5}},  {"top", 2.5, {10, 19.5}},
  };
  for (const Row& row : rows) {
    // The plate is switched off so that the letters' position is tested alone.
    Json o = option("A", {{"gap", row.gap}, {"plateOn", false}});
    if (!row.side.is_null()) o["side"] = row.side;
    const MakerTextGeometry geometry = build_maker_text(block, o, picture, 0, CancelFlag()).value();
    EXPECT_TRUE(geometry.plate.empty());
    const Point c = centre_of(geometry.letters);
    EXPECT_NEAR(c.x, row.centre.x, 1e-12) << row.side.dump();
    EXPECT_NEAR(c.y, row.centre.y, 1e-12) << row.side.dump();
  }
}

// Density falls as the block grows, from 40 cells per millimetre for a small block to 12 for a 500
// mm one, and then further if the cell count is over the budget.
TEST(MakerPlate, RasterDensityAndLimits) {
  EXPECT_EQ(plan_plate_raster(3, 5, {0, 0}, 1.2).cells_per_mm, 40);
  EXPECT_EQ(plan_plate_raster(60, 10, {0, 0}, 1.2).cells_per_mm, 20);
  // A 500 mm block starts at 12 cells/mm and falls by quarters until it
  // fits the budget or reaches 6 or less.
  const PlateRaster wide = plan_plate_raster(500, 20, {0, 0}, 1.2);
  EXPECT_EQ(wide.cells_per_mm, 12);
  EXPECT_LE(wide.cols * wide.rows, kPlateCellBudget);
  // Two steps are taken here: 12 to 9 to 6.75, at which point the raster fits the budget.
  const PlateRaster tall = plan_plate_raster(500, 120, {0, 0}, 1.2);
  EXPECT_EQ(tall.cells_per_mm, 12 * 0.75 * 0.75);
  EXPECT_LE(tall.cols * tall.rows, kPlateCellBudget);
  const PlateRaster huge = plan_plate_raster(500, 500, {0, 0}, 1.2);
  // The third step gives 5.0625, which is below 6, so the reduction ends there although the raster
  // is still over the budget. The budget is therefore a target and not a hard cap on what the plan
  // returns.
  EXPECT_EQ(huge.cells_per_mm, 12 * 0.75 * 0.75 * 0.75);
  EXPECT_GT(huge.cols * huge.rows, kPlateCellBudget);
  // A border of 1 leaves a 2.5 mm margin on each side here. The origin is the raster's lower
  // corner, at (23.5, 0.5), and the width is 8 + 5 = 13 mm, or 520 columns at 40 cells per
  // millimetre.
  const PlateRaster placed = plan_plate_raster(8, 4, {30, 5}, 1);
  EXPECT_DOUBLE_EQ(placed.origin.x, 30 - 4 - 2.5);
  EXPECT_DOUBLE_EQ(placed.origin.y, 5 - 2 - 2.5);
  EXPECT_EQ(placed.cols, static_cast<std::uint64_t>(std::ceil(13 * 40.0)));

  // A line of about 340 mm exceeds the mask operations' 4,096 columns.
  const std::vector<MakerPolygon> picture = {{{{0, 0}, {10, 0}, {10, 10}}, {}}};
  const CancelFlag cancel;
  EXPECT_EQ(build_maker_text(square_layout(340, 8), option("A"), picture, 0, cancel).error(),
            "INVALID_MAKER_MASK");
  // At 12 cells per millimetre 4,096 columns span about 341.3 mm. A 340 mm line then has hardly
  // any room for its margins, while 334 mm leaves some 7 mm for them.
  EXPECT_TRUE(build_maker_text(square_layout(334, 8), option("A"), picture, 0, cancel));
  CancelFlag cancelled;
  cancelled.cancel();
  EXPECT_EQ(build_maker_text(square_layout(10, 8), option("A"), picture, 0, cancelled).error(),
            "Đã hủy dựng Maker.");
}

// Even-odd test: each ring that contains the point flips the answer, so a point in an outer ring
// and in its hole flips twice and counts as outside. The order of the rings does not matter, but
// outer rings must not overlap, or a point in two of them would also count as outside.
bool inside(const std::vector<MakerPolygon>& polygons, const Point& p) {
  bool in = false;
  for (const MakerPolygon& polygon : polygons) {
    in ^= point_in_contour(p, polygon.outer);
    for (const Contour& hole : polygon.holes) in ^= point_in_contour(p, hole);
  }
  return in;
}

// Distance from the point to the nearest edge of any ring, holes included. It appears in the
// failure message of the cover test, where it tells how far a point missed the plate.
double edge_distance(const std::vector<MakerPolygon>& polygons, const Point& q) {
  double best = 1e9;
  const auto scan = [&](const Contour& c) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      const Point& a = c[i];
      // The modulo joins the last point to the first, since a contour does not repeat its start.
      const Point& b = c[(i + 1) % c.size()];
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double len2 = dx * dx + dy * dy;
      // The position of the point's foot along the edge, 0 at a and 1 at b. An edge without length
      // uses 0, which avoids a division by zero and measures to the point itself.
      double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
      // Keeps the foot on the segment. For the edge (0, 0) to (10, 0) and the point (12, 0), t is
      // 1.2 and becomes 1, so the distance is 2 and not 0.
      t = std::clamp(t, 0.0, 1.0);
      best = std::min(best, std::hypot(q.x - a.x - t * dx, q.y - a.y - t * dy));
    }
  };
  for (const MakerPolygon& polygon : polygons) {
    scan(polygon.outer);
    for (const Contour& hole : polygon.holes) scan(hole);
  }
  return best;
}

// Runs the real layout and plate build for a thin, a middle and a wide border, then probes the
// finished plate with points round the letters' outlines.
TEST(MakerPlate, CoversTheLettersAndTheBorder) {
  const auto dejavu = read_font_file(testing::kDejaVuBold);
  const std::vector<MakerPolygon> picture = {{{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, {}}};
  for (double border : {0.3, 1.2, 3.0}) {
    const Json o = option("Ở đây\nxin chào", {{"plateW", border}, {"size", 6}});
    const MakerTextLayout layout = lay_out(dejavu, o).value();
    const MakerTextGeometry geometry =
        build_maker_text(layout, o, picture, 0.5, CancelFlag()).value();
    ASSERT_FALSE(geometry.plate.empty());
    // Every letter point, and every point a border (less the tracer's
    // tolerance) away from one, lies on the plate, which is centred on the
    // letters.
    std::size_t points = 0;
    for (const MakerPolygon& polygon : geometry.letters) {
      for (const Point& p : polygon.outer) {
        ++points;
        // Eight directions, 45 degrees apart, sample the circle round each outline point.
        for (int k = 0; k < 8; ++k) {
          const double a = k * 3.14159265358979 / 4;
          const double reach = border - 0.1;  // the tracer's simplification and a cell
          const Point q{p.x + reach * std::cos(a), p.y + reach * std::sin(a)};
          // ASSERT ends the test at the first miss, since one fault in the plate would otherwise
          // repeat for a great many points.
          ASSERT_TRUE(inside(geometry.plate, q))
              << border << " " << q.x << " " << q.y << " edge " << edge_distance(geometry.plate, q)
              << " letter point " << p.x << " " << p.y;
        }
        ASSERT_TRUE(inside(geometry.plate, p));
      }
    }
    // Guards against passing without work: with few or no letter points the loops above would
    // prove little.
    EXPECT_GT(points, 100u);
    const Point letters = centre_of(geometry.letters);
    const Point plate = centre_of(geometry.plate);
    EXPECT_NEAR(letters.x, plate.x, 0.1);
    EXPECT_NEAR(letters.y, plate.y, 0.1);
    // The letters start at the picture's right edge, x = 10, whatever the border is. The plate's
    // border is not added to the distance, so a wide plate reaches back under the picture.
    EXPECT_NEAR(letters.x, 10 + layout.width / 2, 1e-9);
  }
}

// Wraps a text option in a complete keychain request whose picture is a small red disc on white,
// encoded as base64 RGBA the way a request carries it.
MakerRequest text_request(const Json& text, const Json& values = Json::object()) {
  MakerRequest request;
  request.mode = "keychain";
  for (auto it = values.begin(); it != values.end(); ++it) request.values[it.key()] = *it;
  const testing::TestPicture disc = testing::disc_on_white(48, {200, 30, 30});
  request.image = {disc.width, disc.height, base64::encode(disc.rgba)};
  request.text = text;
  return request;
}

// Runs the two stages in order, first the snapshot and then the assembly; a failed snapshot
// returns its error at once. The font is taken by value, so the span made from it views this
// call's own copy, which lives until the assembly has returned.
Expected<Output> build(const MakerRequest& request, std::optional<std::vector<std::uint8_t>> font) {
  const CancelFlag cancel;
  BRELVO_TRY(MakerSnapshot snapshot, build_maker_snapshot(request, cancel));
  // Stays unset when there is no font, which is how the assembler tells a missing font from one
  // that is present but unreadable.
  std::optional<std::span<const std::uint8_t>> bytes;
  if (font) bytes = std::span<const std::uint8_t>(*font);
  return assemble_product(request, snapshot, bytes, cancel);
}

// Returns a pointer into the output's own list, valid while that output lives and its parts are
// not moved, or null when no part has this id. A part without an "editKey" makes at() throw.
const Part* find_part(const Output& output, const std::string& id) {
  for (const Part& part : output.parts) {
    if (part.extras.at("editKey") == id) return &part;
  }
  return nullptr;
}

TEST(MakerTextProduct, PlateAndLettersOnTheKeychain) {
  const auto dejavu = read_font_file(testing::kDejaVuBold);
  const auto cff = fixture_font("tiny-cff.otf");
  ASSERT_TRUE(maker_request_supported_natively(text_request(option("Xin chào"))));
  EXPECT_EQ(build(text_request(option("Xin chào")), std::nullopt).error(), "MAKER_FONT_REQUIRED");
  // A blank text needs no font and adds nothing.
  const Output plain = build(text_request(option(" \t ")), std::nullopt).value();
  // The layout reports blank text as an error, so the successful build shows that the assembler
  // treats it as no text at all.
  EXPECT_EQ(find_part(plain, "Chu"), nullptr);

  // The font pointers refer to the two local vectors above, which outlive the rows. plate_h is 0
  // for a row without a plate, so it doubles as the height the letters start from.
  struct Row {
    Json text;
    const std::vector<std::uint8_t>* font;
    double plate_h;
    double text_h;
    bool plate;
  };
  const std::vector<Row> rows = {
      {option("Xin chào\nViệt Nam"), &dejavu, 2, 1.2, true},
      {option("HOA", {{"plateH", 3.5}, {"textH", 0.8}, {"side", "top"}}), &cff, 3.5, 0.8, true},
      {option("Ở ĐÂY", {{"plateOn", false}, {"textH", 2}, {"side", "left"}, {"gap", -8}}), &dejavu,
       0, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.dump());
    const Output output = build(text_request(row.text), *row.font).value();
    const Part* letters = find_part(output, "Chu");
    // Stops before the pointer is used; without letters the checks below would read through null.
    ASSERT_NE(letters, nullptr);
    EXPECT_EQ(letters->role, "chu");
    const Part* plate = find_part(output, "Chu-de");
    EXPECT_EQ(plate != nullptr, row.plate);
    // Checks the picture's parts along with the text's, as adding text must not open or flip any
    // of them.
    for (const Part& part : output.parts) {
      const testing::MeshCheck check = testing::check_mesh(part.triangles);
      EXPECT_TRUE(check.closed) << part.extras.at("editKey");
      // In a closed mesh a positive signed volume means that the triangles face outwards.
      EXPECT_GT(check.volume, 0) << part.name;
    }
    // Heights before the closing pass lifts nothing: the plate stands on
    // the bed and the letters on the plate (or on the bed).
    EXPECT_DOUBLE_EQ(letters->extras.at("z0").get<double>(), row.plate_h);
    // The first row states no heights and so pins the defaults: 2 + 1.2 = 3.2. Without a plate the
    // letters run from 0 to 2.
    EXPECT_DOUBLE_EQ(letters->extras.at("z1").get<double>(), row.plate_h + row.text_h);
    if (plate) {
      EXPECT_EQ(plate->role, "chude");
      EXPECT_DOUBLE_EQ(plate->extras.at("z0").get<double>(), 0);
      EXPECT_DOUBLE_EQ(plate->extras.at("z1").get<double>(), row.plate_h);
    }
  }
}

// Sends the same kind of build as JSON through the C functions, walking the font list from missing
// to good, then through three bad entries that must each fail with their own error.
TEST(MakerTextProduct, BuildsThroughTheCInterface) {
  const auto dejavu = read_font_file(testing::kDejaVuBold);
  const testing::TestPicture disc = testing::disc_on_white(48, {200, 30, 30});
  Json call = json::parse(testing::maker_call("keychain", Json::object(), disc)).value();
  call["request"]["text"] = option("Hà Nội");
  // The JSON stays in a named string so that its pointer holds during the call. Data and status
  // are copied out before the result is freed, because the data pointer belongs to the result. On
  // failure the same bytes carry the error text.
  const auto run = [](const Json& c) {
    const std::string text = json::dump(c);
    BrelvoMakerResult* r = brelvo_maker_run("build", text.data(), text.size());
    std::string bytes(reinterpret_cast<const char*>(brelvo_maker_result_data(r)),
                      brelvo_maker_result_size(r));
    const bool ok = brelvo_maker_result_ok(r);
    brelvo_maker_result_free(r);
    return std::make_pair(ok, bytes);
  };
  EXPECT_EQ(run(call).second, "MAKER_FONT_REQUIRED");
  call["fonts"] = Json::array({{{"name", "BeVietnamProBold"}, {"bytes", base64::encode(dejavu)}}});
  const auto [ok, bytes] = run(call);
  ASSERT_TRUE(ok) << bytes;
  EXPECT_EQ(bytes.substr(0, 4), "KVTM");
  EXPECT_NE(bytes.find("\"Chu-de\""), std::string::npos);
  // The closing quote matters: without it "Chu-de" would satisfy this search too.
  EXPECT_NE(bytes.find("\"Chu\""), std::string::npos);
  call["fonts"] = Json::array({{{"name", "BeVietnamProBold"}, {"bytes", "AA=A"}}});
  // Looking for the prefix at position 0 fixes the error code but leaves the detail after it open.
  EXPECT_EQ(run(call).second.rfind("INVALID_MAKER_REQUEST: ", 0), 0u);
  call["fonts"] = Json::array({{{"name", ""}, {"bytes", "AAAA"}}});
  EXPECT_EQ(run(call).second, "INVALID_MAKER_REQUEST: fonts");
  call["fonts"] = Json::array({{{"name", "BeVietnamProBold"}, {"bytes", "AAAA"}}});
  // These bytes are well-formed base64 and the name is filled in, so the request is accepted and
  // the failure comes from reading the font.
  EXPECT_EQ(run(call).second, "INVALID_MAKER_FONT");
}

}  // namespace
}  // namespace brelvo::maker
