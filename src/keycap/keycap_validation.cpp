/*
 * Rejects a keycap input at its first broken rule. Settings come first, which also bounds the
 * number of glyphs, and then each glyph is walked through its regions and rings. The set of names
 * seen and the running point total are created once per call and passed down, so uniqueness and
 * the point limit hold across the whole input.
 */
#include "keycap/keycap_validation.h"

#include <cmath>
#include <set>
#include <string>

#include "common/unicode.h"
#include "fonts/glyph_outlines.h"

namespace brelvo::keycap {
namespace {

Status fail(std::string_view text) {
  return unexpected(std::string(text));
}

bool within(double value, double low, double high) {
  // Both ends are allowed, so a bed of 80 or 400 passes; NaN and infinities fail.
  return std::isfinite(value) && value >= low && value <= high;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool settings_pass(const KeycapInput& input) {
  const KeycapParameters& p = input.parameters;
  if (p.mode != "kham" && p.mode != "noi") return false;
  if (!within(p.height, 0.2, 5) || !within(p.bed, 80, 400) || !within(p.gap, 0, 20)) return false;
  if (!is_hex_color(p.baseColor) || !is_hex_color(p.textColor)) return false;
  return !input.glyphs.empty() && input.glyphs.size() <= kMaxGlyphs;
}

// One Unicode scalar value, not white space.
bool is_single_character(std::string_view name) {
  std::size_t pos = 0;
  if (!unicode::next_code_point(name, pos)) return false;
  // The position must have reached the end: a letter followed by a separate combining accent is
  // two code points and fails.
  return pos == name.size() && !fonts::contains_whitespace(name);
}

bool coordinate_passes(double value) {
  return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate;
}

Status check_ring(const Ring& ring, std::uint64_t& total_points) {
  if (ring.size() < kMinRingPoints) return fail(kOutlineInvalid);
  total_points += ring.size();
  // The total is tested before the points are read. With 79,998 points counted, a ring of three
  // makes 80,001 and fails.
  if (total_points > kMaxOutlinePoints) return fail(kOutlineInvalid);
  for (const auto& point : ring) {
    if (!coordinate_passes(point.x) || !coordinate_passes(point.y)) return fail(kOutlineInvalid);
  }
  return {};
}

Status check_glyph(const Glyph& glyph, std::set<std::string>& names_seen,
                   std::uint64_t& total_points) {
  // The name is inserted only once it has passed the character test, and a failed insert means a
  // duplicate. A glyph without regions passes.
  if (!is_single_character(glyph.name) || !names_seen.insert(glyph.name).second ||
      glyph.regions.size() > kMaxRegionsPerGlyph) {
    return fail(kGlyphSetInvalid);
  }
  for (const auto& region : glyph.regions) {
    if (region.holes.size() > kMaxHolesPerRegion) return fail(kTooManyOutlines);
    if (auto outer = check_ring(region.outer, total_points); !outer) return outer;
    for (const auto& hole : region.holes) {
      if (auto checked = check_ring(hole, total_points); !checked) return checked;
    }
  }
  return {};
}

}  // namespace

bool is_hex_color(std::string_view text) {
  // The exact length makes short forms such as "#fff" fail before any digit is read.
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) return false;
  }
  return true;
}

Status validate_keycap_input(const KeycapInput& input) {
  if (!settings_pass(input)) return fail(kKeycapSettingsInvalid);
  std::set<std::string> names_seen;
  std::uint64_t total_points = 0;
  for (const auto& glyph : input.glyphs) {
    if (auto checked = check_glyph(glyph, names_seen, total_points); !checked) return checked;
  }
  return {};
}

}  // namespace brelvo::keycap
