// Clean-up passes over a picture's labels (one signed 16-bit palette index
// per pixel, row by row, -1 for transparent), both in place:
//  - `mode_filter_labels`: one majority pass over each pixel's 3 x 3
//    neighbourhood (speckle and jagged edges);
//  - `merge_small_regions`: one pass giving every 4-connected region of
//    fewer than T pixels the colour it shares the most edges with.
// Transparent pixels never change. Both poll the cancel flag and fail only
// with "Đã hủy dựng Maker.". Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"

namespace brelvo::maker {

// A label span shorter than width x height is left unchanged.
Status mode_filter_labels(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          std::size_t palette_size, const CancelFlag& cancel);

// Where a majority pass changed labels: one flag per tile of
// kChangeTileWidth x kChangeTileHeight pixels, tiles row by row.
inline constexpr std::uint64_t kChangeTileWidth = 64;
inline constexpr std::uint64_t kChangeTileHeight = 32;
struct ChangedTiles {
  std::uint64_t columns = 0;
  std::vector<std::uint8_t> flags;  // 1 where the pass changed a pixel
};

// The same pass, noting in `changes` where it changed labels. Given the
// changes of the pass just before (and nothing else having changed the
// labels since), it reads only the tiles within one tile of a change: a
// pixel whose 3 x 3 block the last pass left as it was is decided as the
// last pass decided it, and keeps its label. `previous` null reads all.
Status mode_filter_labels(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          std::size_t palette_size, const ChangedTiles* previous,
                          ChangedTiles& changes, const CancelFlag& cancel);

Status merge_small_regions(std::span<std::int16_t> labels, std::uint64_t width,
                           std::uint64_t height, std::uint64_t threshold, const CancelFlag& cancel);

}  // namespace brelvo::maker
