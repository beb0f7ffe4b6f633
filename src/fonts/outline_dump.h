// A byte record of everything the font reader answers for one font file,
// for checking that two builds of the reader (native and WebAssembly) agree
// to the bit: the face's metrics, the glyph of every Basic Multilingual
// Plane character, and per glyph its advance, its outline operations with
// their 32-bit float coordinates, its box, and the contours that
// `FlattenOutline` makes of it at a fixed scale. Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brelvo::fonts {

// The record of face 0, or a short record of the failure when the bytes
// don't open.
std::vector<std::uint8_t> dump_font_outlines(std::span<const std::uint8_t> font);

}  // namespace brelvo::fonts
