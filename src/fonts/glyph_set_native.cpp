/*
 * Builds the glyph list in one pass over the normalised text: each new visible character is looked
 * up, flattened, scaled to millimetres, filled, centred and split into regions. One scale, taken
 * from the capital height, serves the whole call, so the glyphs keep their relative sizes. The
 * fill has to come before the split, because build_regions tells outers from holes by the sign of
 * their area. The first failure ends the call with its message, and glyphs finished before it are
 * not returned.
 */
#include <cmath>
#include <limits>
#include <unordered_set>

#include "charm/manifold_binding.h"
#include "common/unicode.h"
#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"
#include "fonts/glyph_set.h"
#include "fonts/outline_builders.h"

namespace brelvo::fonts {
namespace {

// In square millimetres, since it is compared after scaling; a clockwise contour smaller than this
// is left out instead of becoming a hole.
constexpr double kMinContourArea = 0.0001;
constexpr std::uint8_t kNonZeroFill = 1;

std::string with_character(std::string_view prefix, char32_t character) {
  std::string text(prefix);
  unicode::append_utf8(text, character);
  return text;
}

// White space that makes no glyph; U+0085 is looked up like a letter.
bool is_skipped(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Height of a capital in font units, above zero for a positive em, so load_font_face can divide by
// it. The font's own value wins, then the measured H, then 0.7 em: at 1,000 units per em that is
// 700, and a size of 14 mm gives a scale of 0.02.
double capital_height(const FontFace& face) {
  if (auto cap = face.cap_height(); cap && *cap > 0) return *cap;
  if (auto h = glyph_index_for_char(face, U'H')) {
    ExtentOutline extent(0, 0);
    if (face.outline_glyph(*h, extent) && extent.top > 0) return extent.top;
  }
  return 0.7 * face.units_per_em();
}

// Even-odd crossing test against a closed contour.
bool contains(const Ring& contour, GlyphPoint p) {
  const std::size_t n = contour.size();
  if (n < 2) return false;
  bool inside = false;
  for (std::size_t k = 0; k < n; ++k) {
    const GlyphPoint& a = contour[k == 0 ? n - 1 : k - 1];
    const GlyphPoint& b = contour[k];
    // The y tests give a corner lying exactly at p.y to one side, so an outline crossing the ray
    // at a corner flips `inside` once. They also skip horizontal edges, which keeps b.y - a.y from
    // being zero in the division.
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
      inside = !inside;
    }
  }
  return inside;
}

void centre(std::vector<Ring>& contours) {
  const double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  for (const Ring& contour : contours) {
    for (const GlyphPoint& p : contour) {
      const double x = snap_to_grid(p.x), y = snap_to_grid(p.y);
      min_x = std::fmin(min_x, x);
      max_x = std::fmax(max_x, x);
      min_y = std::fmin(min_y, y);
      max_y = std::fmax(max_y, y);
    }
  }
  const double cx = (min_x + max_x) / 2, cy = (min_y + max_y) / 2;
  for (Ring& contour : contours) {
    for (GlyphPoint& p : contour) {
      // A width of an odd number of grid steps puts the centre on a half step, so the result is
      // snapped again; such a glyph sits half a step off zero.
      p = GlyphPoint{snap_to_grid(snap_to_grid(p.x) - cx), snap_to_grid(snap_to_grid(p.y) - cy)};
    }
  }
}

// Outer contours become regions; each hole joins the smallest outer that
// holds its first point.
Expected<std::vector<Region>, std::string> build_regions(const std::vector<Ring>& contours) {
  std::vector<Region> regions = collect_nonzero_area_contours(contours);
  for (const Ring& contour : contours) {
    if (contour.empty() || signed_area(contour) > -kMinContourArea) continue;
    const GlyphPoint first = contour.front();
    Region* chosen = nullptr;
    double chosen_area = 0;
    for (Region& region : regions) {
      if (region.outer.empty() || !contains(region.outer, first)) continue;
      const double area = signed_area(region.outer);
      // Nested outers can both hold the hole's first point. With outers of 100 and 20 square
      // millimetres, the hole goes to the one of 20, whatever their order. The pointer stays valid
      // because `regions` does not grow in this loop.
      if (chosen == nullptr || area < chosen_area) {
        chosen = &region;
        chosen_area = area;
      }
    }
    if (chosen == nullptr) return unexpected(std::string(invalid_hole_outline_error()));
    chosen->holes.push_back(contour);
  }
  return regions;
}

}  // namespace

// Halves go up, towards positive infinity, on both sides of zero: 0.03125 becomes 0.0313 and
// -0.03125 becomes -0.0312.
double snap_to_grid(double value) {
  return std::floor(value * 10'000 + 0.5) / 10'000;
}

Expected<std::vector<Glyph>, std::string> load_font_face(std::span<const std::uint8_t> font,
                                                         std::string_view text, double size,
                                                         const CancelFlag& cancel) {
  const auto cancelled = [] { return unexpected(std::string(kGlyphSetCancelledText)); };
  if (cancel.is_cancelled()) return cancelled();
  // The finite test is needed because NaN fails both range comparisons and would pass as a size.
  // The character count is taken before normalisation and includes white space and repeats.
  if (font.size() < kMinGlyphSetFontBytes || font.size() > kMaxGlyphSetFontBytes ||
      !std::isfinite(size) || size < kMinGlyphSetSize || size > kMaxGlyphSetSize ||
      unicode::count_code_points(text) > kMaxGlyphSetCharacters) {
    return unexpected(std::string(kGlyphSetInvalidInputText));
  }
  auto normalised = unicode::to_nfc(text);
  if (!normalised) return unexpected(std::string(kGlyphSetInvalidInputText));
  auto face = FontFace::open(font, 0);
  if (!face) return unexpected(std::string(kGlyphSetNotAFontText));
  const double scale = size / capital_height(*face);

  std::vector<Glyph> glyphs;
  std::unordered_set<char32_t> seen;
  std::uint64_t total_points = 0;
  std::size_t pos = 0;
  while (auto character = unicode::next_code_point(*normalised, pos)) {
    const char32_t c = *character;
    if (cancel.is_cancelled()) return cancelled();
    if (is_skipped(c) || !seen.insert(c).second) continue;
    auto glyph = glyph_index_for_char(*face, c);
    if (!glyph || *glyph == 0) return unexpected(with_character(kGlyphSetUnsupportedPrefix, c));

    FlattenOutline outline(scale, cancel);
    if (!face->outline_glyph(*glyph, outline)) {
      return unexpected(with_character(kGlyphSetNoOutlinePrefix, c));
    }
    outline.finish();
    if (cancel.is_cancelled()) return cancelled();
    if (outline.stopped()) return unexpected(std::string(kGlyphSetGlyphLimitText));

    std::vector<Ring> contours = outline.take_contours();
    for (Ring& contour : contours) {
      for (GlyphPoint& p : contour) p = {snap_to_grid(p.x * scale), snap_to_grid(p.y * scale)};
    }
    // The section is read out and dropped before any return, so the cancel test waits until after
    // the drop.
    auto section = manifold::cross_section_from_polygons(contours, kNonZeroFill);
    std::vector<Ring> filled = manifold::cross_section_to_polygons(section);
    manifold::drop_cross_section(section);
    if (cancel.is_cancelled()) return cancelled();
    if (filled.empty()) return unexpected(with_character(kGlyphSetNoOutlinePrefix, c));

    centre(filled);
    BRELVO_TRY(auto regions, build_regions(filled));
    for (const Ring& contour : filled) total_points += contour.size();
    if (total_points > kMaxGlyphSetPoints) return unexpected(std::string(kGlyphSetTotalLimitText));

    std::string name;
    unicode::append_utf8(name, c);
    glyphs.push_back(Glyph{std::move(name), std::move(regions)});
  }
  if (glyphs.empty()) return unexpected(std::string(kGlyphSetEmptyText));
  return glyphs;
}

}  // namespace brelvo::fonts
