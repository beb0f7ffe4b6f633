// Layer bands of the native maker builder ("In theo dải lớp"): the colour
// layers of relief art stacked in height bands of whole print layers
// instead of standing side by side, optionally as a colour cap over a core
// of the base colour ("Giữ lõi đặc dưới dải"). The design is in
// docs/maker-bevels-bands.md. Portable C++20.
#pragma once

#include <cstdint>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "maker/field_table.h"
#include "maker/part_mesh.h"
#include "maker/products.h"

namespace brelvo::maker {

// `value` rounded to whole layers of `layer_h`, at least one layer.
double snap_to_layers(double value, double layer_h);

// The print layer height of `layerH` (0.2 when it is not a decimal text).
double print_layer_height(const MakerValues& values);

// True when the colour layers are built as bands: `layerBand` on relief
// art ("noi").
bool builds_layer_bands(const MakerValues& values);

// The colour layers of relief art standing on `level`, as bands: colours
// ordered by their pixel count on the product (larger lower, the lower
// index first on a tie), band j as thick as that colour's layer height
// (`layers.heights` "c<i>", else `artH`) in whole layers, covering its own
// colour and every colour above it; with `bandCore` each colour a cap of
// `bandCap` (whole layers, at most its band top) over a core "Loi-<n>" of
// the base colour. `splitObj` splits each part into its pieces. Fails with
// the cancel text and the tracing and extrusion failures.
Status build_band_layers(const MakerValues& values, const ProductCanvas& canvas,
                         const StackColours& colours, const json::Json& layers, double level,
                         std::vector<MakerPart>& parts, const CancelFlag& cancel);

}  // namespace brelvo::maker
