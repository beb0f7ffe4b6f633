/*
 * Puts contours and polygons into repeatable orders, flattens polygon lists and checks text lines
 * against a font. The three public sorts share one helper, which computes a key for each item,
 * sorts the keys with their indexes and only then moves the items. Two of them use the position in
 * a reference list as the key, the third the bit pattern of the greatest x. The sorts change the
 * caller's list in place, while the other functions leave their input alone and return a new
 * value.
 */
#include "maker/geometry_orders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "common/unicode.h"
#include "maker/mesh.h"

namespace brelvo::maker {
namespace {

// Greater than any index a list can have, so an ascending sort puts items without a match last.
constexpr std::size_t kNoPosition = std::numeric_limits<std::size_t>::max();

std::string unsupported_glyph(char32_t code_point) {
  std::string text(kUnsupportedGlyphPrefix);
  unicode::append_utf8(text, code_point);
  return text;
}

// Of equal entries in the reference the first gives the position. The match is exact, so a contour
// that was rounded or moved after the reference was taken counts as absent.
std::size_t reference_position(const Contour& contour, const std::vector<Contour>& reference) {
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (same_contour(contour, reference[i])) return i;
  }
  return kNoPosition;
}

// Sorts `items` stably by the key computed once per item.
template <class T, class Key, class Less>
void stable_sort_by_key(std::vector<T>& items, Key key_of, Less less) {
  using K = decltype(key_of(items.front()));
  std::vector<std::pair<K, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(key_of(items[i]), i);
  // Only the keys are compared; items with equal keys keep their input order because the pairs
  // were added in that order.
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const auto& a, const auto& b) { return less(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs once, so no item is moved from twice.
  for (const auto& entry : keys) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
}

// The IEEE 754 total order as a signed integer key.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // Flips the lower 63 bits of negative values, so that a larger magnitude gives a smaller key:
  // -0.0 becomes -1, just below the 0 of +0.0.
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

// Points are compared index by index, so the same outline started at another point or run the
// other way round does not match.
bool same_contour(const Contour& a, const Contour& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].x == b[i].x) || !(a[i].y == b[i].y)) return false;
  }
  return true;
}

void sort_polygons_by_reference_order(std::vector<MakerPolygon>& polygons,
                                      const std::vector<Contour>& reference) {
  if (reference.empty() || polygons.empty()) return;
  stable_sort_by_key(
      polygons, [&](const MakerPolygon& p) { return reference_position(p.outer, reference); },
      std::less<std::size_t>());
}

void sort_contours_by_reference_order(std::vector<Contour>& contours,
                                      const std::vector<Contour>& reference) {
  if (reference.empty() || contours.empty()) return;
  stable_sort_by_key(
      contours, [&](const Contour& c) { return reference_position(c, reference); },
      std::less<std::size_t>());
}

double contour_greatest_x(const Contour& contour) {
  double greatest = -std::numeric_limits<double>::infinity();
  for (const Point& p : contour) {
    if (!std::isnan(p.x) && p.x > greatest) greatest = p.x;
  }
  return greatest;
}

void sort_contours_by_max_x(std::vector<Contour>& contours) {
  if (contours.empty()) return;
  stable_sort_by_key(
      contours, [](const Contour& c) { return total_order_key(contour_greatest_x(c)); },
      std::greater<std::int64_t>());
}

std::vector<Contour> collect_extrusion_loops(const std::vector<Contour>& rings) {
  return ring_signed_areas(rings);
}

std::vector<const Contour*> collect_maker_text_contours(const std::vector<MakerPolygon>& polygons) {
  std::vector<const Contour*> out;
  for (const MakerPolygon& polygon : polygons) {
    // The pointers refer into `polygons`, so they hold only while that list and its `holes` lists
    // stay alive and unchanged.
    out.push_back(&polygon.outer);
    for (const Contour& hole : polygon.holes) out.push_back(&hole);
  }
  return out;
}

bool is_maker_text_space(char32_t code_point) {
  return code_point == U'\uFEFF' || unicode::is_white_space(code_point);
}

Expected<std::vector<std::uint16_t>> check_maker_glyphs(std::string_view line,
                                                        const GlyphLookup& glyph_for) {
  std::vector<std::uint16_t> glyphs;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::optional<char32_t> code_point = unicode::next_code_point(line, pos);
    const std::optional<std::uint16_t> glyph =
        code_point ? glyph_for(*code_point) : std::optional<std::uint16_t>();
    // Tested before the missing-glyph check, so that a space the font lacks yields 0 instead of
    // failing the line.
    if (code_point && is_maker_text_space(*code_point)) {
      glyphs.push_back(glyph.value_or(0));
      continue;
    }
    if (!glyph || *glyph == 0) return unexpected(unsupported_glyph(code_point.value_or(U'\uFFFD')));
    glyphs.push_back(*glyph);
  }
  return glyphs;
}

}  // namespace brelvo::maker
