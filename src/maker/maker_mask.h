// `MakerMask`, the raster form in which the maker product builder holds
// shapes: width x height bytes, row by row from the top, 1 inside and 0
// outside, each side 1..4096 pixels; and the shape check that every mask
// operation applies to the masks it is given. Portable C++20.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"

namespace brelvo::maker {

inline constexpr const char* kInvalidMakerMask = "INVALID_MAKER_MASK";
inline constexpr std::uint64_t kMaxMaskSide = 4096;

struct MakerMask {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> bytes;  // pixel (x, y) at y * width + x
  friend bool operator==(const MakerMask&, const MakerMask&) = default;
};

inline bool valid_mask_side(std::uint64_t side) {
  return side >= 1 && side <= kMaxMaskSide;
}

// Both sides valid; "INVALID_MAKER_MASK" otherwise.
inline Status check_mask_size(std::uint64_t width, std::uint64_t height) {
  if (!valid_mask_side(width) || !valid_mask_side(height)) {
    return unexpected(std::string(kInvalidMakerMask));
  }
  return {};
}

// Both sides valid and exactly width x height bytes.
inline Status check_mask_shape(std::uint64_t byte_count, std::uint64_t width,
                               std::uint64_t height) {
  BRELVO_CHECK(check_mask_size(width, height));
  if (byte_count != width * height) return unexpected(std::string(kInvalidMakerMask));
  return {};
}

}  // namespace brelvo::maker
