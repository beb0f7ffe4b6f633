// The flat-face and wall primitives the keycap is made of: triangle lists
// of 64-bit floats (nine per triangle, corners counter-clockwise seen from
// outside), rings of 3-D points, wall strips between a lower and an upper
// copy of one ring, and `triangulate_face`, which fills a polygon with
// holes at one height through the maker core's ear-cutting triangulator
// and winds every triangle up or down as asked. Portable C++20.
#pragma once

#include <string_view>
#include <vector>

#include "common/expected.h"
#include "records/character_records.h"

namespace brelvo::keycap {

inline constexpr std::string_view kFaceNotSplit = "Không chia được mặt ký tự.";
inline constexpr std::string_view kFaceEmpty = "Mặt ký tự trống.";

using TriangleList = std::vector<double>;

struct Point3 {
  double x = 0;
  double y = 0;
  double z = 0;
};
using Ring3 = std::vector<Point3>;

// (x, y) points lifted to height z, and a ring with its z dropped.
Ring3 lift_ring(const Ring& ring, double z);
Ring flatten_ring(const Ring3& ring);

// Two triangles per ring point k (m = k + 1 mod n) between `lower` and
// `upper` (same point count): outward faces the side the ring's
// counter-clockwise turn leaves outside, inward the other.
void append_outward_wall(TriangleList& target, const Ring3& lower, const Ring3& upper);
void append_inward_wall(TriangleList& target, const Ring3& lower, const Ring3& upper);

// ½ Σ (x_i·y_(i+1) − x_(i+1)·y_i), the last point paired with the first.
double signed_area(const Ring& ring);

// Appends the triangles of the face `outer` minus `holes` at height z,
// facing up (+z) or down, whatever the rings' directions. A repeated
// closing point is left out. Fails with kFaceNotSplit or kFaceEmpty and
// then appends nothing.
Status triangulate_face(TriangleList& target, const Ring& outer, const std::vector<Ring>& holes,
                        double z, bool facing_up);

}  // namespace brelvo::keycap
