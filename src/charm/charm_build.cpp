#include "charm/charm_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

#include "charm/charm_mesh.h"
#include "charm/charm_solids.h"
#include "fonts/glyph_outlines.h"

namespace brelvo::charm {

namespace {

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

bool is_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// One Unicode scalar value in well-formed UTF-8.
bool single_character(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || text.size() != length) return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) >> 6) == 0x2; });
}

Expected<void, std::string> fail(std::string_view text) {
  return unexpected(std::string(text));
}

bool settings_pass(const KeycapParameters& p, std::size_t glyphs) {
  return (p.mode == "kham" || p.mode == "noi") && within(p.height, 0.2, 5) &&
         within(p.bed, 80, 400) && within(p.gap, 0, 20) && is_hex_color(p.baseColor) &&
         is_hex_color(p.textColor) && glyphs >= 1 && glyphs <= 200;
}

Expected<void, std::string> check_ring(const Ring& ring, std::uint64_t& points) {
  if (ring.size() < 3) return fail(kBadOutlineText);
  points += ring.size();
  if (points > 80'000) return fail(kBadOutlineText);
  for (const auto& p : ring) {
    if (!within(p.x, -200, 200) || !within(p.y, -200, 200)) return fail(kBadOutlineText);
  }
  return {};
}

}  // namespace

Expected<void, std::string> check_character_settings(const KeycapInput& input) {
  if (!settings_pass(input.parameters, input.glyphs.size())) return fail(kKeycapBadSettingsText);
  std::set<std::string, std::less<>> names;
  std::uint64_t points = 0;
  for (const auto& glyph : input.glyphs) {
    if (!single_character(glyph.name) || fonts::contains_whitespace(glyph.name) ||
        !names.insert(glyph.name).second || glyph.regions.size() > 500) {
      return fail(kBadGlyphSetText);
    }
    for (const auto& region : glyph.regions) {
      if (region.holes.size() > 500) return fail(kTooManyOutlinesText);
      if (auto ok = check_ring(region.outer, points); !ok) return ok;
      for (const auto& hole : region.holes) {
        if (auto ok = check_ring(hole, points); !ok) return ok;
      }
    }
  }
  return {};
}

Expected<void, std::string> check_charm_parameters(const CharmParameters& parameters) {
  const Shape& s = parameters.charm;
  const Hole& h = s.lo;
  const std::array<std::array<double, 3>, 13> ranges{{{parameters.size, 3, 40},
                                                      {s.le, 0, 10},
                                                      {s.han, 0, 5},
                                                      {s.R, 0, 50},
                                                      {s.boGoc, 0, 20},
                                                      {s.day, 0.5, 40},
                                                      {s.cao, 0.2, 5},
                                                      {h.d, 0, 20},
                                                      {h.goc, -360, 360},
                                                      {h.lech, -50, 50},
                                                      {h.lechZ, -20, 20},
                                                      {h.slot, 0, 20},
                                                      {h.vat, 0, 5}}};
  for (const auto& [value, low, high] : ranges) {
    if (!within(value, low, high)) return fail(kCharmBadNumberText);
  }
  const bool kinds = (s.dang == "tron" || s.dang == "om" || s.dang == "vuong") &&
                     (h.hinh == "tron" || h.hinh == "giot") &&
                     (h.huongSlot == "doc" || h.huongSlot == "ngang");
  if (!kinds) return fail(kCharmBadKindText);
  return {};
}

Expected<void, std::string> count_charm_triangles(std::uint64_t& total,
                                                  const std::vector<CharacterPart>& parts) {
  for (const auto& part : parts) total += part.triangles.size() / 9;
  if (total > kCharmTriangleCap) return fail(kCharmTooManyTrianglesText);
  return {};
}

ObjectBounds object_bounds(const std::vector<CharacterPart>& parts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::array<double, 3> low{inf, inf, inf}, high{-inf, -inf, -inf};
  for (const auto& part : parts) {
    for (std::size_t i = 0; i < part.triangles.size(); ++i) {
      const double v = part.triangles[i];
      low[i % 3] = std::min(low[i % 3], v);
      high[i % 3] = std::max(high[i % 3], v);
    }
  }
  return {low[0], low[1], low[2], high[0], high[1], high[2]};
}

