// Planar mesh kernels of the maker core: cleaning a contour of
// near-duplicate and collinear points, orienting a region's outer contour
// and holes, joining the holes into the outer contour through bridges, and
// cutting the resulting polygon into triangles by ear clipping. All
// arithmetic is 64-bit floating point; results are the same in the native
// and the WebAssembly builds. Portable C++20: no OS calls, no threads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/polygon.h"

namespace brelvo::maker {

// Two points closer than this in both x and y count as one point.
inline constexpr double kDuplicateDistance = 0.002;
// A point whose cross product with its neighbours is smaller than this in
// magnitude lies on the line between them and is dropped.
inline constexpr double kCollinearLimit = 2e-7;
inline constexpr int kCollinearPasses = 12;
// A corner is convex when its cross product is greater than this.
inline constexpr double kConvexityLimit = 1e-12;
// Added to the horizontal distance when bridge targets are compared, so a
// point straight above or below the hole's rightmost point stays finite.
inline constexpr double kBridgeSlopeGuard = 1e-9;

// Half the shoelace sum: positive for a counter-clockwise ring (y up), 0 for
// an empty one.
double ring_signed_area(const Contour& ring);

// A copy of the ring without near-duplicate points, a repeated closing point
// or points on the straight line between their neighbours. It may come back
// with fewer than 3 points.
Contour clean_polygon_ring(const Contour& ring);

// The ring filter of the extrusion's callers: each ring cleaned, turned
// clockwise (reversed when its shoelace sum is positive) and kept only with
// more than 2 points, in input order.
std::vector<Contour> ring_signed_areas(const std::vector<Contour>& rings);

// One region ready for bridging: the cleaned outer contour running
// counter-clockwise and the cleaned holes running clockwise, each of at
// least 3 points, holes in input order.
struct PreparedRegion {
  Contour outer;
  std::vector<Contour> holes;
};

// Cleans and orients a region; nothing when its outer contour cleans to
// fewer than 3 points (the region produces no geometry). Holes that clean
// to fewer than 3 points are dropped.
std::optional<PreparedRegion> prepare_region(const MakerPolygon& region);

// Joins every hole into the outer contour by a bridge from the hole's
// rightmost point, holes with the greatest x first (equal keys keep their
// input order). The result has outer + sum(hole + 2) points. Fails with the
// maker cancel text when the flag is set before a hole.
Expected<Contour> bridge_holes(const Contour& outer, const std::vector<Contour>& holes,
                               const CancelFlag& cancel);

// Ear clipping: indices into `polygon`, three per triangle, n - 2 triangles
// for n >= 3 points (none for fewer), each counter-clockwise when the
// polygon's area is positive. The ear taken at each step is the first one
// along the remaining corners; a polygon without an ear (self-intersecting
// or degenerate) still loses one corner per step. Fails with the maker
// cancel text when the flag is set before a clip.
Expected<std::vector<std::uint32_t>> triangulate_polygon(const Contour& polygon,
                                                         const CancelFlag& cancel);

}  // namespace brelvo::maker
