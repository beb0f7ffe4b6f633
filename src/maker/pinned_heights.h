// Heights pinned to single picture parts (docs/maker-pinned-heights.md):
// the `layers.heights` key "i:x,y" names the part of colour i that holds the
// working-picture pixel (x, y). `piece_key` names a part so; `pinned_height`
// finds the entry that pins a part; `is_pinned_height_key` is the key's
// form. Integer arithmetic only, so that every build agrees to the byte.
// Portable C++20.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "maker/mask_window.h"

namespace brelvo::maker {

// One or two digits, ":", a decimal number, ",", a decimal number; each
// number an optional "-", digits and an optional fraction.
bool is_pinned_height_key(std::string_view key);

// Where a part's mask lies: canvas size and the picture's padding on it.
struct PieceFrame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t pad = 0;
};

// "i:x,y" for the part of colour `colour` whose canvas mask is `piece`:
// the part's pixel nearest to the mean of its pixels (rounded down; ties
// go to the first in raster order), in picture coordinates. Empty for an
// empty mask.
std::string piece_key(std::size_t colour, const MaskPiece& piece, const PieceFrame& frame);

// The first `heights` entry (in key order) pinned to a pixel of `piece`
// for colour `colour`, when there is one; its value is a finite number
// 0..20 by the layer check.
std::optional<double> pinned_height(const json::Json& layers, std::size_t colour,
                                    const MaskPiece& piece, const PieceFrame& frame);

}  // namespace brelvo::maker
