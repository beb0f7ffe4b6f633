/*
 * Finds the smallest rectangle around the picked bytes of a mask, widens and joins such
 * rectangles, and moves their bytes between a tight buffer and a full mask. Both box searches run
 * `box_of` with a test type that supplies a quick check of eight bytes and an exact check of one.
 * A caller can take a box, widen it, copy it out, work on the copy and paste it back, as
 * `fill_mask_holes` does. The copying functions check no bounds: the window has to lie inside the
 * mask, and `width` has to be the mask's row length.
 */
#include "maker/mask_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brelvo::maker {

namespace {

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  // The copy allows any alignment of p. Byte order does not matter, since the tests only ask
  // whether some byte of the word matches.
  std::memcpy(&word, p, 8);
  return word;
}

// In a test type `any` must hold for every word with a byte that `is` picks, or the scans would
// step over that byte.
struct NonZero {
  static bool any(std::uint64_t word) { return word != 0; }
  static bool is(std::uint8_t byte) { return byte != 0; }
};

// A word holds a 1 byte when the word xor all-ones-bytes holds a 0 byte;
// the test for a 0 byte can mark a wrong byte but never a wrong word.
struct One {
  static bool any(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t x = word ^ kOnes;
    // A byte of 1 becomes 0 in x, and taking 1 from it borrows into its high bit. The `~x` drops
    // bytes whose high bit was set already: 255 gives 254, then 253, and is not marked.
    return ((x - kOnes) & ~x & kHigh) != 0;
  }
  static bool is(std::uint8_t byte) { return byte == 1; }
};

// The first column below `end` that `Test` picks, or `end` for none:
// empty stretches are crossed a word at a time.
template <class Test>
std::uint64_t first_before(const std::uint8_t* row, std::uint64_t end) {
  // With `end` 20 and the first pick at 13, the word at 0 is skipped, the word at 8 stops the
  // first loop and the second walks from 8 to 13.
  std::uint64_t x = 0;
  while (x + 8 <= end && !Test::any(load_word(row + x))) x += 8;
  while (x < end && !Test::is(row[x])) ++x;
  return x;
}

// One past the last column from `begin` on that the test picks, or
// `begin` for none.
template <class Test>
std::uint64_t end_from(const std::uint8_t* row, std::uint64_t begin, std::uint64_t width) {
  // The word loop compares `end` with begin + 8 because end - 8 could wrap below zero.
  std::uint64_t end = width;
  while (end >= begin + 8 && !Test::any(load_word(row + end - 8))) end -= 8;
  while (end > begin && !Test::is(row[end - 1])) --end;
  return end;
}

// The first and last rows with a picked byte are found first; a row
// between them can only widen the box, so only its bytes outside the box
// so far are read.
template <class Test>
MaskWindow box_of(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height) {
  if (mask.size() < width * height) return {};
  const auto row = [&](std::uint64_t y) { return mask.data() + y * width; };
  std::uint64_t y0 = 0;
  while (y0 < height && first_before<Test>(row(y0), width) == width) ++y0;
  if (y0 == height) return {};
  // Needs no lower bound: row y0 is known to hold a pick, so the search stops there at the latest.
  std::uint64_t y1 = height - 1;
  while (first_before<Test>(row(y1), width) == width) --y1;
  std::uint64_t x0 =
      std::min(first_before<Test>(row(y0), width), first_before<Test>(row(y1), width));
  std::uint64_t x1 = std::max(end_from<Test>(row(y0), 0, width), end_from<Test>(row(y1), 0, width));
  for (std::uint64_t y = y0 + 1; y < y1; ++y) {
    // The current edge serves as the limit and comes back when nothing lies outside it, so the box
    // never shrinks: with x0 = 5 a first pick at 3 gives 3, one at 7 leaves 5.
    x0 = first_before<Test>(row(y), x0);
    x1 = end_from<Test>(row(y), x1, width);
  }
  // x1 is one past the last column while y1 is the last row itself, hence the 1 added to the
  // height alone.
  return {x0, y0, x1 - x0, y1 - y0 + 1};
}

}  // namespace

MaskWindow nonzero_box(std::span<const std::uint8_t> mask, std::uint64_t width,
                       std::uint64_t height) {
  return box_of<NonZero>(mask, width, height);
}

