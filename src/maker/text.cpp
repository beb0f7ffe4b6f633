/*
 * Checks a text option, sets its lines as glyph polygons around the origin, then places them
 * against a picture and draws a plate under them. During layout y points down and each line has
 * its own pen; bending comes first, then the bounding box, and centring turns y up and settles the
 * contours' turns. Building works on a copy of the laid-out letters: it shifts them to an anchor
 * and, unless the plate is switched off, rasterises them, grows the cells and traces the result.
 */
#include "maker/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "common/unicode.h"
#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"
#include "fonts/outline_builders.h"
#include "maker/cancel.h"
#include "maker/distance.h"
#include "maker/geometry_orders.h"
#include "maker/maker_mask.h"
#include "maker/products.h"
#include "maker/text_check.h"
#include "maker/text_options.h"
#include "maker/text_plate.h"
#include "maker/vectorize.h"

namespace brelvo::maker {
namespace {

Status invalid_text() {
  return unexpected(std::string(kInvalidMakerTextText));
}

// A member outside this list fails the whole option, even if nothing would read it.
constexpr std::array<std::string_view, 16> kTextMembers{
    "s",     "gap",   "font",  "size",   "unit",   "side",    "offX",    "offY",
    "track", "curve", "textH", "plateW", "plateH", "lineGap", "plateOn", "plateSmooth"};

// The numeric members, each with its default and its limits.
struct NumberRange {
  std::string_view name;
  double fallback;
  double low;
  double high;
};

// These fallbacks serve the range check alone. Layout and building pass their own (8 for size,
// 1.15 for lineGap, 1.2 for plateW), so a default has to be changed in both places.
constexpr std::array<NumberRange, 11> kRanges{{{"size", 8, 2, 40},
                                               {"track", 0, -15, 60},
                                               {"lineGap", 1.15, 0.5, 3},
                                               {"gap", 0, -8, 20},
                                               {"curve", 0, -100, 100},
                                               {"textH", 1.2, 0.2, 6},
                                               {"plateW", 1.2, 0.3, 6},
                                               {"plateH", 2, 0.6, 8},
                                               {"offX", 0, -400, 400},
                                               {"offY", 0, -400, 400},
                                               {"plateSmooth", 0, 0, 4}}};

// Integers have no infinity or NaN, so the finite test is needed for floats alone.
bool is_finite_number(const json::Json& value) {
  if (!value.is_number()) return false;
  return !value.is_number_float() || std::isfinite(value.get<double>());
}

// Step 2 of the layout: the members and their kinds.
Status check_option_shape(const json::Json& option) {
  if (!option.is_object()) return invalid_text();
  for (auto it = option.begin(); it != option.end(); ++it) {
    if (std::find(kTextMembers.begin(), kTextMembers.end(), it.key()) == kTextMembers.end())
      return invalid_text();
  }
  if (const auto on = option.find("plateOn"); on != option.end() && !on->is_boolean())
    return invalid_text();
  // A listed member that is present must be a number: null or a string is refused here, not
  // replaced by the default.
  for (const NumberRange& range : kRanges) {
    const auto it = option.find(range.name);
    if (it != option.end() && !is_finite_number(*it)) return invalid_text();
  }
  if (const auto s = option.find("s"); s != option.end() && s->is_string()) {
    if (fonts::has_control_chars(s->get_ref<const std::string&>())) return invalid_text();
  }
  return {};
}

// Runs after the shape check, so a fallback can only stand for an absent member. Both limits are
// included: a size of 40 passes, 40.5 doesn't. The size is compared as given, before points are
// turned into millimetres.
Status check_option_ranges(const json::Json& option) {
  for (const NumberRange& range : kRanges) {
    const double value = read_maker_text_number(option, range.name, range.fallback);
    if (!std::isfinite(value) || value < range.low || value > range.high) return invalid_text();
  }
  return {};
}

bool is_text(const json::Json& option, std::string_view name, std::string_view expected) {
  const auto it = option.find(name);
  return it != option.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Keeps empty lines: "a\n\nb" gives three lines, the middle one empty, and an empty text gives
// one. The count is therefore at least 1, and a blank line still takes its share of the height.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Values derived once per layout and shared by its lines. Scale is millimetres per font unit and
// line_gap a multiple of the size; the rest are in millimetres.
struct TextMetrics {
  double size_mm = 0;
  double scale = 0;
  double track_mm = 0;
  double tolerance = 0;
  double line_gap = 0;
};

Contour to_contour(const brelvo::Ring& ring) {
  Contour contour;
  contour.reserve(ring.size());
  for (const brelvo::GlyphPoint& p : ring) contour.push_back({p.x, p.y});
  return contour;
}

// Fonts fill by the non-zero rule, and some draw a letter from pieces that
// overlap (the horn of Ơ and Ư laid across the O, a bar across the D):
// such a piece lies inside the letter's outline and even-odd nesting takes
// it for a hole, which then crosses its outer and breaks the solid. A
// "hole" turned the same way as its outer is such a piece: it becomes a
// polygon of its own, overlapping its neighbour as the font draws it.
void split_overlapping_parts(std::vector<MakerPolygon>& polygons) {
  // The count is taken before the loop because pieces are appended to the same vector; they carry
  // no holes and need no visit. Appending may move the elements, so polygons are reached by index
  // and no reference is kept across it.
  const std::size_t count = polygons.size();
  for (std::size_t i = 0; i < count; ++i) {
    const bool outer_positive = contour_signed_area(polygons[i].outer) > 0;
    std::vector<Contour> holes;
    std::vector<Contour> pieces;
    for (Contour& hole : polygons[i].holes) {
      // A contour of zero area has no turn and stays a hole. With an outer of area 50, a hole of
      // -8 stays and one of 8 becomes a polygon.
      const double area = contour_signed_area(hole);
      const bool same_turn = outer_positive ? area > 0 : area < 0;
      (same_turn ? pieces : holes).push_back(std::move(hole));
    }
    polygons[i].holes = std::move(holes);
    for (Contour& piece : pieces) polygons.push_back({std::move(piece), {}});
  }
}

// One glyph's polygons at the pen, y still pointing down, in the glyph's
// own contour order.
Expected<std::vector<MakerPolygon>> outline_letter(const fonts::FontFace& face, std::uint16_t glyph,
                                                   double pen, double dy, const TextMetrics& m,
                                                   const CancelFlag& cancel) {
  fonts::PolylineOutline outline(m.scale, pen, dy, m.tolerance);
  face.outline_glyph(glyph, outline);
  outline.drop_closing_duplicates();
  std::vector<Contour> reference;
  reference.reserve(outline.rings.size());
  for (const brelvo::Ring& ring : outline.rings) reference.push_back(to_contour(ring));
  BRELVO_TRY(std::vector<MakerPolygon> polygons, nest_contours(reference, cancel));
  split_overlapping_parts(polygons);
  // Splitting put its pieces at the end of the list, so the polygons, and then the holes of each,
  // are sorted back against the glyph's contours. Without this the output order would depend on
  // how the contours nested.
  sort_polygons_by_reference_order(polygons, reference);
  for (MakerPolygon& polygon : polygons) sort_contours_by_reference_order(polygon.holes, reference);
  return polygons;
}

// Adds the line's letters to the block and answers its width (the
// advances with tracking, less the tracking after the last letter).
Expected<double> lay_out_line(const fonts::FontFace& face, std::string_view line, double dy,
                              const TextMetrics& m, std::vector<MakerPolygon>& block,
                              const CancelFlag& cancel) {
  // Lookup comes before any drawing, so a line with a character the font lacks fails without
  // adding a letter to the block.
  BRELVO_CHECK(check_maker_cancel(cancel));
  const GlyphLookup lookup = [&face](char32_t c) { return fonts::glyph_index_for_char(face, c); };
  BRELVO_TRY(std::vector<std::uint16_t> glyphs, check_maker_glyphs(line, lookup));
  std::vector<double> steps;
  steps.reserve(glyphs.size());
  double line_width = 0;
  for (std::uint16_t glyph : glyphs) {
    // A glyph without an advance width counts as 0 and moves the pen by the tracking alone.
    const double advance = face.advance_width(glyph).value_or(0);
    // Two advances of 5 and 7 mm with 1 mm tracking give steps of 6 and 8 and a sum of 14. The
    // line is 13 wide, the pen starts at -6.5 and the second letter stands at -0.5.
    steps.push_back(advance * m.scale + m.track_mm);
    line_width += steps.back();
  }
  // One tracking step too many sits after the last letter; leaving it out
  // of the centring keeps the ink centred whatever the tracking.
  double pen = glyphs.empty() ? 0 : -(line_width - m.track_mm) / 2;
  // The text is walked again beside the glyph list, one code point per glyph; if the two fell out
  // of step, spaces would be taken for letters and letters for spaces.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const char32_t character = unicode::next_code_point(line, pos).value_or(U' ');
    // A space draws nothing, but its step below still moves the pen.
    if (!is_maker_text_space(character)) {
      BRELVO_TRY(std::vector<MakerPolygon> letter,
                 outline_letter(face, glyphs[i], pen, dy, m, cancel));
      for (MakerPolygon& polygon : letter) block.push_back(std::move(polygon));
    }
    pen += steps[i];
  }
  // An empty line has no last tracking to take off; without the test it would answer minus the
  // tracking.
  return glyphs.empty() ? 0 : line_width - m.track_mm;
}

// Starts inside out, so the first point sets all four sides. A box that met no point keeps its
// infinities, and callers test for that with isfinite.
struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  void add(const Contour& contour) {
    for (const Point& p : contour) {
      // The axes are tested apart, so a point whose x is NaN still counts for y.
      if (!std::isnan(p.x)) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
      }
      if (!std::isnan(p.y)) {
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
      }
    }
  }
};

