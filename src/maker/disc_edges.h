// The disc's wall with rounded or chamfered edges (mode "dia"): the inside
// corner between floor and wall ("Vach-bo", `diaBoDay`), the outer bottom
// corner ("Vach-bo-ngoai", `diaBoNgoai`) and the top edge of the wall
// ("Vach-bo-mieng", `diaBoMieng`), each "tron" (a quarter circle) or "vat"
// (45°) by its kind field. Every edge is a staircase of thin straight
// prisms cut from offsets of the outline on the product canvas, so each
// part stays one closed prism; the straight rest of the wall is "Vach".
// An edge larger than the wall allows is built at its limit with a
// warning (docs/maker-disc-ring-layers.md). Portable C++20.
#pragma once

#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/field_table.h"
#include "maker/part_mesh.h"
#include "maker/products.h"

namespace brelvo::maker {

// An edge is built from this size on; smaller values leave the edge sharp.
inline constexpr double kMinDiscEdgeMm = 0.1;

// True when one of the three edge sizes is at least 0.1 mm.
bool disc_has_rounded_edges(const MakerValues& values);

// How far a rounded edge of radius r pulls the face in at distance y
// (0..r) from the flat face it meets: r - sqrt(r² - (r - y)²) for "tron",
// r - y for "vat"; r at y = 0, 0 at y = r.
double disc_edge_inset(bool chamfer, double r, double y);

// The wall of a disc whose outline is `canvas.outline`, with its edges:
// the parts "Vach-bo-ngoai", "Vach", "Vach-bo-mieng" and "Vach-bo", role
// "vach", in the base colour. `straight_wall` is the wall mask's traced
// polygons (the wall without edges). Fails with the texts of the mask,
// tracing and extrusion steps.
Status emit_disc_wall_with_edges(const MakerValues& values, const ProductCanvas& canvas,
                                 const std::vector<MakerPolygon>& straight_wall,
                                 const std::string& base_colour, std::vector<MakerPart>& parts,
                                 std::vector<std::string>& warnings, const CancelFlag& cancel);

}  // namespace brelvo::maker
