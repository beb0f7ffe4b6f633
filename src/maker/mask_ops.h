// Element-wise operations on masks, label maps, pixel bytes and distance
// grids: unions and differences of masks, colour masks of a label map,
// alpha masks of RGBA pixels, the threshold that turns squared distances
// into an offset mask, and the gathering of grid columns and rows for the
// separable distance transforms. Each returns a new buffer (the `_over`
// forms the buffer of the operand they are handed to keep), never fails
// and never reads a cancel flag. Inputs meant to be of one length are
// walked up to the shortest of them, so a short input shortens the result
// instead of being read past its end. Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "maker/mask_window.h"

namespace brelvo::maker {

using MaskBytes = std::vector<std::uint8_t>;

// 1 when a or b is 1.
MaskBytes mask_union(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// 1 when a and b are 1.
MaskBytes mask_intersect(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// 1 when a is 1 and b is 0.
MaskBytes mask_subtract(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// 1 when a is 1, or b and c are 1.
MaskBytes mask_add_within(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                          std::span<const std::uint8_t> c);
// 1 when a is not 0 or the flag is 0 (a flood did not reach the pixel).
MaskBytes mask_or_unreached(std::span<const std::uint8_t> a, std::span<const std::uint8_t> reached);

// The same rules written over the buffer of the operand the caller is done
// with, which spares a fresh mask-sized buffer and its zero-filling.
MaskBytes mask_union_over(std::span<const std::uint8_t> a, MaskBytes&& b);
MaskBytes mask_subtract_over(std::span<const std::uint8_t> a, MaskBytes&& b);
MaskBytes mask_add_within_over(std::span<const std::uint8_t> a, MaskBytes&& b,
                               std::span<const std::uint8_t> c);
MaskBytes mask_or_unreached_over(std::span<const std::uint8_t> a, MaskBytes&& reached);

// 1 when the label equals k (transparent labels are negative).
MaskBytes colour_mask_from_labels(std::span<const std::int16_t> labels, std::int16_t k);
// 1 when the label is not negative and a is 0.
MaskBytes opaque_and_not_mask(std::span<const std::int16_t> labels,
                              std::span<const std::uint8_t> a);
// 1 when the label equals k, a is 1 and b is 0.
MaskBytes colour_mask_within_minus(std::span<const std::int16_t> labels, std::int16_t k,
                                   std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b);

// The same for colours 0 .. colours - 1 over the window of a canvas with
// rows of `width` entries, as each window's bytes row by row (rows past
// the shortest input stay 0). The colours are worked out a row at a time,
// so that each row of the inputs is read from memory once and from the
// cache for the other colours.
std::vector<MaskBytes> colour_windows_within_minus(std::span<const std::int16_t> labels,
                                                   std::uint64_t width, const MaskWindow& window,
                                                   std::size_t colours,
                                                   std::span<const std::uint8_t> a,
                                                   std::span<const std::uint8_t> b);

// One element per whole RGBA pixel: 1 when its alpha is 128 or more. (The
// quantiser's `opaque_flags`, quantize.h, applies the same rule.)
MaskBytes alpha_mask_from_pixels(std::span<const std::uint8_t> rgba);

// r > 0 (growing): 1 when D <= r^2. Otherwise (shrinking): 1 when a is not
// 0 and D > r^2.
MaskBytes threshold_offset_distances(std::span<const double> squared_distances, double r,
                                     std::span<const std::uint8_t> a);

// Element j = grid[(y0 + j) * w + x] for rows y0 .. y1 - 1; the list stops
// at the grid's end, and is empty when x is not below w.
std::vector<double> gather_grid_column(std::span<const double> grid, std::uint64_t w,
                                       std::uint64_t x, std::uint64_t y0, std::uint64_t y1);
// Element j = 0 where mask[(y0 + j) * w + x] is set, else 1e20; bounded as
// `gather_grid_column`.
std::vector<double> distance_seed_from_mask(std::span<const std::uint8_t> mask, std::uint64_t w,
                                            std::uint64_t x, std::uint64_t y0, std::uint64_t y1);
// Element j = grid[y * n + x0 + j] widened to double, for columns x0 .. x1
// - 1 of row y (not past the row's end nor the grid's).
std::vector<double> collect_plane_values(std::span<const float> grid, std::uint64_t n,
                                         std::uint64_t y, std::uint64_t x0, std::uint64_t x1);

}  // namespace brelvo::maker
