// Picture decoding for the maker: checks a request picture's size and
// turns its Base64 `rgba` text into raw pixel bytes (red, green, blue,
// alpha per pixel, rows from the top). Failures: "INVALID_MAKER_IMAGE"
// (sides outside 8..1280, text over 8,800,000 bytes, not canonical Base64)
// and "INVALID_IMAGE_LENGTH" (not width x height x 4 bytes). Portable C++20.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::maker {

inline constexpr std::uint64_t kMinPictureSide = 8;
inline constexpr std::uint64_t kMaxPictureSide = 1280;
inline constexpr std::size_t kMaxPictureTextBytes = 8'800'000;

Expected<std::vector<std::uint8_t>> decode_maker_image(std::uint64_t width, std::uint64_t height,
                                                       std::string_view rgba);

// The form taking a maker request reads only its `image`.
template <class Request>
Expected<std::vector<std::uint8_t>> decode_maker_image(const Request& request) {
  return decode_maker_image(request.image.width, request.image.height, request.image.rgba);
}

}  // namespace brelvo::maker
