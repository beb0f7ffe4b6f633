/*
 * Turns a picture's Base64 text into pixel bytes, testing the sides and the text length before the
 * decoding and the byte count after it.
 */
#include "maker/input.h"

#include <string>

#include "common/base64.h"

namespace brelvo::maker {

namespace {
bool side_in_range(std::uint64_t side) {
  return side >= kMinPictureSide && side <= kMaxPictureSide;
}
}  // namespace

Expected<std::vector<std::uint8_t>> decode_maker_image(std::uint64_t width, std::uint64_t height,
                                                       std::string_view rgba) {
  if (!side_in_range(width) || !side_in_range(height)) {
    return unexpected(std::string("INVALID_MAKER_IMAGE"));
  }
  // Bounded before any decoding work starts.
  if (rgba.size() > kMaxPictureTextBytes) return unexpected(std::string("INVALID_MAKER_IMAGE"));
  auto bytes = base64::decode(rgba);
  if (!bytes) return unexpected(std::string("INVALID_MAKER_IMAGE"));
  // Both sides are at most 1280 here, so the product is at most 6,553,600 and cannot overflow.
  if (bytes->size() != width * height * 4) return unexpected(std::string("INVALID_IMAGE_LENGTH"));
  return std::move(bytes).value();
}

}  // namespace brelvo::maker
