#include "maker/contours.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "maker/cancel.h"
#include "maker/maker_mask.h"

namespace brelvo::maker {

namespace {

// Directions of a unit border edge: +x, +y, -x, -y.
enum Direction : unsigned { kRight = 0, kDown = 1, kLeft = 2, kUp = 3 };

constexpr std::uint64_t kCancelStepStride = 4096;

class BitSet {
 public:
  explicit BitSet(std::uint64_t size) : words_((size + 63) / 64, 0) {}
  bool test(std::uint64_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  void set(std::uint64_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }

 private:
  std::vector<std::uint64_t> words_;
};

// Border edges are not stored: which edges leave a corner follows from the
// pixels around it, and an edge is named by its start corner and
// direction. Pixel borders are numbered pixel by pixel in row-major order
// (top, right, bottom, left), and a contour starts at every border edge,
// in that order, that no earlier contour has used, exactly as if the edges
// were collected first and linked afterwards. A unit segment of the corner
// grid can be a border edge in one direction only (inside on its right),
// so one "used" bit per horizontal and per vertical segment is enough.
// Memory stays small on purpose: fresh pages cost more than the tracing.
class BorderWalker {
 public:
  BorderWalker(std::span<const std::uint8_t> mask, std::uint64_t width, std::uint64_t height)
      : mask_(mask.data()),
        width_(width),
        height_(height),
        vertical_base_(width * (height + 1)),
        used_(vertical_base_ + (width + 1) * height) {}

  bool used(std::uint64_t x, std::uint64_t y, Direction d) const {
    return used_.test(bit(x, y, d));
  }

  // Follows the border from the unused edge (x, y, d) until no unused edge
  // leaves the corner reached, and returns the outline, one point per
  // edge. Where two edges leave a corner (two inside pixels touching only
  // diagonally), the turn toward the inside wins, then going straight on,
  // then the turn away; a reversal never occurs on a pixel grid.
  //
  // Every finished outline leaves each corner with as many used edges in
  // as out, so at a corner with one edge in and one out the edge out is
  // unused unless the corner is where this outline started: only the two
  // pixels ahead need reading there, and only diagonal corners need the
  // used flags.
  Expected<Contour> follow(std::uint64_t x, std::uint64_t y, Direction d,
                           const CancelFlag& cancel) {
    const std::uint64_t start_x = x, start_y = y;
    const Direction start_d = d;
    steps_.clear();
    while (true) {
      if (++step_count_ % kCancelStepStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
      used_.set(bit(x, y, d));
      steps_.push_back(static_cast<std::uint8_t>(d));
      advance(x, y, d);
      const auto [ahead_left, ahead_right] = pixels_ahead(x, y, d);
      const auto right = static_cast<Direction>((d + 1) & 3);
      const auto left = static_cast<Direction>((d + 3) & 3);
      if (!ahead_right && ahead_left) {
        if (!used(x, y, right)) {
          d = right;
        } else if (!used(x, y, left)) {
          d = left;
        } else {
          break;
        }
        continue;
      }
      d = !ahead_right ? right : ahead_left ? left : d;
      if (x == start_x && y == start_y && d == start_d) break;
    }
    Contour contour(steps_.size());
    x = start_x;
    y = start_y;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      contour[i] = {static_cast<double>(x), static_cast<double>(y)};
      advance(x, y, static_cast<Direction>(steps_[i]));
    }
    return contour;
  }

 private:
  bool inside(std::uint64_t x, std::uint64_t y) const {
    return x < width_ && y < height_ && mask_[y * width_ + x] != 0;
  }

  // Segment (x, y) -> (x + 1, y) at bit y * width + x; segment (x, y) ->
  // (x, y + 1) at bit vertical_base_ + y * (width + 1) + x.
  std::uint64_t bit(std::uint64_t x, std::uint64_t y, Direction d) const {
    switch (d) {
      case kRight:
        return y * width_ + x;
      case kDown:
        return vertical_base_ + y * (width_ + 1) + x;
      case kLeft:
        return y * width_ + x - 1;
      default:
        return vertical_base_ + (y - 1) * (width_ + 1) + x;
    }
  }

  static void advance(std::uint64_t& x, std::uint64_t& y, Direction d) {
    switch (d) {
      case kRight:
        ++x;
        break;
      case kDown:
        ++y;
        break;
      case kLeft:
        --x;
        break;
      case kUp:
        --y;
        break;
    }
  }

  // The two pixels ahead of corner (x, y) when arriving in direction d:
  // left and right of the way on, as seen on the screen. Coordinates left
  // of or above the mask wrap to huge values and so read as outside.
  std::pair<bool, bool> pixels_ahead(std::uint64_t x, std::uint64_t y, Direction d) const {
    switch (d) {
      case kRight:
        return {inside(x, y - 1), inside(x, y)};
      case kDown:
        return {inside(x, y), inside(x - 1, y)};
      case kLeft:
        return {inside(x - 1, y), inside(x - 1, y - 1)};
      default:
        return {inside(x - 1, y - 1), inside(x, y - 1)};
    }
  }

