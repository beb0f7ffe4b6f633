// The keycap body every keycap of a build shares: a hollow rounded-square
// cap 21.2 mm wide and 6 mm high whose side rounds in near the top, a
// cavity underneath and a round post carrying a cross-shaped socket for a
// key switch stem. Fixed sizes; the top face is left to each keycap,
// which makes it from the top outline answered here. Portable C++20.
#pragma once

#include <vector>

#include "common/expected.h"
#include "keycap/keycap_faces.h"

namespace brelvo::keycap {

inline constexpr double kTopHeight = 6.0;

// The rounded square of half-width a and corner radius r at height z:
// 52 points counter-clockwise, 13 per corner, starting at (a, a - r).
Ring3 rounded_rect_ring(double a, double r, double z);

// The outer shell's profile: (inset, height) pairs from the bottom edge
// to the top edge.
struct ProfilePoint {
  double inset = 0;
  double height = 0;
};
std::vector<ProfilePoint> shell_profile();

struct KeycapBody {
  TriangleList triangles;
  Ring top_outline;  // half-width 9.6, corner radius 3.6
};

// The body's closed surface but for its top face; fails only with a face
// triangulation text.
Expected<KeycapBody, std::string> build_keycap_body();

}  // namespace brelvo::keycap
