// Planar mesh kernels of the maker core: cleaning a contour of
// near-duplicate and collinear points, orienting a region's outer contour
// and holes, joining the holes into the outer contour through bridges, and
// cutting the resulting polygon into triangles (maker/triangulator.h). All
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

// Rounds a region's points to 32-bit floats (the precision the mesh is
// written in, so that no cut triangle turns over in the writing), then
// cleans and orients it; nothing when its outer contour cleans to fewer
// than 3 points (the region produces no geometry). Holes that clean to
// fewer than 3 points are dropped. Where a corner of one ring lies
// inside an edge of another (or of its own), that edge gains the corner, so
// that rings touch only at shared corners.
std::optional<PreparedRegion> prepare_region(const MakerPolygon& region);

// The regions of one part (one prism) ready for bridging: each prepared
// as above, a corner of one region lying on another region's edge shared
// as within one region, rings that cross or run along each other both ways
// rebuilt as the boundary of where they wind once or more (maker/
// windings.h), and every point where rings share a corner split
// into one corner per wedge of material (maker/sheets.h), so that no wall
// edge of the prism belongs to two wedges. Regions that clean away are left
// out; a region whose rings the split joins or cuts may become several.
std::vector<PreparedRegion> prepare_part(const std::vector<MakerPolygon>& regions);

// Joins every hole into the outer contour by a bridge from the hole's
// rightmost point (the highest of the rightmost), holes with the greatest x
// first (equal keys keep their input order). The bridge goes to the point
// the ray towards +x meets first or, when a point of the polygon hides it,
// to the one seen at the flattest angle whose own angle opens towards the
// hole; where a point already occurs twice, the copy whose angle holds the
// hole. A hole that sees no edge joins the nearest point. The result has
// outer + sum(hole + 2) points and never folds over an earlier bridge.
// Fails with the maker cancel text when the flag is set before a hole.
Expected<Contour> bridge_holes(const Contour& outer, const std::vector<Contour>& holes,
                               const CancelFlag& cancel);

// Cuts a polygon (a ring, possibly with bridge seams) into triangles:
// indices into `polygon`, three per triangle, each counter-clockwise when
// the polygon's area is positive. A simple polygon of n points without
// collinear corners gives n - 2 triangles covering it exactly; repeated and
// collinear points give none of their own, a polygon without area gives no
// triangles, and a self-intersecting one is cured or split rather than
// covered by inverted triangles. Fails with the maker cancel text when the
// flag is set before a cut (the last triangle is no cut).
Expected<std::vector<std::uint32_t>> triangulate_polygon(const Contour& polygon,
                                                         const CancelFlag& cancel);

}  // namespace brelvo::maker