  const std::uint8_t* mask_;
  std::uint64_t width_;
  std::uint64_t height_;
  std::uint64_t vertical_base_;
  BitSet used_;                      // one allocation for both kinds of segment
  std::vector<std::uint8_t> steps_;  // directions of the outline being followed
  std::uint64_t step_count_ = 0;
};

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The inside pixels of a mask as bits, 64 to a word from the lowest bit,
// each row in whole words whose bits past the width are 0; a row outside
// the mask reads as all 0.
class InsideBits {
 public:
  InsideBits(const std::uint8_t* mask, std::uint64_t width, std::uint64_t height)
      : words_per_row_((width + 63) / 64), bits_(words_per_row_ * (height + 2), 0) {
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + y * width;
      std::uint64_t* out = bits_.data() + (y + 1) * words_per_row_;
      std::uint64_t x = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Most of a colour's mask is empty: 32 empty bytes cost one test.
        for (; x + 32 <= width; x += 32) {
          const std::uint64_t a = load_word(row + x), b = load_word(row + x + 8),
                              c = load_word(row + x + 16), d = load_word(row + x + 24);
          if ((a | b | c | d) == 0) continue;
          const std::uint64_t flags =
              byte_flags(a) | byte_flags(b) << 8 | byte_flags(c) << 16 | byte_flags(d) << 24;
          out[x / 64] |= flags << (x % 64);  // x % 64 is 0 or 32
        }
        for (; x + 8 <= width; x += 8) out[x / 64] |= byte_flags(load_word(row + x)) << (x % 64);
      }
      for (; x < width; ++x) out[x / 64] |= std::uint64_t{row[x] != 0} << (x % 64);
    }
  }

  std::uint64_t words_per_row() const { return words_per_row_; }
  // Row y for y in -1 .. height (the rows around the mask are empty).
  const std::uint64_t* row(std::int64_t y) const {
    return bits_.data() + static_cast<std::uint64_t>(y + 1) * words_per_row_;
  }

 private:
  // One bit per byte of a little-endian word, set where the byte is not 0.
  static std::uint64_t byte_flags(std::uint64_t v) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t high = (((v & kLow7) + kLow7) | v) & kHigh;
    return ((high >> 7) * 0x0102040810204080ull) >> 56;
  }

  std::uint64_t words_per_row_;
  std::vector<std::uint64_t> bits_;
};

}  // namespace

Status for_each_mask_boundary(std::span<const std::uint8_t> mask, std::uint64_t width,
                              std::uint64_t height, const CancelFlag& cancel,
                              const std::function<Status(Contour&&)>& visit) {
  if (width > kMaxMaskSide || height > kMaxMaskSide || mask.size() != width * height) {
    return unexpected(std::string(kInvalidMakerMask));
  }
  BorderWalker walker(mask, width, height);
  const auto start = [&](std::uint64_t x, std::uint64_t y, Direction d) -> Status {
    if (walker.used(x, y, d)) return {};
    BRELVO_TRY(Contour contour, walker.follow(x, y, d, cancel));
    if (contour.size() >= 4) return visit(std::move(contour));
    return {};
  };
  // Only pixels with an outside neighbour have border edges; they are
  // found 64 at a time from the bits and visited in row-major order, each
  // edge in the order top, right, bottom, left.
  const InsideBits bits(mask.data(), width, height);
  const std::uint64_t words = bits.words_per_row();
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const auto line = static_cast<std::int64_t>(y);
    const std::uint64_t* row = bits.row(line);
    const std::uint64_t* above = bits.row(line - 1);
    const std::uint64_t* below = bits.row(line + 1);
    for (std::uint64_t w = 0; w < words; ++w) {
      const std::uint64_t in = row[w];
      if (in == 0) continue;
      const std::uint64_t left = in << 1 | (w > 0 ? row[w - 1] >> 63 : 0);
      const std::uint64_t right = in >> 1 | (w + 1 < words ? row[w + 1] << 63 : 0);
      const std::uint64_t top_edges = in & ~above[w];
      const std::uint64_t right_edges = in & ~right;
      const std::uint64_t bottom_edges = in & ~below[w];
      const std::uint64_t left_edges = in & ~left;
      for (std::uint64_t border = top_edges | right_edges | bottom_edges | left_edges; border != 0;
           border &= border - 1) {
        const auto bit = static_cast<unsigned>(std::countr_zero(border));
        const std::uint64_t x = w * 64 + bit;
        if ((top_edges >> bit) & 1) BRELVO_CHECK(start(x, y, kRight));
        if ((right_edges >> bit) & 1) BRELVO_CHECK(start(x + 1, y, kDown));
        if ((bottom_edges >> bit) & 1) BRELVO_CHECK(start(x + 1, y + 1, kLeft));
        if ((left_edges >> bit) & 1) BRELVO_CHECK(start(x, y + 1, kUp));
      }
    }
  }
  return {};
}

Expected<std::vector<Contour>> trace_mask_boundaries(std::span<const std::uint8_t> mask,
                                                     std::uint64_t width, std::uint64_t height,
                                                     const CancelFlag& cancel) {
  std::vector<Contour> contours;
  BRELVO_CHECK(for_each_mask_boundary(mask, width, height, cancel, [&](Contour&& contour) {
    contours.push_back(std::move(contour));
    return Status{};
  }));
  return contours;
}

}  // namespace brelvo::maker