// Holes are left out because they lie within their outer and can't widen the box.
Box outer_box(const std::vector<MakerPolygon>& polygons) {
  Box box;
  for (const MakerPolygon& polygon : polygons) box.add(polygon.outer);
  return box;
}

// Leaves a contour of zero area as it is, as it has no turn to correct.
void reverse_if_clockwise(Contour& contour) {
  if (contour.size() > 1 && contour_signed_area(contour) < 0)
    std::reverse(contour.begin(), contour.end());
}

// Centres the block on its box, turns y up and orients the contours:
// outers counter-clockwise, holes clockwise.
void centre_and_orient(std::vector<MakerPolygon>& block, const Box& box) {
  const double cx = (box.min_x + box.max_x) / 2;
  const double cy = (box.min_y + box.max_y) / 2;
  // Taking y from cy mirrors the contour and so reverses its turn. The turns must therefore be
  // settled after placing, not before.
  const auto place = [cx, cy](Contour& contour) {
    for (Point& p : contour) p = {p.x - cx, cy - p.y};
  };
  for (MakerPolygon& polygon : block) {
    place(polygon.outer);
    reverse_if_clockwise(polygon.outer);
    for (Contour& hole : polygon.holes) {
      place(hole);
      reverse_if_clockwise(hole);
      // The hole is counter-clockwise at this point, so one more reversal makes it clockwise.
      if (hole.size() > 1) std::reverse(hole.begin(), hole.end());
    }
  }
}

