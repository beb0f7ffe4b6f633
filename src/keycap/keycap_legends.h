// The top of each keycap and its legend: a glyph's regions oriented into
// shapes (outer ring counter-clockwise, holes clockwise), the even-odd
// point-in-ring test that sorts out nested outlines, the top faces (in
// mode "kham" the top with the letter cut out, the islands inside the
// letter's counters and the pockets; otherwise one whole face) and the
// legend prisms that fill the pockets or stand on the top. Portable C++20.
#pragma once

#include <vector>

#include "common/expected.h"
#include "keycap/keycap_faces.h"
#include "records/character_records.h"

namespace brelvo::keycap {

struct KeycapShape {
  Ring outer;               // counter-clockwise
  std::vector<Ring> holes;  // clockwise
};

// One shape per region, in region order.
std::vector<KeycapShape> collect_keycap_shapes(const std::vector<Region>& regions);

// Even-odd test of one point against a ring; an empty ring holds nothing.
bool point_in_ring(const GlyphPoint& point, const Ring& ring);

// The keycap's top faces at z = 6, appended to `body`: with `inlaid` and
// at least one shape, the top minus the letter, its islands and pockets
// `depth` deep; otherwise the whole top outline.
Status append_top_faces(TriangleList& body, const Ring& top_outline,
                        const std::vector<KeycapShape>& shapes, bool inlaid, double depth);

// Each shape as a prism from `bottom` to `top`, appended to `legend`.
Status append_legend_prisms(TriangleList& legend, const std::vector<KeycapShape>& shapes,
                            double bottom, double top);

}  // namespace brelvo::keycap
