// The transparency fill ahead of upscaling: fill_transparent_pixels gives
// every pixel whose alpha is below 128 the colour of its nearest pixel of
// alpha 128 or more (exact Euclidean distance; ties go to the upper row,
// then the left column) and a grey picture carrying the alpha channel, so
// that a colour-only model can enlarge both. distance_transform_nearest is
// the one-dimensional squared distance transform it is built on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brelvo::local_image {

struct FilledPicture {
  std::vector<std::uint8_t> colour;
  std::optional<std::vector<std::uint8_t>> alpha;
  bool all_transparent = false;
};

struct NearestDistances {
  std::vector<double> distances;
  std::vector<std::uint64_t> nearest;
};

// `f` must hold at least one value.
NearestDistances distance_transform_nearest(std::span<const double> f);

// `rgba` holds exactly w * h * 4 bytes, w and h at least 1.
FilledPicture fill_transparent_pixels(std::uint64_t w, std::uint64_t h,
                                      std::span<const std::uint8_t> rgba);

}  // namespace brelvo::local_image