// Rounds up, so a part cell gets a whole one: 12.1 gives 13. The negated test also sends NaN to 0,
// and the upper test keeps the cast in range, since converting a double that is too large is
// undefined.
std::uint64_t saturating_cells(double value) {
  if (!(value > 0)) return 0;
  const double cells = std::ceil(value);
  if (cells >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(cells);
}

// The division comes first so that the product can't overflow. With 3,000 columns, 4,200,000 /
// 3,000 is 1,400: rows above 1,401 are refused at once, 1,401 is refused by the product, and 1,400
// fits exactly.
bool over_budget(std::uint64_t cols, std::uint64_t rows) {
  if (cols != 0 && rows > kPlateCellBudget / cols + 1) return true;
  return cols * rows > kPlateCellBudget;
}

// The anchor, the centre the block moves to, by the option's side.
Point block_anchor(const json::Json& option, const Box& picture, double w, double h) {
  // The block is centred on the origin, so the anchor lies half its size plus the gap beyond the
  // picture's edge. With the right edge at 50, a gap of 2 and a width of 20, x is 62 and the
  // letters begin at 52. A negative gap pushes the block into the picture, and "on" ignores the
  // gap.
  const auto gap_it = option.find("gap");
  const double g = gap_it != option.end() && gap_it->is_number() ? gap_it->get<double>() : 0;
  const double mid_x = (picture.min_x + picture.max_x) / 2;
  const double mid_y = (picture.min_y + picture.max_y) / 2;
  const auto side_it = option.find("side");
  // A missing side, or one that isn't a string, means "right"; a string matching none of the tests
  // below ends at the last return and is placed underneath.
  const std::string side = side_it != option.end() && side_it->is_string()
                               ? side_it->get<std::string>()
                               : std::string("right");
  if (side == "on") return {mid_x, mid_y};
  if (side == "top") return {mid_x, picture.max_y + g + h / 2};
  if (side == "left") return {picture.min_x - g - w / 2, mid_y};
  if (side == "right") return {picture.max_x + g + w / 2, mid_y};
  return {mid_x, picture.min_y - g - h / 2};
}

Box picture_box(const std::vector<MakerPolygon>& picture) {
  Box box;
  for (const MakerPolygon& polygon : picture) {
    if (!polygon.outer.empty()) box.add(polygon.outer);
  }
  // A picture without any point (the assembler never hands one) stands at
  // the origin rather than spreading infinities into the letters.
  if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x)) box.min_x = box.max_x = 0;
  if (!std::isfinite(box.min_y) || !std::isfinite(box.max_y)) box.min_y = box.max_y = 0;
  return box;
}

