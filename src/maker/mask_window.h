// Rectangles of a mask: the box that holds a mask's set pixels, a box
// widened by a margin within the mask's frame, and the copying of a box's
// bytes out of and back into a full mask. Work on a shape that covers a
// small part of the product canvas (a piece of one colour, the ring's
// neighbourhood, a figure inside a wide padding) is done in its box, and
// every pixel outside the box is known without being visited. Portable
// C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brelvo::maker {

// Columns x0 .. x0 + width - 1 and rows y0 .. y0 + height - 1.
struct MaskWindow {
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  bool empty() const { return width == 0 || height == 0; }
  std::uint64_t area() const { return width * height; }
  friend bool operator==(const MaskWindow&, const MaskWindow&) = default;
};

// A mask held in its window of a larger canvas: `bytes` holds the
// window's pixels row by row, and every canvas pixel outside the window is
// 0.
struct MaskPiece {
  MaskWindow window;
  std::vector<std::uint8_t> bytes;  // window.width x window.height
  friend bool operator==(const MaskPiece&, const MaskPiece&) = default;
};

// A whole width x height mask as a piece of itself.
MaskPiece whole_mask_piece(std::uint64_t width, std::uint64_t height,
                           std::vector<std::uint8_t> bytes);

// The piece's canvas of width x height bytes.
std::vector<std::uint8_t> piece_on_canvas(const MaskPiece& piece, std::uint64_t width,
                                          std::uint64_t height);

// The smallest window holding every byte of the width x height mask that
// is not 0 (`nonzero_box`) or that is exactly 1 (`ones_box`); empty when
// there is none.
MaskWindow nonzero_box(std::span<const std::uint8_t> mask, std::uint64_t width,
                       std::uint64_t height);
MaskWindow ones_box(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height);

// True when some byte is not 0; stops at the first, crossing 0s a word at
// a time.
bool any_nonzero(std::span<const std::uint8_t> mask);

// The window grown by `margin` pixels on every side, cut to the width x
// height frame; an empty window stays empty.
MaskWindow widened_window(const MaskWindow& window, std::uint64_t margin, std::uint64_t width,
                          std::uint64_t height);

// The smallest window holding both (either may be empty).
MaskWindow window_union(const MaskWindow& a, const MaskWindow& b);

// The window's bytes of a mask with rows of `width` bytes, row by row.
std::vector<std::uint8_t> copy_window(std::span<const std::uint8_t> mask, std::uint64_t width,
                                      const MaskWindow& window);

// Writes the window's bytes (row by row, as `copy_window` gives them) into
// the mask with rows of `width` bytes, leaving the rest as it is.
void write_window(std::span<const std::uint8_t> window_bytes, const MaskWindow& window,
                  std::span<std::uint8_t> mask, std::uint64_t width);

// The same with `fill` everywhere else.
void paste_window(std::span<const std::uint8_t> window_bytes, const MaskWindow& window,
                  std::span<std::uint8_t> mask, std::uint64_t width, std::uint8_t fill);

}  // namespace brelvo::maker
