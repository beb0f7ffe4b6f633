/*
 * Turns a charm request into finished parts laid out on plates. The settings are checked first,
 * then the glyphs are meshed one by one in input order, and the collected objects go to the plate
 * layout together. The shared checks, the bounds and the layout are passed on to the keycap
 * functions, so a change there changes charms too. The first failure ends the build with its text,
 * and no partial result is returned.
 */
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

// Both ends are allowed: with the range 3 to 40, a size of 3 passes and 2.99 fails. NaN and the
// infinities fail as well.
bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

Expected<void, std::string> fail(std::string_view text) {
  return unexpected(std::string(text));
}

}  // namespace

Expected<void, std::string> check_character_settings(const KeycapInput& input) {
  return keycap::validate_keycap_input(input);
}

// Each number is tested alone, not against the others, and all share one error text. A hole that
// misses the body can therefore pass here; pierce_charm_hole reports it as a warning.
Expected<void, std::string> check_charm_parameters(const CharmParameters& parameters) {
  const Shape& s = parameters.charm;
  const Hole& h = s.lo;
  // Each row is value, lowest, highest. The row count is part of the type, so it must be raised
  // along with a new row; a count set too high adds a row of zeros, which passes unnoticed.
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
  // Later code relies on this check: hole_profile treats any `huongSlot` other than "doc" as
  // "ngang", so an unknown word has to be stopped here.
  const bool kinds = (s.dang == "tron" || s.dang == "om" || s.dang == "vuong") &&
                     (h.hinh == "tron" || h.hinh == "giot") &&
                     (h.huongSlot == "doc" || h.huongSlot == "ngang");
  if (!kinds) return fail(kCharmBadKindText);
  return {};
}

Expected<void, std::string> count_charm_triangles(std::uint64_t& total,
                                                  const std::vector<CharacterPart>& parts) {
  // A triangle takes nine floats, three corners of three coordinates, so 90 floats count as 10
  // triangles.
  for (const auto& part : parts) total += part.triangles.size() / 9;
  if (total > kCharmTriangleCap) return fail(kCharmTooManyTrianglesText);
  return {};
}

ObjectBounds object_bounds(const std::vector<CharacterPart>& parts) {
  return keycap::bounds_of_parts(parts);
}

Expected<CharacterResult, std::string> place_charms_on_bed(std::vector<CharacterObject> objects,
                                                           const std::vector<ObjectBounds>& bounds,
                                                           double bed, double gap,
                                                           const CancelFlag& cancel,
                                                           std::vector<std::string> warnings) {
  return keycap::place_glyphs_on_bed(std::move(objects), bounds, bed, gap, cancel,
                                     std::move(warnings));
}

Expected<CharacterResult, std::string> build_charm_blocking(
    const CharmInput& input, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context) {
  if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
  const CharmParameters& p = input.parameters;
  // The braces fill the fields by position, so this order must follow the keycap parameters' own.
  const KeycapInput common{{p.mode, p.height, p.bed, p.gap, p.baseColor, p.textColor},
                           input.glyphs};
  if (auto ok = check_character_settings(common); !ok) return unexpected(ok.error());
  if (auto ok = check_charm_parameters(p); !ok) return unexpected(ok.error());

  std::vector<CharacterObject> objects;
  std::vector<ObjectBounds> bounds;
  std::vector<std::string> warnings;
  // Runs over the whole set: with a budget of one million, two glyphs of 600,000 triangles each
  // fail at the second.
  std::uint64_t triangles = 0;
  for (const auto& glyph : input.glyphs) {
    if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
    auto charm = charm_mesh_builder(glyph, p, cancel, context);
    if (!charm) return unexpected(charm.error());
    warnings.insert(warnings.end(), charm->warnings.begin(), charm->warnings.end());
    if (auto ok = count_charm_triangles(triangles, charm->parts); !ok)
      return unexpected(ok.error());
    // The box must be measured before the next statement moves the parts away. Both lists grow
    // together, so bounds[i] belongs to objects[i].
    bounds.push_back(object_bounds(charm->parts));
    objects.push_back({glyph.name, std::move(charm->parts), 0});
  }
  return place_charms_on_bed(std::move(objects), bounds, p.bed, p.gap, cancel, std::move(warnings));
}

}  // namespace brelvo::charm
