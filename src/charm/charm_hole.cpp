/*
 * Cuts a hanging hole by building the cutter with its tunnel along x, then shifting and turning it
 * into place. The body's outline is turned the opposite way and scanned along one line; the
 * stretches inside it set the tunnel's length and the mouths to bevel. In the flat profile x is
 * height and y is sideways. Each try cuts the original body afresh, meshes it and tests whether
 * the mesh is closed, and an open mesh leads to the next shift.
 */
#include "charm/charm_hole.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdio>
#include <limits>
#include <numbers>
#include <unordered_map>

namespace brelvo::charm {

using manifold::CrossSectionHandle;
using manifold::SolidHandle;

namespace {

constexpr std::uint8_t kPositive = 2;
constexpr std::uint8_t kRound = 1;
// Being a multiple of four, this puts points at 0, 90, 180 and 270 degrees, so the circle reaches
// its full radius both in height and sideways.
constexpr int kProfileSteps = 48;

// (sideways, height) shifts of the four tries.
constexpr std::array<std::pair<double, double>, 4> kTryShifts{
    {{0, 0}, {0.013, 0.009}, {-0.021, 0.017}, {0.031, -0.027}}};

// The hull of one circle per centre joins them into a slot. With d = 4, slot = 6 and "doc" the
// centres lie at heights -3 and 3, giving a hole 10 high and 4 wide. An empty hull gives an empty
// contour.
manifold::Contour hole_profile(const Hole& hole) {
  const double r = hole.d / 2;
  std::vector<manifold::Point2> centres;
  if (hole.slot > 0) {
    if (hole.huongSlot == "doc") {
      centres = {{-hole.slot / 2, 0}, {hole.slot / 2, 0}};
    } else {
      centres = {{0, -hole.slot / 2}, {0, hole.slot / 2}};
    }
  } else {
    centres = {{0, 0}};
  }
  std::vector<manifold::Point2> points;
  for (const auto& c : centres) {
    for (int l = 0; l < kProfileSteps; ++l) {
      const double t = 2 * std::numbers::pi * l / kProfileSteps;
      points.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
    // The tip lies above the centre at 1.414 times the radius, 2.83 for a radius of 2, where the
    // two tangents to the circle rise at 45 degrees. The hull fills in the sides.
    if (hole.hinh == "giot") points.push_back({c.x + std::numbers::sqrt2 * r, c.y});
  }
  auto hull = manifold::cross_section_hull(points);
  auto contours = manifold::cross_section_to_polygons(hull);
  if (contours.empty()) return {};
  return contours.front();
}

// `zc` is the height of the hole's centre above the underside. An empty profile leaves the limits
// infinite, so no warning is added.
void add_placement_warnings(const manifold::Contour& profile, double zc,
                            const HoleSettings& settings, std::vector<std::string>& warnings) {
  double umin = std::numeric_limits<double>::infinity();
  double umax = -std::numeric_limits<double>::infinity();
  for (const auto& p : profile) {
    umin = std::min(umin, p.x);
    umax = std::max(umax, p.x);
  }
  // The pocket's floor, with at least 0.4 kept below it: for day = 8, a height of 1 gives 7 and a
  // height of 10 gives 0.4.
  const double floor = settings.day - std::min(settings.height, settings.day - 0.4);
  if (umin + zc < 0.6) warnings.emplace_back(kHoleNearBottomWarning);
  if (settings.day - (umax + zc) < 0.6) warnings.emplace_back(kHoleRoofThinWarning);
  if (settings.mode == "kham" && floor < umax + zc + 0.3) {
    warnings.emplace_back(kPocketTouchesHoleWarning);
  }
}

CrossSectionHandle round_offset(const CrossSectionHandle& section, double delta) {
  return manifold::cross_section_offset(section, delta, kRound, 2, kProfileSteps);
}

// The cone that bevels one mouth at x0; t points into the body.
Expected<SolidHandle, std::string> chamfer_cone(const CrossSectionHandle& big,
                                                const CrossSectionHandle& small, double x0,
                                                double t, double a, const CancelFlag& cancel,
                                                const manifold::ManifoldExecutionContext& context) {
  if (auto ok = check_charm_cancelled(cancel, context); !ok) return unexpected(ok.error());
  // `t` is 1 at the entry and -1 at the exit. For x0 = 0, t = 1, a = 0.5 the wide slab spans -0.4
  // to 0.02 and the narrow one 0.5 to 0.51; their hull is the bevel. Starting outside the body
  // makes the cut pass through the surface instead of ending on it.
  auto outer = extrude_along_x(big, x0 - 0.4 * t, x0 + 0.02 * t);
  auto inner = extrude_along_x(small, x0 + a * t, x0 + (a + 0.01) * t);
  if (auto ok = check_charm_cancelled(cancel, context); !ok) return unexpected(ok.error());
  auto both = manifold::solid_union_all({&outer, &inner});
  auto cone = manifold::solid_hull(manifold::solid_with_context(both, context));
  // Asked before the status, so that a cancelled hull is reported as cancelled and not as a failed
  // chamfer.
  if (auto ok = check_charm_cancelled(cancel, context); !ok) return unexpected(ok.error());
  if (auto status = manifold::solid_status(cone); !status) {
    return unexpected(std::string(kChamferFailedPrefix) + status.error().text);
  }
  return cone;
}

// The tunnel and the chamfer cones, not yet placed.
Expected<std::vector<SolidHandle>, std::string> hole_cutters(
    const CrossSectionHandle& profile, const std::vector<Interval>& intervals, double vat,
    const CancelFlag& cancel, const manifold::ManifoldExecutionContext& context) {
  std::vector<SolidHandle> cutters;
  // One tunnel spans all stretches and the gaps between them: -10 to -4 and 4 to 10 give -12 to
  // 12.
  cutters.push_back(
      extrude_along_x(profile, intervals.front().first - 2, intervals.back().second + 2));
  if (vat <= 0.05) return cutters;
  const auto big = round_offset(profile, vat);
  const auto small = round_offset(profile, -0.05);
  for (const auto& [s, e] : intervals) {
    if (auto ok = check_charm_cancelled(cancel, context); !ok) return unexpected(ok.error());
    // At most a third of the stretch, so the bevels from both ends do not meet: vat = 1 on a
    // stretch of 1.5 gives 0.5. Stretches shorter than 0.3 get none.
    const double a = std::min(vat, (e - s) / 3);
    if (a < 0.1) continue;
    for (const auto& [x0, t] : {std::pair{s, 1.0}, std::pair{e, -1.0}}) {
      auto cone = chamfer_cone(big, small, x0, t, a, cancel, context);
      if (!cone) return unexpected(cone.error());
      cutters.push_back(std::move(*cone));
    }
  }
  return cutters;
}

}  // namespace

std::vector<Interval> keep_wide_intervals(const std::vector<double>& crossings) {
  std::vector<Interval> kept;
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
    if (crossings[i + 1] - crossings[i] > 0.001) kept.emplace_back(crossings[i], crossings[i + 1]);
  }
  return kept;
}

std::vector<Interval> line_intervals(const manifold::ContourList& contours, double y0) {
  std::vector<double> crossings;
  for (const auto& contour : contours) {
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const auto& p = contour[i];
      const auto& q = contour[(i + 1) % contour.size()];
      // A corner exactly on the line counts as not below it, so an outline passing through that
      // corner is counted once. Level edges never qualify, which keeps the divisor from being
      // zero. From (0, 0) to (10, 4), y0 = 1 crosses at x = 2.5.
      if ((y0 < p.y) != (y0 < q.y))
        crossings.push_back(p.x + (q.x - p.x) * (y0 - p.y) / (q.y - p.y));
    }
  }
  // Crossings of all contours are sorted together, so an opening inside the outline splits the
  // line into separate stretches.
  std::sort(crossings.begin(), crossings.end(),
            [](double a, double b) { return std::strong_order(a, b) < 0; });
  return keep_wide_intervals(crossings);
}

