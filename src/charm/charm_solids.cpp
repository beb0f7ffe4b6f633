/*
 * Builds a charm in two stages, first as plane regions and then as solids. The glyph's outlines
 * become one region, the body outline is drawn around it or taken from a fixed shape, and both are
 * extruded and placed so that the letters sit in or on the body. The hole is cut before the body
 * is meshed, because the piercing step may already deliver the mesh. Warnings gather in one list
 * passed down through the stages, while a failure ends the build at once.
 */
#include "charm/charm_solids.h"

#include <algorithm>

#include "charm/charm_hole.h"
#include "charm/charm_mesh.h"

namespace brelvo::charm {

using manifold::CrossSectionHandle;
using manifold::SolidHandle;

namespace {

constexpr std::uint8_t kEvenOdd = 0;
constexpr std::uint8_t kPositive = 2;
// A join byte, unlike the two fill bytes above: the same 1 passed as a fill rule would mean
// NonZero.
constexpr std::uint8_t kRound = 1;
constexpr double kSimplify = 0.005;

// 48 steps per full turn make arcs of 7.5 degrees each. The miter limit of 2 has no effect on
// round joins.
CrossSectionHandle round_offset(const CrossSectionHandle& section, double delta) {
  return manifold::cross_section_offset(section, delta, kRound, 2, 48);
}

// Even-odd filling cuts the holes whichever way their outlines run: a point inside an outer and
// one hole is enclosed twice and so stays empty.
CrossSectionHandle glyph_section(const Glyph& glyph) {
  manifold::ContourList contours;
  for (const auto& region : glyph.regions) {
    contours.push_back(region.outer);
    contours.insert(contours.end(), region.holes.begin(), region.holes.end());
  }
  return manifold::cross_section_simplify(manifold::cross_section_from_polygons(contours, kEvenOdd),
                                          kSimplify);
}

// Grows the closing radius from `han` in steps of 0.5 until the letters
// and their margins are one piece (at most w = 4).
Expected<CrossSectionHandle, std::string> hugging_outline(const CrossSectionHandle& glyph,
                                                          const Shape& shape,
                                                          std::vector<std::string>& warnings,
                                                          const CancelFlag& cancel) {
  // Growing by c and shrinking by c again fills gaps up to about 2c wide. With han = 0.5 and w =
  // 1, c is 1.5 and gaps up to 3 mm close.
  const auto base = round_offset(glyph, shape.le);
  for (double w = 0;; w += 0.5) {
    if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
    const double c = shape.han + w;
    const auto closed =
        c > 0.01 ? round_offset(round_offset(base, c), -c) : manifold::copy_cross_section(base);
    // Dropping the clockwise outlines fills the holes, so the count below sees separate pieces
    // only. Positive filling lets an outline nested inside another merge into it, where even-odd
    // would cut it out.
    auto filled = manifold::cross_section_from_polygons(
        keep_counterclockwise_outlines(manifold::cross_section_to_polygons(closed)), kPositive);
    const auto pieces = manifold::cross_section_contour_count(filled);
    // An empty result also stops here, with a count of 0. The last try, at w = 4, is returned even
    // when still in pieces, with a warning instead of a failure.
    if (pieces < 2 || w >= 4) {
      if (pieces > 1) warnings.emplace_back(kLoosePiecesWarning);
      return filled;
    }
  }
}

CrossSectionHandle square_outline(const CharmParameters& parameters) {
  const double h = (parameters.size + 6) * 0.5;
  // The radius stops 0.1 short of half the side, so the core keeps a width of at least 0.2 to grow
  // from. With size 34, h is 20; a boGoc of 5 gives a core of 30 that grows back to 40.
  const double r = std::min(h - 0.1, std::max(parameters.charm.boGoc, 0.0));
  const auto core = manifold::cross_section_square((h - r) * 2, (h - r) * 2, true);
  return round_offset(core, r);
}

Expected<CharacterPart, std::string> mesh_part(const SolidHandle& solid, std::string name,
                                               std::string color, bool face_down, double day,
                                               const CancelFlag& cancel,
                                               const manifold::ManifoldExecutionContext& context) {
  auto triangles = charm_solid_to_mesh(solid, face_down, day, cancel, context);
  if (!triangles) return unexpected(triangles.error());
  return CharacterPart{std::move(name), std::move(color), std::move(*triangles)};
}

}  // namespace

// The shoelace sum gives twice the signed area, with the modulo closing the ring. The unit square
// taken counter-clockwise sums to 2, area 1, and is kept; reversed it gives -1 and is dropped, as
// are outlines of zero area.
manifold::ContourList keep_counterclockwise_outlines(const manifold::ContourList& contours) {
  manifold::ContourList kept;
  for (const auto& contour : contours) {
    double twice = 0;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const auto& p = contour[i];
      const auto& q = contour[(i + 1) % contour.size()];
      twice += p.x * q.y - q.x * p.y;
    }
    if (twice / 2 > 0) kept.push_back(contour);
  }
  return kept;
}

