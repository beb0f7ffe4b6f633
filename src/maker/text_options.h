// The maker text options that only the geometry program's road asks for:
// the text on the picture (side "on"),
// the option's limits as the program reads them (any font the build sends,
// at most 200 UTF-16 units, the known units and sides), the bend of the
// laid-out lines along an arc (`curve`, percent of a half turn over the
// widest line) and the block's offset (`offX`, `offY`, millimetres, y up).
// Portable C++20.
#pragma once

#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "maker/part_mesh.h"
#include "maker/polygon.h"

namespace brelvo::maker {

inline constexpr std::size_t kMaxMakerTextUnits = 200;

// Fails with "INVALID_MAKER_TEXT" when `s` or `font` is not a text, `s`
// holds more than 200 UTF-16 units, or `unit` / `side` is present and not
// one of the texts "mm", "pt" / "top", "left", "bottom", "right", "on".
Status check_maker_text_option(const json::Json& option);

// True for the side "on" ("Trên ảnh"): the block centred on the picture,
// standing on its top.
bool text_lies_on_picture(const json::Json& option);

// The top of the picture's body among the parts built so far: the highest
// z1 of the parts other than the disc wall (role "vach"); 0 without any.
double picture_top(const std::vector<MakerPart>& parts);

// Bends the block (the layout's frame: y down, lines centred on x = 0)
// over an arc: with c = curve / 100, a line `width` wide turns through
// pi |c|, upwards for c > 0. Edges are cut finely enough for `tolerance`
// first. |c| below 0.005 or a width of 0 or less changes nothing.
void bend_text_block(std::vector<MakerPolygon>& block, double curve_percent, double width,
                     double tolerance);

}  // namespace brelvo::maker