void move_polygons(std::vector<MakerPolygon>& polygons, Point by) {
  const auto move = [by](Contour& contour) {
    for (Point& p : contour) p = {p.x + by.x, p.y + by.y};
  };
  for (MakerPolygon& polygon : polygons) {
    move(polygon.outer);
    for (Contour& hole : polygon.holes) move(hole);
  }
}

// Sets the cells of row r whose centres lie inside one polygon (even-odd
// over its outer and holes). Polygons are filled one by one, so that
// overlapping pieces of a letter add up instead of cancelling.
void fill_row(PlateRaster& raster, std::uint64_t r, const MakerPolygon& polygon,
              std::vector<double>& crossings) {
  // Row 0 is the top one while y points up, hence the flip. With 10 rows, 20 cells per mm and
  // origin y 0, row 0 has its centre at 9.5 / 20 = 0.475 and row 9 at 0.025.
  const double y =
      raster.origin.y + (static_cast<double>(raster.rows - 1 - r) + 0.5) / raster.cells_per_mm;
  crossings.clear();
  const auto cross = [&](const Contour& contour) {
    const std::size_t count = contour.size();
    for (std::size_t j = 0; j < count; ++j) {
      const Point& a = contour[j];
      // For j = 0 this is the last point, which closes the contour without a repeated point.
      const Point& p = contour[(j + count - 1) % count];
      // The strict test on both ends counts a corner lying exactly on the scanline for one side
      // only, so each closed contour adds an even number of crossings. A horizontal edge never
      // passes it, so the division is never by zero.
      if ((y < a.y) != (y < p.y)) crossings.push_back(a.x + (p.x - a.x) * (y - a.y) / (p.y - a.y));
    }
  };
  cross(polygon.outer);
  for (const Contour& hole : polygon.holes) cross(hole);
  std::sort(crossings.begin(), crossings.end());
  const double cpm = raster.cells_per_mm;
  std::uint8_t* row = raster.cells.data() + r * raster.cols;
  for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
    // Cell c has its centre at c + 0.5, so a span from 2.2 to 5.6 cells gives ceil(1.7) = 2 to
    // floor(5.1) = 5, the cells whose centres it covers. Both ends are held to the row, as letters
    // may reach past the raster.
    const double first = std::fmax(std::ceil((crossings[k] - raster.origin.x) * cpm - 0.5), 0);
    const double last = std::fmin(std::floor((crossings[k + 1] - raster.origin.x) * cpm - 0.5),
                                  static_cast<double>(raster.cols) - 1);
    // Skips a span too narrow to hold a centre, one wholly beside the raster, and NaN, which must
    // not reach the casts below.
    if (!(first <= last)) continue;
    std::fill(row + static_cast<std::uint64_t>(first), row + static_cast<std::uint64_t>(last) + 1,
              std::uint8_t{1});
  }
}

}  // namespace

