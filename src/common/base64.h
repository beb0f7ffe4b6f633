// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/") and "="
// padding. Decoding is strict: the text must be canonical, so every byte
// string has exactly one accepted text (length a multiple of four, padding
// only at the end, no white space or line breaks, unused bits zero).
// Portable C++20; also built into the WebAssembly maker core.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::base64 {

// Decodes canonical Base64; the failure text names the first fault found.
Expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

// Number of bytes `text` decodes to when its shape (length and padding) is
// valid; characters are not checked. 0 for a malformed shape.
std::size_t decoded_size(std::string_view text);

// Canonical Base64 with padding.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Length of the encoded text of `byte_count` bytes.
constexpr std::size_t encoded_size(std::size_t byte_count) {
  return (byte_count + 2) / 3 * 4;
}

}  // namespace brelvo::base64
