/*
 * Builds the triangles of flat faces and of the walls between them. Walls pair the points of a
 * lower and an upper ring directly; a flat face first has its holes joined to the outer ring, and
 * the single contour that results is then cut into index triples. Both routes append nine doubles
 * per triangle to the caller's list, where corner order alone tells which side faces out. No state
 * is kept between calls.
 */
#include "keycap/keycap_faces.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/cancel.h"
#include "maker/triangulator.h"

namespace brelvo::keycap {
namespace {

void append_corner(TriangleList& target, const Point3& p) {
  target.insert(target.end(), {p.x, p.y, p.z});
}

void append_triangle(TriangleList& target, const Point3& a, const Point3& b, const Point3& c) {
  append_corner(target, a);
  append_corner(target, b);
  append_corner(target, c);
}

// The ring without a last point that repeats its first.
maker::Contour open_contour(const Ring& ring) {
  std::size_t count = ring.size();
  // The comparison is exact, and the size check keeps a one-point ring from matching itself.
  if (count >= 2 && ring.front().x == ring.back().x && ring.front().y == ring.back().y) --count;
  maker::Contour contour;
  contour.reserve(count);
  for (std::size_t i = 0; i < count; ++i) contour.push_back({ring[i].x, ring[i].y});
  return contour;
}

double contour_area(const maker::Contour& contour) {
  double sum = 0;
  for (std::size_t i = 0; i < contour.size(); ++i) {
    const auto& p = contour[i];
    const auto& q = contour[(i + 1) % contour.size()];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2;
}

// The triangulator joins a counter-clockwise outer ring with clockwise
// holes; rings come here in either direction.
maker::Contour oriented(maker::Contour contour, bool counter_clockwise) {
  const double area = contour_area(contour);
  // A contour with zero area has no direction to correct and stays as it is.
  if (counter_clockwise ? area < 0 : area > 0) std::reverse(contour.begin(), contour.end());
  return contour;
}

}  // namespace

Ring3 lift_ring(const Ring& ring, double z) {
  Ring3 lifted;
  lifted.reserve(ring.size());
  for (const auto& p : ring) lifted.push_back({p.x, p.y, z});
  return lifted;
}

Ring flatten_ring(const Ring3& ring) {
  Ring flat;
  flat.reserve(ring.size());
  for (const auto& p : ring) flat.push_back({p.x, p.y});
  return flat;
}

void append_outward_wall(TriangleList& target, const Ring3& lower, const Ring3& upper) {
  const std::size_t n = std::min(lower.size(), upper.size());
  for (std::size_t k = 0; k < n; ++k) {
    // The modulo closes the strip from the last point to the first. With empty rings the loop
    // never runs, so it never divides by zero.
    const std::size_t m = (k + 1) % n;
    // For a counter-clockwise ring with the edge (0,0) to (1,0) and walls of height 1, this corner
    // order gives the normal (0,-1,0), away from the ring's inside.
    append_triangle(target, lower[k], lower[m], upper[m]);
    append_triangle(target, lower[k], upper[m], upper[k]);
  }
}

void append_inward_wall(TriangleList& target, const Ring3& lower, const Ring3& upper) {
  const std::size_t n = std::min(lower.size(), upper.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t m = (k + 1) % n;
    // Swapping the last two corners of each outward triangle flips its normal.
    append_triangle(target, lower[k], upper[m], lower[m]);
    append_triangle(target, lower[k], upper[k], upper[m]);
  }
}

double signed_area(const Ring& ring) {
  double sum = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& p = ring[i];
    const auto& q = ring[(i + 1) % ring.size()];
    // The square (0,0), (1,0), (1,1), (0,1) sums to 2, giving area 1; clockwise it gives -1. A
    // repeated closing point adds a zero term.
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2;
}

Status triangulate_face(TriangleList& target, const Ring& outer, const std::vector<Ring>& holes,
                        double z, bool facing_up) {
  std::vector<maker::Contour> hole_contours;
  hole_contours.reserve(holes.size());
  for (const auto& hole : holes) hole_contours.push_back(oriented(open_contour(hole), false));
  // Faces are never cancelled half-way: the build looks at its flag
  // between keycaps.
  const CancelFlag never;
  auto joined =
      maker::triangulator::join_holes(oriented(open_contour(outer), true), hole_contours, never);
  if (!joined) return unexpected(std::string(kFaceNotSplit));
  auto indices = maker::triangulator::cut_ring(*joined, never);
  if (!indices) return unexpected(std::string(kFaceNotSplit));
  if (indices->empty()) return unexpected(std::string(kFaceEmpty));
  // The indices count points of the joined contour, not of `outer`. Both triangulator steps are
  // done by now, so no failure can follow the first append.
  const maker::Contour& ring = *joined;
  for (std::size_t t = 0; t + 2 < indices->size(); t += 3) {
    const Point3 a{ring[(*indices)[t]].x, ring[(*indices)[t]].y, z};
    const Point3 b{ring[(*indices)[t + 1]].x, ring[(*indices)[t + 1]].y, z};
    const Point3 c{ring[(*indices)[t + 2]].x, ring[(*indices)[t + 2]].y, z};
    // Twice the triangle's signed area: (0,0), (1,0), (0,1) gives 1, so the order is kept for a
    // face looking up and b and c are swapped for one looking down.
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    const bool keep = facing_up ? cross > 0 : !(cross > 0);
    if (keep) {
      append_triangle(target, a, b, c);
    } else {
      append_triangle(target, a, c, b);
    }
  }
  return {};
}

}  // namespace brelvo::keycap
