// Top bevels of the native maker builder: `bevel_slabs` gives the inset
// slabs of one bevel profile ("tron" ¼ circle, "vat" 45° staircase, "bac"
// steps of whole print layers), `read_bevel_options` reads the bevel
// fields and the per-layer overrides of `layers.bevels`, and
// `apply_top_bevels` replaces the top of every bevelled part by its stack
// of inset slabs. The slabs are closed prisms traced from a fine raster of
// the part's own top face, so each part stays a set of closed, outward
// facing shells. The design is in docs/maker-bevels-bands.md.
// Portable C++20.
#pragma once

#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "maker/field_table.h"
#include "maker/part_mesh.h"

namespace brelvo::maker {

struct BevelSettings {
  double r = 0;                 // width and depth, millimetres
  std::string shape = "khong";  // "khong", "tron", "vat" or "bac"
  int seg = 3;                  // steps of "bac"
};

// One slab above the bevel's foot: its inset from the part's outline and
// its heights.
struct BevelSlab {
  double inset = 0;
  double z0 = 0;
  double z1 = 0;
};

// The slabs of a bevel on a part from z0 to z1, lowest first, the first
// starting at the bevel's foot and the last ending at z1; empty when the
// shape is "khong", r is not above 0 or the part has no height. `layer_h`
// is the print layer height (0.2 when not above 0).
std::vector<BevelSlab> bevel_slabs(const BevelSettings& settings, double z0, double z1,
                                   double layer_h);

struct BevelOptions {
  bool top = false;      // `topBevel`
  bool merged = false;   // `bevelGop`
  bool letters = false;  // `bevelChu`
  BevelSettings common;  // `topBevelR`, `topBevelShape`, `topBevelSeg`
  json::Json overrides;  // `layers.bevels`, an object or null
  double layer_h = 0.2;  // `layerH`
  double mm_per_px = 1;  // the picture canvas's pixel
  double eps = 0;        // tracing, as on the canvas
  double tension = 0;
  double min_area_mm2 = 0;
};

// The options as the assembly reads them; `layers` as checked.
BevelOptions read_bevel_options(const MakerValues& values, const json::Json& layers,
                                double mm_per_px, double eps, double tension, double min_area_px);

// The settings for one part, or "khong" when it stays sharp (see the
// design note for which parts are bevelled).
BevelSettings bevel_for_part(const MakerPart& part, const BevelOptions& options);

// Bevels every part that `bevel_for_part` names, whose metadata say
// "bevelable" and which is a straight prism (all corners at its "z0" or
// "z1"), unless the parts standing on it or rising beside it above its top
// cover most of its outline. When
// the parts would then hold more than 500,000 triangles the bevels get
// fewer slabs (12, 6, 3, 1), then the costliest bevels are left out, and a
// warning says so. Fails with the cancel text, the tracing and extrusion
// failures, or "TOO_MANY_TRIANGLES" when even the unbevelled parts are
// over the limit; a failure leaves the parts as they were.
Status apply_top_bevels(std::vector<MakerPart>& parts, const BevelOptions& options,
                        std::vector<std::string>& warnings, const CancelFlag& cancel);

}  // namespace brelvo::maker