Expected<CrossSectionHandle, std::string> charm_body_section(const CrossSectionHandle& glyph,
                                                             const CharmParameters& parameters,
                                                             std::vector<std::string>& warnings,
                                                             const CancelFlag& cancel) {
  CrossSectionHandle outline;
  const std::string& dang = parameters.charm.dang;
  if (dang == "tron") {
    outline = manifold::cross_section_circle((parameters.size + 6) * 0.5, 96);
  } else if (dang == "vuong") {
    outline = square_outline(parameters);
  } else {
    // Every value other than the two above lands here, and only this shape depends on the glyph or
    // can add a warning.
    auto hugging = hugging_outline(glyph, parameters.charm, warnings, cancel);
    if (!hugging) return unexpected(hugging.error());
    outline = std::move(*hugging);
  }
  return manifold::cross_section_simplify(outline, kSimplify);
}

Expected<CharmPieces, std::string> charm_mesh_builder(
    const Glyph& glyph, const CharmParameters& parameters, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context) {
  const Shape& shape = parameters.charm;
  const auto glyph_area = glyph_section(glyph);
  if (manifold::cross_section_is_empty(glyph_area)) {
    return unexpected(std::string(kGlyphWithoutGeometryText));
  }
  CharmPieces charm;
  auto body_section = charm_body_section(glyph_area, parameters, charm.warnings, cancel);
  if (!body_section) return unexpected(body_section.error());

  CrossSectionHandle letters;
  if (shape.dang == "om") {
    letters = manifold::copy_cross_section(glyph_area);
  } else {
    letters = manifold::cross_section_simplify(
        manifold::cross_section_intersection(glyph_area, *body_section), kSimplify);
    // Losing more than 0.5 % of the area counts as overflow; the margin absorbs small changes from
    // simplifying. Of 100 mm², 99.4 left warns and 99.6 does not.
    if (manifold::cross_section_area(letters) < 0.995 * manifold::cross_section_area(glyph_area)) {
      charm.warnings.emplace_back(kLettersOverflowWarning);
    }
  }

  SolidHandle body = manifold::extrude_cross_section(*body_section, shape.day);
  SolidHandle letters_solid;
  if (parameters.mode == "kham") {
    // The cap leaves at least 0.4 of body under the inlay. With day = 3 and height = 5, depth is
    // 2.6 and the letters fill z from 0.4 to 3.
    const double depth = std::min(parameters.height, shape.day - 0.4);
    letters_solid = manifold::solid_translate(manifold::extrude_cross_section(letters, depth), 0, 0,
                                              shape.day - depth);
    // The cutter reaches 1 above the top face, so the subtraction does not depend on two
    // coinciding faces. It shares its floor with the letters, which then fill the pocket exactly.
    const auto cutter = manifold::solid_translate(
        manifold::extrude_cross_section(letters, depth + 1), 0, 0, shape.day - depth);
    body = manifold::solid_difference(body, cutter);
  } else {
    letters_solid = manifold::solid_translate(
        manifold::extrude_cross_section(letters, parameters.height), 0, 0, shape.day);
  }

  // Raised letters must not be turned: they lie above z = day, and day - z would put them below 0.
  const bool face_down = parameters.mode == "kham" && shape.upMat;
  CharacterPart body_part;
  if (shape.lo.d > 0) {
    const HoleSettings hole{shape.lo, parameters.mode, parameters.height, shape.day};
    auto pierced = pierce_charm_hole(body, *body_section, hole, charm.warnings, cancel, context);
    if (!pierced) return unexpected(pierced.error());
    body = std::move(pierced->body);
    if (!face_down) {
      // The closure test has already meshed this very solid unturned.
      body_part = {"Thân " + glyph.name, parameters.baseColor, std::move(pierced->mesh)};
    }
  }
  // A pierced body that is turned face down needs meshing here, since the mesh from the piercing
  // step is discarded in that case.
  if (shape.lo.d <= 0 || face_down) {
    auto meshed = mesh_part(body, "Thân " + glyph.name, parameters.baseColor, face_down, shape.day,
                            cancel, context);
    if (!meshed) return unexpected(meshed.error());
    body_part = std::move(*meshed);
  }
  auto letters_part = mesh_part(letters_solid, "Chữ " + glyph.name, parameters.textColor, face_down,
                                shape.day, cancel, context);
  if (!letters_part) return unexpected(letters_part.error());

  // Body goes first, but an empty part is skipped, so the first entry can be the letters.
  for (auto* part : {&body_part, &*letters_part}) {
    if (!part->triangles.empty()) charm.parts.push_back(std::move(*part));
  }
  if (charm.parts.empty()) return unexpected(std::string(kCharmWithoutGeometryText));
  return charm;
}

}  // namespace brelvo::charm
