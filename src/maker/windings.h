// Crossing rings and rings along each other resolved by winding number:
// the material of a prism is where its rings wind round a point once or
// more; where rings cross, or run along one stretch in opposite
// directions, they are rebuilt as the boundary of that material, a set of
// rings that touch at corners but cross nowhere. docs/maker-crossing-
// rings.md tells the rules. Plain 64-bit floating point in a fixed order,
// so the native and the WebAssembly builds agree bit for bit. Portable
// C++20: no OS calls, no threads.
#pragma once

#include <vector>

#include "maker/mesh.h"

namespace brelvo::maker {

// Rebuilds the part's prepared regions (outer rings counter-clockwise,
// holes clockwise, points on the 32-bit float grid, corners on other
// rings' edges already shared) where two edges cross, two edges join the
// same corners in opposite directions, or the edges at a shared corner
// cross there (looked for only when `shared_corners`). Answers whether it
// changed them: the rebuilt rings then touch at shared corners, and a
// region may have become several or none. Rings that only touch are left
// exactly as they are, and so are rings that run along each other the
// same way somewhere (overlapping along a stretch).
bool resolve_windings(std::vector<PreparedRegion>& regions, bool shared_corners);

// Directions in counter-clockwise angle order from +x (the upper half
// plane first); directions of one angle are equal.
bool before_counter_clockwise(const Point& u, const Point& v);

// Sorts rings into regions: each counter-clockwise ring an outer ring, each
// clockwise one a hole of the smallest outer ring holding the middle of
// its first edge (of the largest when none does). Rings without area are
// dropped; nothing when no ring runs counter-clockwise.
std::vector<PreparedRegion> sort_into_regions(std::vector<Contour> rings);

}  // namespace brelvo::maker
