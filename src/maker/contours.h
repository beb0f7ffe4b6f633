// Contour tracing of a mask: `trace_mask_boundaries` walks the pixel
// borders of every inside region (any non-zero byte) and returns closed
// outlines on the pixel-corner grid, one point per unit border edge. Outer
// borders run clockwise on the screen (positive signed area, y downwards)
// and hole borders counter-clockwise, with the inside always on the right.
// Inside regions are 4-connected: pixels touching only at a corner get
// separate outlines. Exact integer work; portable C++20.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/polygon.h"

namespace brelvo::maker {

// Outlines in the order of their first border edge (edges are numbered
// pixel by pixel in row-major order: top, right, bottom, left). Each has
// an even number of points, at least 4. Fails with "INVALID_MAKER_MASK"
// when the mask is not exactly width x height bytes or a side exceeds
// 4096, and with "Đã hủy dựng Maker." once the cancel flag is seen set
// (read at every row and every 4096 edges).
Expected<std::vector<Contour>> trace_mask_boundaries(std::span<const std::uint8_t> mask,
                                                     std::uint64_t width, std::uint64_t height,
                                                     const CancelFlag& cancel);

// The same outlines handed one by one, in the same order, to `visit` as
// they are found, so that a caller can thin each before the next is
// traced; a failure of `visit` ends the trace with that failure. The
// points are moved by (origin_x, origin_y): a mask that is the window of
// a larger canvas at that corner, with nothing set outside it, gives the
// canvas's outlines in their order.
Status for_each_mask_boundary(std::span<const std::uint8_t> mask, std::uint64_t width,
                              std::uint64_t height, const CancelFlag& cancel,
                              const std::function<Status(Contour&&)>& visit,
                              std::uint64_t origin_x = 0, std::uint64_t origin_y = 0);

}  // namespace brelvo::maker
