// Shared points of a prism's rings split into sheets: where rings of the
// regions of one part meet at a point (a hole on its outer ring or on
// another hole, a ring touching itself, two regions touching), every wedge
// of material around the point gets corners of its own a few float steps
// from it, on its own edges or inside it. No wall edge then belongs to two
// wedges, and the prism is a 2-manifold surface even read back by position
// (STL). A region whose rings this joins or cuts is sorted into outer rings
// and holes again, and may become several. docs/maker-shared-corners.md
// tells the rules. Portable C++20: no OS calls, no threads.
#pragma once

#include <vector>

#include "maker/mesh.h"

namespace brelvo::maker {

// Splits every shared point of the part's prepared regions (outer rings
// counter-clockwise, holes clockwise, points on the 32-bit float grid,
// corners on other rings' edges already shared). A point keeps its shared
// corners where its wedges cannot be told apart (edges leaving it in the
// very same direction, rings crossing there) or their new corners would
// not stay apart once rounded to floats.
void separate_sheets(std::vector<PreparedRegion>& regions);

}  // namespace brelvo::maker