std::string corner_key(float x, float y, float z) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f", static_cast<double>(x),
                              static_cast<double>(y), static_cast<double>(z));
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

bool triangles_closed(const Triangles& triangles) {
  std::unordered_map<std::string, std::uint64_t> ids;
  auto id_of = [&](std::size_t at) {
    auto key = corner_key(triangles[at], triangles[at + 1], triangles[at + 2]);
    return ids.try_emplace(std::move(key), ids.size()).first->second;
  };
  std::unordered_map<std::uint64_t, std::uint32_t> edges;
  auto count = [&](std::uint64_t a, std::uint64_t b) {
    // The smaller number goes into the upper half, so both directions of an edge share one
    // counter. The numbers must stay below 2^32.
    ++edges[(std::min(a, b) << 32) | std::max(a, b)];
  };
  for (std::size_t t = 0; t + 8 < triangles.size(); t += 9) {
    const auto a = id_of(t), b = id_of(t + 3), c = id_of(t + 6);
    // A triangle whose corners coincide after rounding has no area, and its edges would upset the
    // counts.
    if (a == b || b == c || a == c) continue;
    count(a, b);
    count(b, c);
    count(c, a);
  }
  // A tetrahedron has six edges, each counted twice; without one face, three are counted once and
  // the test fails. Winding is not compared, and an empty mesh counts as closed.
  return std::all_of(edges.begin(), edges.end(), [](const auto& e) { return e.second == 2; });
}

