/*
 * Builds the fixed surface that keycaps share: outer shell, cavity, post and cross-shaped socket.
 * Rings at rising heights are joined by wall strips, and flat areas are filled by triangulating an
 * outline with an optional hole. Neighbouring pieces are made from the same ring points, so their
 * edges coincide. The top stays open, and the shell's last ring is answered as the outline for
 * closing it.
 */
#include "keycap/keycap_body.h"

#include <cmath>
#include <numbers>

namespace brelvo::keycap {
namespace {

constexpr double kShellHalfWidth = 10.6;
constexpr double kShellRadius = 4.6;
constexpr double kWallTop = 4.42;
constexpr double kArcRadius = 1.4;
constexpr double kCavityHalfWidth = 8.55;
constexpr double kCavityRadius = 3.2;
constexpr double kCavityWallTop = 3.7;
constexpr double kCavityChamfer = 0.8;
constexpr double kCeiling = 4.5;
constexpr double kPostRadius = 2.85;
constexpr double kPostFlareRadius = 3.35;
constexpr double kPostWallTop = 4.0;
constexpr int kCirclePoints = 48;

Ring3 circle(double r, double z) {
  Ring3 ring;
  ring.reserve(kCirclePoints);
  for (int k = 0; k < kCirclePoints; ++k) {
    const double angle = k * 2 * std::numbers::pi / kCirclePoints;
    ring.push_back({r * std::cos(angle), r * std::sin(angle), z});
  }
  return ring;
}

// A plus sign with arms 4.1 mm long and 1.35 mm wide, counter-clockwise.
Ring cross_socket() {
  return {{2.05, -0.675},   {2.05, 0.675},   {0.675, 0.675}, {0.675, 2.05},
          {-0.675, 2.05},   {-0.675, 0.675}, {-2.05, 0.675}, {-2.05, -0.675},
          {-0.675, -0.675}, {-0.675, -2.05}, {0.675, -2.05}, {0.675, -0.675}};
}

Ring3 with_height(Ring3 ring, double z) {
  for (auto& p : ring) p.z = z;
  return ring;
}

}  // namespace

Ring3 rounded_rect_ring(double a, double r, double z) {
  const double c = a - r;
  const double centres[4][2] = {{c, c}, {-c, c}, {-c, -c}, {c, -c}};
  Ring3 ring;
  ring.reserve(52);
  for (int q = 0; q < 4; ++q) {
    // Both ends of the quarter turn are included; each straight side is the edge from one corner's
    // last point to the next corner's first.
    for (int i = 0; i <= 12; ++i) {
      const double angle = (i / 12.0 + q) * std::numbers::pi / 2;
      ring.push_back({centres[q][0] + r * std::cos(angle), centres[q][1] + r * std::sin(angle), z});
    }
  }
  return ring;
}

std::vector<ProfilePoint> shell_profile() {
  std::vector<ProfilePoint> profile{{0, 0}, {0, kWallTop}};
  // The arc turns through 45 degrees and ends near inset 0.41, height 5.41. The closing point (1,
  // 6) adds about 0.59 to both, so the final slope continues the arc's direction without a crease.
  for (int k = 1; k <= 6; ++k) {
    const double a = k / 6.0 * std::numbers::pi * 0.25;
    profile.push_back({(1 - std::cos(a)) * kArcRadius, kWallTop + std::sin(a) * kArcRadius});
  }
  profile.push_back({1, kTopHeight});
  return profile;
}

Expected<KeycapBody, std::string> build_keycap_body() {
  KeycapBody body;
  TriangleList& out = body.triangles;
  out.reserve(1600 * 9);

  std::vector<Ring3> shell;
  for (const auto& p : shell_profile()) {
    // Taking the inset off both width and radius keeps the corner centres at 10.6 - 4.6 = 6, so
    // each ring is an even offset of the first.
    shell.push_back(rounded_rect_ring(kShellHalfWidth - p.inset, kShellRadius - p.inset, p.height));
  }
  for (std::size_t i = 0; i + 1 < shell.size(); ++i)
    append_outward_wall(out, shell[i], shell[i + 1]);

  const Ring3 c0 = rounded_rect_ring(kCavityHalfWidth, kCavityRadius, 0);
  const Ring3 c1 = with_height(c0, kCavityWallTop);
  // The upper edge shrinks by 0.8 while rising from 3.7 to 4.5, a 45-degree chamfer.
  const Ring3 c2 = rounded_rect_ring(kCavityHalfWidth - kCavityChamfer,
                                     kCavityRadius - kCavityChamfer, kCeiling);
  append_inward_wall(out, c0, c1);
  append_inward_wall(out, c1, c2);
  // The bottom rim: the shell's outline with the cavity's opening as a hole.
  if (auto face = triangulate_face(out, flatten_ring(shell.front()), {flatten_ring(c0)}, 0, false);
      !face)
    return unexpected(std::move(face).error());

  const Ring3 s0 = circle(kPostRadius, 0);
  const Ring3 s1 = circle(kPostRadius, kPostWallTop);
  const Ring3 s2 = circle(kPostFlareRadius, kCeiling);
  append_outward_wall(out, s0, s1);
  append_outward_wall(out, s1, s2);
  // The cavity ceiling, with a hole where the flared post joins it.
  if (auto face = triangulate_face(out, flatten_ring(c2), {flatten_ring(s2)}, kCeiling, false);
      !face)
    return unexpected(std::move(face).error());

  const Ring cross = cross_socket();
  // The post's underside, pierced by the socket. The cross reaches about 2.16 from the centre,
  // inside the post radius of 2.85, as a hole must. Change either size with the other in mind.
  if (auto face = triangulate_face(out, flatten_ring(s0), {cross}, 0, false); !face)
    return unexpected(std::move(face).error());
  append_inward_wall(out, lift_ring(cross, 0), lift_ring(cross, kCeiling));
  // Closes the socket's end at 4.5, level with the cavity ceiling, which leaves 1.5 of material
  // below the top.
  if (auto face = triangulate_face(out, cross, {}, kCeiling, false); !face)
    return unexpected(std::move(face).error());

  body.top_outline = flatten_ring(shell.back());
  return body;
}

}  // namespace brelvo::keycap
