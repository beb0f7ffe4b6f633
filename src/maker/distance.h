// Mask offset by an exact Euclidean distance between pixel centres:
// `offset_mask` grows a mask (positive distance: every pixel within the
// distance of an inside pixel) or shrinks it (negative: keeps the inside
// pixels farther than |distance| from every outside pixel; the image
// border is neither inside nor outside). `distance_transform_1d` is the
// one-dimensional squared distance transform (lower envelope of
// parabolas, Felzenszwalb and Huttenlocher) on which the separable
// transform is built. Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/maker_mask.h"

namespace brelvo::maker {

// Stands for "no source pixel yet"; above any squared distance that can
// be asked for ((2 x 4096)^2).
inline constexpr double kFarSquaredDistance = 1e12;

// d[q] = min over p of (q - p)^2 + values[p].
std::vector<double> distance_transform_1d(std::span<const double> values);

// Fails with "Đã hủy dựng Maker." (flag set on entry or between lines) or
// "INVALID_MAKER_MASK" (a side outside 1..4096, a byte count other than
// width x height, a distance that is not finite or beyond 2 x max(width,
// height)). A distance of 0 returns a copy.
Expected<MakerMask> offset_mask(std::span<const std::uint8_t> mask, std::uint64_t width,
                                std::uint64_t height, double distance, const CancelFlag& cancel);

// The same offset worked out in the given mask's own bytes, for a caller
// that is done with the mask: no second picture-sized buffer to allocate
// and fill. The same failures.
Expected<MakerMask> offset_mask(MakerMask&& mask, double distance, const CancelFlag& cancel);

}  // namespace brelvo::maker