Expected<PiercedBody, std::string> pierce_charm_hole(
    const SolidHandle& body, const CrossSectionHandle& section, const HoleSettings& settings,
    std::vector<std::string>& warnings, const CancelFlag& cancel,
    const manifold::ManifoldExecutionContext& context) {
  const Hole& hole = settings.hole;
  const std::size_t kept_warnings = warnings.size();
  const auto profile = hole_profile(hole);
  const auto turned =
      manifold::cross_section_to_polygons(manifold::cross_section_rotate(section, -hole.goc));
  for (std::size_t k = 0; k < kTryShifts.size(); ++k) {
    if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
    // Drops the warnings of the previous try but keeps those the caller had already collected.
    warnings.resize(kept_warnings);
    const auto [dy, dz] = kTryShifts[k];
    const double zc = 0.5 * settings.day + hole.lechZ + dz;
    add_placement_warnings(profile, zc, settings, warnings);
    const double y0 = hole.lech + dy;
    const auto intervals = line_intervals(turned, y0);
    PiercedBody tried;
    // Missing the body is no error: an uncut copy goes through the same meshing and closure test.
    if (intervals.empty()) {
      warnings.emplace_back(kHoleMissesBodyWarning);
      tried.body = manifold::copy_solid(body);
    } else {
      const auto profile_section = manifold::cross_section_from_polygons({profile}, kPositive);
      auto cutters = hole_cutters(profile_section, intervals, hole.vat, cancel, context);
      if (!cutters) return unexpected(cutters.error());
      // Shifting comes before turning, so the sideways offset stays at right angles to the tunnel;
      // the turn by `goc` undoes the outline's turn by -goc.
      auto cutter = manifold::solid_rotate(
          manifold::solid_translate(manifold::solid_union_all(*cutters), 0, y0, zc), 0, 0,
          hole.goc);
      tried.body = manifold::solid_difference(body, cutter);
    }
    auto mesh = charm_solid_to_mesh(tried.body, false, 0, cancel, context);
    if (!mesh) return unexpected(mesh.error());
    tried.mesh = std::move(*mesh);
    if (triangles_closed(tried.mesh)) return tried;
    // The last try is returned even though its mesh is open, with a warning instead of an error.
    if (k + 1 == kTryShifts.size()) {
      warnings.emplace_back(kMeshNotClosedWarning);
      return tried;
    }
  }
  return unexpected(std::string(kCharmCancelledText));  // not reached
}

}  // namespace brelvo::charm