Expected<CharacterResult, std::string> place_charms_on_bed(std::vector<CharacterObject> objects,
                                                           const std::vector<ObjectBounds>& bounds,
                                                           double bed, double gap,
                                                           const CancelFlag& cancel,
                                                           std::vector<std::string> warnings) {
  double m = 0, l = 0, tallest = 0;
  for (const auto& b : bounds) {
    if (const double w = b.max_x - b.min_x; !std::isnan(w)) m = std::max(m, w);
    if (const double d = b.max_y - b.min_y; !std::isnan(d)) l = std::max(l, d);
    if (const double t = b.max_z - b.min_z; !std::isnan(t)) tallest = std::max(tallest, t);
  }
  if (m + 10 > bed || l + 10 > bed) return unexpected(std::string(kOverBedText));
  const auto cols =
      static_cast<std::uint64_t>(std::max(std::floor((bed - 10 + gap) / (m + gap)), 1.0));
  const auto rows =
      static_cast<std::uint64_t>(std::max(std::floor((bed - 10 + gap) / (l + gap)), 1.0));
  const std::uint64_t slots = cols * rows;
  const std::uint64_t plates = (objects.size() + slots - 1) / slots;
  const auto per_row =
      static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(plates))));
  const double first_x = m / 2 + (bed - (cols * m + (cols - 1) * gap)) / 2;
  const double first_y = l / 2 + (bed - (rows * l + (rows - 1) * gap)) / 2;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (cancel.is_cancelled()) return unexpected(std::string(kLayoutCancelledText));
    const std::uint64_t s = i % slots, p = i / slots, c = s % cols, r = s / cols;
    const double x = (p % per_row) * bed * 1.2 + first_x + c * (m + gap);
    const double y = bed - first_y - r * (l + gap) - (p / per_row) * bed * 1.2;
    const ObjectBounds& b = bounds[i];
    const std::array<double, 3> shift{x - (b.min_x + b.max_x) / 2, y - (b.min_y + b.max_y) / 2,
                                      -b.min_z};
    objects[i].plate = p;
    for (auto& part : objects[i].parts) {
      for (std::size_t k = 0; k < part.triangles.size(); ++k) {
        part.triangles[k] =
            static_cast<float>(static_cast<double>(part.triangles[k]) + shift[k % 3]);
      }
    }
  }
  if (cancel.is_cancelled()) return unexpected(std::string(kLayoutCancelledText));
  CharacterResult result;
  for (const auto& object : objects) {
    result.parts.insert(result.parts.end(), object.parts.begin(), object.parts.end());
  }
  result.objects = std::move(objects);
  result.measurements = {bed, bed, tallest};
  result.warnings = std::move(warnings);
  return result;
}

Expected<CharacterResult, std::string> build_charm_blocking(
    const CharmInput& input, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context) {
  if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
  const CharmParameters& p = input.parameters;
  const KeycapInput common{{p.mode, p.height, p.bed, p.gap, p.baseColor, p.textColor},
                           input.glyphs};
  if (auto ok = check_character_settings(common); !ok) return unexpected(ok.error());
  if (auto ok = check_charm_parameters(p); !ok) return unexpected(ok.error());

  std::vector<CharacterObject> objects;
  std::vector<ObjectBounds> bounds;
  std::vector<std::string> warnings;
  std::uint64_t triangles = 0;
  for (const auto& glyph : input.glyphs) {
    if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
    auto charm = charm_mesh_builder(glyph, p, cancel, context);
    if (!charm) return unexpected(charm.error());
    warnings.insert(warnings.end(), charm->warnings.begin(), charm->warnings.end());
    if (auto ok = count_charm_triangles(triangles, charm->parts); !ok)
      return unexpected(ok.error());
    bounds.push_back(object_bounds(charm->parts));
    objects.push_back({glyph.name, std::move(charm->parts), 0});
  }
  return place_charms_on_bed(std::move(objects), bounds, p.bed, p.gap, cancel, std::move(warnings));
}

}  // namespace brelvo::charm