double read_maker_text_number(const json::Json& option, std::string_view name, double fallback) {
  if (!option.is_object()) return fallback;
  const auto it = option.find(name);
  if (it == option.end() || !it->is_number()) return fallback;
  // Unsigned is asked first because is_number_integer holds for unsigned values too, and one above
  // the int64 range would be misread as signed.
  if (it->is_number_unsigned()) return static_cast<double>(it->get<std::uint64_t>());
  if (it->is_number_integer()) return static_cast<double>(it->get<std::int64_t>());
  return it->get<double>();
}

Expected<MakerTextLayout> layout_maker_text(std::span<const std::uint8_t> font,
                                            const json::Json& option, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_option_shape(option));
  BRELVO_CHECK(check_maker_text_option(option));
  BRELVO_CHECK(check_option_ranges(option));
  // The font is opened once the option has passed, so a bad option is reported ahead of a bad
  // font.
  auto face = fonts::FontFace::open(font);
  if (!face) return unexpected(std::string(kInvalidMakerFontText));

  TextMetrics m;
  // A size of 36 pt becomes 12.7 mm, and a track of 10 then means a tenth of that, 1.27 mm. The
  // tolerance grows with the size up to 0.02 mm, reached at 8 mm. The conversion must come first,
  // as the values after it are built on the size.
  m.size_mm = read_maker_text_number(option, "size", 8);
  if (is_text(option, "unit", "pt")) m.size_mm *= 25.4 / 72;
  m.scale = m.size_mm / face->units_per_em();
  m.track_mm = read_maker_text_number(option, "track", 0) * m.size_mm / 100;
  m.tolerance = std::fmin(0.0025 * m.size_mm, 0.02);
  m.line_gap = read_maker_text_number(option, "lineGap", 1.15);

  const std::string text = normalize_maker_text(option.at("s").get_ref<const std::string&>());
  const std::vector<std::string> lines = split_lines(text);
  const double n = static_cast<double>(lines.size());
  std::vector<MakerPolygon> block;
  double widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Spreads the baselines evenly about 0: two lines of 8 mm at a gap of 1.15 stand at -4.6 and
    // 4.6, the first above since y still points down.
    const double dy = m.line_gap * (static_cast<double>(i) - (n - 1) / 2) * m.size_mm;
    BRELVO_TRY(double width, lay_out_line(*face, lines[i], dy, m, block, cancel));
    widest = std::fmax(widest, width);
  }
  // Bending moves the points, so the box has to be measured after it.
  bend_text_block(block, read_maker_text_number(option, "curve", 0), widest, m.tolerance);
  const Box box = outer_box(block);
  // No finite x means that no letter gave a point, as with a text of spaces alone.
  if (!std::isfinite(box.min_x)) return unexpected(std::string(kEmptyMakerTextText));
  centre_and_orient(block, box);
  // The box predates centring, but a shift and a flip leave its width and height as they were.
  return MakerTextLayout{std::move(block), box.max_x - box.min_x, box.max_y - box.min_y};
}

