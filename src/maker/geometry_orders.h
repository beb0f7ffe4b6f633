// Fixed orders and simple list rules of the maker geometry: outlines put
// back into a reference order (the maker text keeps a glyph's own contour
// order through nesting), holes sorted by their greatest x (the order in
// which hole bridging joins them), the rings the prism extrusion keeps,
// the contours of a polygon list in reading order, an optional value as a
// list, and the check that a font maps every character of a text line.
// All sorts are stable. Portable C++20.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "maker/polygon.h"

namespace brelvo::maker {

// A character the font cannot show fails with this text followed by the
// character, so that the page can name it.
inline constexpr std::string_view kUnsupportedGlyphPrefix = "UNSUPPORTED_GLYPH: ";

// Point by point equality of x and y (NaN equals nothing, -0 equals +0).
bool same_contour(const Contour& a, const Contour& b);

// Polygons ascending by the position of their outer contour in `reference`;
// polygons whose outer contour is not in it come last, in input order.
void sort_polygons_by_reference_order(std::vector<MakerPolygon>& polygons,
                                      const std::vector<Contour>& reference);

// Contours ascending by their position in `reference`; the others last.
void sort_contours_by_reference_order(std::vector<Contour>& contours,
                                      const std::vector<Contour>& reference);

// The greatest x of a contour, NaN values skipped; -infinity for none.
double contour_greatest_x(const Contour& contour);

// Contours descending by greatest x in the IEEE 754 total order (+0 before
// -0, a contour without points last).
void sort_contours_by_max_x(std::vector<Contour>& contours);

// The rings that the extrusion's ring filter keeps (cleaned, clockwise,
// more than 2 points), in input order.
std::vector<Contour> collect_extrusion_loops(const std::vector<Contour>& rings);

// For each polygon in order: its outer contour, then its holes in order.
std::vector<const Contour*> collect_maker_text_contours(const std::vector<MakerPolygon>& polygons);

template <class T>
std::vector<T> option_to_list(const std::optional<T>& value) {
  if (value) return {*value};
  return {};
}

// The font's glyph for a Unicode scalar value, or nothing when unmapped.
using GlyphLookup = std::function<std::optional<std::uint16_t>(char32_t)>;

// White space of a maker text: the Unicode White_Space characters and
// U+FEFF, the zero-width no-break space that pasted text brings along. It
// needs no glyph and draws nothing; only its advance moves the pen.
bool is_maker_text_space(char32_t code_point);

// One glyph id per character of the UTF-8 line (white space included, as
// glyph 0 when the font lacks it); any other character without a glyph, or
// with glyph 0, fails the whole line with "UNSUPPORTED_GLYPH: " and that
// character (an ill-formed byte is named as U+FFFD, the character a reader
// shows for it).
Expected<std::vector<std::uint16_t>> check_maker_glyphs(std::string_view line,
                                                        const GlyphLookup& glyph_for);

}  // namespace brelvo::maker