MaskWindow ones_box(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height) {
  return box_of<One>(mask, width, height);
}

bool any_nonzero(std::span<const std::uint8_t> mask) {
  // An empty mask compares 0 with 0 and gives false without reading a byte.
  return first_before<NonZero>(mask.data(), mask.size()) != mask.size();
}

MaskWindow widened_window(const MaskWindow& window, std::uint64_t margin, std::uint64_t width,
                          std::uint64_t height) {
  if (window.empty()) return window;
  // Compared before subtracting, as the unsigned difference would wrap when the margin exceeds the
  // offset.
  const std::uint64_t x0 = window.x0 > margin ? window.x0 - margin : 0;
  const std::uint64_t y0 = window.y0 > margin ? window.y0 - margin : 0;
  // Capping the margin at the frame keeps a huge one from overflowing the sum. Columns 3 .. 6 of
  // 10 with margin 5 give min(10, 12) = 10, and with x0 = 0 the whole width.
  const std::uint64_t x1 = std::min(width, window.x0 + window.width + std::min(margin, width));
  const std::uint64_t y1 = std::min(height, window.y0 + window.height + std::min(margin, height));
  return {x0, y0, x1 - x0, y1 - y0};
}

MaskWindow window_union(const MaskWindow& a, const MaskWindow& b) {
  // An empty window must not enter the minimum below: its default corner 0, 0 would pull the box
  // to the origin.
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::uint64_t x0 = std::min(a.x0, b.x0), y0 = std::min(a.y0, b.y0);
  const std::uint64_t x1 = std::max(a.x0 + a.width, b.x0 + b.width);
  const std::uint64_t y1 = std::max(a.y0 + a.height, b.y0 + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<std::uint8_t> copy_window(std::span<const std::uint8_t> mask, std::uint64_t width,
                                      const MaskWindow& window) {
  std::vector<std::uint8_t> out(window.area());
  for (std::uint64_t y = 0; y < window.height; ++y) {
    const std::uint8_t* from = mask.data() + (window.y0 + y) * width + window.x0;
    std::memcpy(out.data() + y * window.width, from, window.width);
  }
  return out;
}

void write_window(std::span<const std::uint8_t> window_bytes, const MaskWindow& window,
                  std::span<std::uint8_t> mask, std::uint64_t width) {
  for (std::uint64_t y = 0; y < window.height; ++y) {
    std::memcpy(mask.data() + (window.y0 + y) * width + window.x0,
                window_bytes.data() + y * window.width, window.width);
  }
}

void paste_window(std::span<const std::uint8_t> window_bytes, const MaskWindow& window,
                  std::span<std::uint8_t> mask, std::uint64_t width, std::uint8_t fill) {
  std::uint8_t* bytes = mask.data();
  const std::uint64_t rows_end = window.y0 + window.height;
  // Only the bytes around the window are filled: the rows above, both sides of its own rows, then
  // everything below. Its inside is left to `write_window`.
  std::memset(bytes, fill, window.y0 * width);
  for (std::uint64_t y = window.y0; y < rows_end; ++y) {
    std::uint8_t* row = bytes + y * width;
    std::memset(row, fill, window.x0);
    // The window must end within the row, or this unsigned count would wrap to a huge length; the
    // same holds for the rows below.
    std::memset(row + window.x0 + window.width, fill, width - window.x0 - window.width);
  }
  std::memset(bytes + rows_end * width, fill, mask.size() - rows_end * width);
  write_window(window_bytes, window, mask, width);
}

MaskPiece whole_mask_piece(std::uint64_t width, std::uint64_t height,
                           std::vector<std::uint8_t> bytes) {
  // The bytes are moved in unchecked, so they have to number width * height for the piece to match
  // its window.
  return {{0, 0, width, height}, std::move(bytes)};
}

std::vector<std::uint8_t> piece_on_canvas(const MaskPiece& piece, std::uint64_t width,
                                          std::uint64_t height) {
  std::vector<std::uint8_t> canvas(width * height);
  paste_window(piece.bytes, piece.window, canvas, width, 0);
  return canvas;
}

}  // namespace brelvo::maker