PlateRaster plan_plate_raster(double w, double h, Point anchor, double border) {
  // Leaves 1.5 mm beyond the border on each side, so the plate has empty cells around it after
  // growing.
  const double margin = 1.5 + border;
  PlateRaster raster;
  // Aims at 1,200 cells along the longer side: 40 per mm up to 30 mm, 12 from 100 mm. A block of
  // 100 x 20 with a border of 1.2 gets 12 per mm and a margin of 2.7, hence 1,265 x 305 cells.
  raster.cells_per_mm =
      std::clamp(1200 / std::fmax(std::fmax(w, h), 1), kPlateMinCellsPerMm, kPlateMaxCellsPerMm);
  const auto size = [&] {
    raster.cols = saturating_cells((w + 2 * margin) * raster.cells_per_mm);
    raster.rows = saturating_cells((h + 2 * margin) * raster.cells_per_mm);
  };
  size();
  // Coarsening may go below the usual minimum: from 12 the density falls to 9, 6.75 and 5.0625,
  // then stops. The budget is thus a target and not a promise, and the size must be worked out
  // again after each change.
  while (over_budget(raster.cols, raster.rows) && raster.cells_per_mm > 6) {
    raster.cells_per_mm *= 0.75;
    size();
  }
  raster.origin = {anchor.x - w / 2 - margin, anchor.y - h / 2 - margin};
  return raster;
}

Status fill_plate_raster(PlateRaster& raster, const std::vector<MakerPolygon>& letters,
                         const CancelFlag& cancel) {
  // Clears old cells, and needs cols and rows already set. After a cancel the raster is left
  // partly filled.
  raster.cells.assign(raster.cols * raster.rows, 0);
  std::vector<double> crossings;
  for (std::uint64_t r = 0; r < raster.rows; ++r) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    for (const MakerPolygon& polygon : letters) fill_row(raster, r, polygon, crossings);
  }
  return {};
}

Expected<MakerTextGeometry> build_maker_text(const MakerTextLayout& layout,
                                             const json::Json& option,
                                             const std::vector<MakerPolygon>& picture,
                                             double tension, const CancelFlag& cancel) {
  const double w = layout.width;
  const double h = layout.height;
  const Point placed = block_anchor(option, picture_box(picture), w, h);
  // Offsets are added after the side is resolved; y points up, so a positive offY raises the
  // block.
  const Point anchor{placed.x + read_maker_text_number(option, "offX", 0),
                     placed.y + read_maker_text_number(option, "offY", 0)};
  MakerTextGeometry geometry;
  geometry.letters = layout.polygons;
  move_polygons(geometry.letters, anchor);
  // Only an explicit false leaves the plate out; an absent member means a plate.
  if (const auto on = option.find("plateOn");
      on != option.end() && on->is_boolean() && !on->get<bool>()) {
    return geometry;
  }
  const auto width_it = option.find("plateW");
  const double border =
      width_it != option.end() && width_it->is_number() ? width_it->get<double>() : 1.2;
  const double smooth = std::fmax(read_maker_text_number(option, "plateSmooth", 0), 0.0);
  // The letters have already been moved, so they are rasterised around the same anchor. The
  // planned border includes the smoothing, while growing takes the two apart.
  BRELVO_TRY(PlateRaster raster,
             fill_letters_raster(geometry.letters, w, h, anchor, border + smooth, cancel));
  BRELVO_TRY(std::vector<std::uint8_t> grown, grow_plate_cells(raster, border, smooth, cancel));
  BRELVO_TRY(geometry.plate, trace_plate_cells(grown, raster, tension, cancel));
  return geometry;
}

}  // namespace brelvo::maker
