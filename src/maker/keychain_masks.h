// Two mask operations of the product builder. `build_keychain_masks` hangs
// a keychain ring on a figure: it walks from the figure's centroid along
// the ring angle to where the figure ends, places the ring disc there with
// the requested overlap, welds ring and figure with a fillet limited to the
// ring's neighbourhood and cuts the hole; the ring becomes a mask of its
// own when it has its own height. `split_mask_pieces` cuts a mask into
// its 4-connected parts, largest first, keeping at most 24 apart and
// gathering the rest into one last piece. Lengths in millimetres are turned
// into pixels with the caller's millimetres-per-pixel scale. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/maker_mask.h"
#include "maker/mask_window.h"

namespace brelvo::maker {

inline constexpr std::size_t kMaxSeparateComponents = 24;

struct KeychainRing {
  double outer_diameter = 8;  // "ringOuterD", mm
  double inner_diameter = 4;  // "ringInnerD", mm
  double angle = 90;          // "ringAngle", degrees, 0 = right, 90 = up
  double overlap = 1.5;       // "ringOverlap", mm
  double ring_height = 0;     // "ringH", mm; 0 = as thick as the base
  double base_height = 2.4;   // "baseH", mm
};

struct KeychainMasks {
  std::vector<std::uint8_t> outline_mask;              // body at base height, hole cut
  std::optional<std::vector<std::uint8_t>> ring_mask;  // ring with its own height
};

// Fails with "Đã hủy dựng Maker.", "EMPTY_GEOMETRY" (no set pixel),
// "MAKER_RING_REQUIRES_CLAMP_WARNING" (ring wall thinner than 0.6 mm),
// "INVALID_MAKER_MASK" (a byte count other than width x height, or from the
// disc and weld operations).
Expected<KeychainMasks> build_keychain_masks(std::span<const std::uint8_t> figure,
                                             std::uint64_t width, std::uint64_t height,
                                             double mm_per_pixel, const KeychainRing& ring,
                                             const CancelFlag& cancel);

// The components of a mask that is the window `frame` of a canvas (0
// outside it), each a piece of the canvas in its own box, in the order of
// their pixel count, larger first (ties in the row-major order of their
// first pixel); the first 24 with at least `min_area` pixels each get a
// piece, everything else shares the last one. Fails with "Đã hủy dựng
// Maker." and, for a byte count other than the window's,
// "INVALID_MAKER_MASK".
Expected<std::vector<MaskPiece>> split_mask_pieces(std::span<const std::uint8_t> mask,
                                                   const MaskWindow& frame, double min_area,
                                                   const CancelFlag& cancel);

}  // namespace brelvo::maker
