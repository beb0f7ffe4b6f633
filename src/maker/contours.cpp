#include "maker/contours.h"

#include <algorithm>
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
  // Bits first .. first + count - 1.
  void set_range(std::uint64_t first, std::uint64_t count) {
    while (count > 0) {
      const std::uint64_t shift = first & 63;
      const std::uint64_t take = std::min<std::uint64_t>(count, 64 - shift);
      const std::uint64_t ones = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
      words_[first >> 6] |= ones << shift;
      first += take;
      count -= take;
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The inside pixels of a mask as bits, 64 to a word from the lowest bit,
// pixel (x, y) at bit x + 1 of row y + 1: one empty column left of the
// mask, at least one right of it and one empty row above and below, so
// that every neighbour of a mask pixel has a bit and reads as outside
// when it lies off the mask. An eighth of the mask's size, so the tracer's
// reads along a border stay in the cache.
class InsideBits {
 public:
  InsideBits(const std::uint8_t* mask, std::uint64_t width, std::uint64_t height)
      : words_per_row_((width + 2 + 63) / 64), bits_(words_per_row_ * (height + 2), 0) {
    std::vector<std::uint64_t> plain(words_per_row_);
    for (std::uint64_t y = 0; y < height; ++y) {
      std::fill(plain.begin(), plain.end(), 0);
      read_row(mask + y * width, width, plain.data());
      // Shifted one bit up across the row's words: bit 0 is column -1.
      std::uint64_t* out = bits_.data() + (y + 1) * words_per_row_;
      std::uint64_t carry = 0;
      for (std::uint64_t w = 0; w < words_per_row_; ++w) {
        out[w] = plain[w] << 1 | carry;
        carry = plain[w] >> 63;
      }
    }
  }

  std::uint64_t words_per_row() const { return words_per_row_; }
  // Row y for y in -1 .. height.
  const std::uint64_t* row(std::int64_t y) const {
    return bits_.data() + static_cast<std::uint64_t>(y + 1) * words_per_row_;
  }
  // Whether pixel (x, y) is inside, for x in -1 .. width and y in -1 ..
  // height; -1 is passed as the unsigned value that wraps to it.
  bool inside(std::uint64_t x, std::uint64_t y) const {
    const std::uint64_t bit = (y + 1) * words_per_row_ * 64 + (x + 1);
    return (bits_[bit >> 6] >> (bit & 63)) & 1;
  }

  // How many pixels of row y, from pixel x on to the right (x, x + 1, ...)
  // or to the left (x, x - 1, ...), are inside while the pixel beside each
  // in row `beside` is outside: the unit edges of one straight stretch of
  // border between the two rows. The padding columns end every stretch
  // within the row.
  std::uint64_t run_right(std::uint64_t x, std::uint64_t y, std::uint64_t beside) const {
    const std::uint64_t* in = row(static_cast<std::int64_t>(y));
    const std::uint64_t* out = row(static_cast<std::int64_t>(beside));
    std::uint64_t bit = x + 1, count = 0;
    while (true) {
      const std::uint64_t shift = bit & 63;
      const auto ones =
          static_cast<std::uint64_t>(std::countr_one((in[bit >> 6] & ~out[bit >> 6]) >> shift));
      count += ones;
      if (ones < 64 - shift) return count;
      bit += ones;
    }
  }
  // How many rows from y on, downwards (y, y + 1, ...) or upwards (y, y -
  // 1, ...), have pixel `in_x` inside and pixel `out_x` outside: one
  // straight stretch of border between two columns. The padding rows end
  // every stretch within the mask.
  std::uint64_t run_down(std::uint64_t in_x, std::uint64_t out_x, std::uint64_t y) const {
    return run_across_rows(in_x, out_x, y, static_cast<std::int64_t>(words_per_row_));
  }
  std::uint64_t run_up(std::uint64_t in_x, std::uint64_t out_x, std::uint64_t y) const {
    return run_across_rows(in_x, out_x, y, -static_cast<std::int64_t>(words_per_row_));
  }
  std::uint64_t run_left(std::uint64_t x, std::uint64_t y, std::uint64_t beside) const {
    const std::uint64_t* in = row(static_cast<std::int64_t>(y));
    const std::uint64_t* out = row(static_cast<std::int64_t>(beside));
    std::uint64_t bit = x + 1, count = 0;
    while (true) {
      const std::uint64_t shift = bit & 63;
      const auto ones = static_cast<std::uint64_t>(
          std::countl_one((in[bit >> 6] & ~out[bit >> 6]) << (63 - shift)));
      count += ones;
      if (ones < shift + 1) return count;
      bit -= ones;
    }
  }

 private:
  std::uint64_t run_across_rows(std::uint64_t in_x, std::uint64_t out_x, std::uint64_t y,
                                std::int64_t step) const {
    const std::uint64_t in_bit = in_x + 1, out_bit = out_x + 1;
    const std::uint64_t in_word = in_bit >> 6, out_word = out_bit >> 6;
    const std::uint64_t in_shift = in_bit & 63, out_shift = out_bit & 63;
    const std::uint64_t* line = row(static_cast<std::int64_t>(y));
    std::uint64_t count = 0;
    while (((line[in_word] >> in_shift) & 1) != 0 && ((line[out_word] >> out_shift) & 1) == 0) {
      ++count;
      line += step;
    }
    return count;
  }

  // The row's inside pixels from bit 0 on, into zeroed words.
  static void read_row(const std::uint8_t* row, std::uint64_t width, std::uint64_t* out) {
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
  BorderWalker(const InsideBits& pixels, std::uint64_t width, std::uint64_t height)
      : pixels_(pixels),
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
  Expected<Contour> follow(std::uint64_t x, std::uint64_t y, Direction first,
                           std::uint64_t origin_x, std::uint64_t origin_y,
                           const CancelFlag& cancel) {
    const std::uint64_t start_x = x, start_y = y;
    unsigned d = first;
    steps_.clear();
    // A straight stretch of border is taken in one step, read from the
    // bits of the two rows or columns beside it.
    while (true) {
      const std::uint64_t edges = straight_edges(x, y, d, start_x, start_y, first);
      const std::uint64_t before = step_count_;
      step_count_ += edges;
      if (before / kCancelStepStride != step_count_ / kCancelStepStride) {
        BRELVO_CHECK(check_maker_cancel(cancel));
      }
      if (edges == 1) {
        used_.set(bit(x, y, d));
        steps_.push_back(static_cast<std::uint8_t>(d));
      } else {
        // Right and down run to higher bits, left and up to lower ones.
        used_.set_range(d == kRight || d == kDown ? bit(x, y, d) : bit(x, y, d) + 1 - edges, edges);
        steps_.insert(steps_.end(), edges, static_cast<std::uint8_t>(d));
      }
      x += edges * kStepX[d];
      y += edges * kStepY[d];
      // The two pixels ahead, left and right of the way on as seen on the
      // screen. Coordinates left of or above the mask wrap to -1, which the
      // bits hold as outside.
      const unsigned ahead_left = pixels_.inside(x + kAheadLeftX[d], y + kAheadLeftY[d]);
      const unsigned ahead_right = pixels_.inside(x + kAheadRightX[d], y + kAheadRightY[d]);
      if (!ahead_right && ahead_left) {
        const unsigned right = (d + 1) & 3, left = (d + 3) & 3;
        if (!used_.test(bit(x, y, right))) {
          d = right;
        } else if (!used_.test(bit(x, y, left))) {
          d = left;
        } else {
          break;
        }
        continue;
      }
      d = (d + kTurn[ahead_left * 2 + ahead_right]) & 3;
      if (x == start_x && y == start_y && d == first) break;
    }
    Contour contour(steps_.size());
    x = start_x + origin_x;
    y = start_y + origin_y;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
      contour[i] = {static_cast<double>(x), static_cast<double>(y)};
      x += kStepX[steps_[i]];
      y += kStepY[steps_[i]];
    }
    return contour;
  }

 private:
  // By direction (right, down, left, up); minus one is the unsigned value
  // that wraps to it.
  static constexpr std::uint64_t kMinus = ~std::uint64_t{0};
  static constexpr std::uint64_t kStepX[4] = {1, 0, kMinus, 0};
  static constexpr std::uint64_t kStepY[4] = {0, 1, 0, kMinus};
  // The pixels ahead of the corner reached, from that corner.
  static constexpr std::uint64_t kAheadLeftX[4] = {0, 0, kMinus, kMinus};
  static constexpr std::uint64_t kAheadLeftY[4] = {kMinus, 0, 0, kMinus};
  static constexpr std::uint64_t kAheadRightX[4] = {0, kMinus, kMinus, 0};
  static constexpr std::uint64_t kAheadRightY[4] = {0, 0, kMinus, kMinus};
  // The turn by the pixels ahead (left * 2 + right) where one edge leaves
  // the corner: right when both are outside, straight on when only the
  // right one is inside, left when both are; 2 (the diagonal) is followed
  // by the used flags instead.
  static constexpr unsigned kTurn[4] = {1, 0, 0, 3};

  // How many edges from (x, y, d) on the walk goes straight, at least 1:
  // the stretch ends where a pixel beside it changes, and early at the
  // start corner when the outline started that way.
  std::uint64_t straight_edges(std::uint64_t x, std::uint64_t y, unsigned d, std::uint64_t start_x,
                               std::uint64_t start_y, unsigned first) const {
    if (d == kRight) {
      const std::uint64_t edges = pixels_.run_right(x, y, y - 1);
      const bool start_ahead = first == kRight && y == start_y && start_x > x;
      return start_ahead ? std::min(edges, start_x - x) : edges;
    }
    if (d == kLeft) {
      const std::uint64_t edges = pixels_.run_left(x - 1, y - 1, y);
      const bool start_ahead = first == kLeft && y == start_y && start_x < x;
      return start_ahead ? std::min(edges, x - start_x) : edges;
    }
    if (d == kDown) {
      const std::uint64_t edges = pixels_.run_down(x - 1, x, y);
      const bool start_ahead = first == kDown && x == start_x && start_y > y;
      return start_ahead ? std::min(edges, start_y - y) : edges;
    }
    const std::uint64_t edges = pixels_.run_up(x, x - 1, y - 1);
    const bool start_ahead = first == kUp && x == start_x && start_y < y;
    return start_ahead ? std::min(edges, y - start_y) : edges;
  }

  // Segment (x, y) -> (x + 1, y) at bit y * width + x, row by row;
  // segment (x, y) -> (x, y + 1) at bit vertical_base_ + x * height + y,
  // column by column, so that every straight stretch is one range of
  // bits. The edge (x, y, d) is the segment it runs along.
  std::uint64_t bit(std::uint64_t x, std::uint64_t y, unsigned d) const {
    switch (d) {
      case kRight:
        return y * width_ + x;
      case kDown:
        return vertical_base_ + x * height_ + y;
      case kLeft:
        return y * width_ + x - 1;
      default:
        return vertical_base_ + x * height_ + y - 1;
    }
  }

  const InsideBits& pixels_;
  std::uint64_t width_;
  std::uint64_t height_;
  std::uint64_t vertical_base_;
  BitSet used_;                      // one allocation for both kinds of segment
  std::vector<std::uint8_t> steps_;  // directions of the outline being followed
  std::uint64_t step_count_ = 0;
};

}  // namespace

Status for_each_mask_boundary(std::span<const std::uint8_t> mask, std::uint64_t width,
                              std::uint64_t height, const CancelFlag& cancel,
                              const std::function<Status(Contour&&)>& visit, std::uint64_t origin_x,
                              std::uint64_t origin_y) {
  if (width > kMaxMaskSide || height > kMaxMaskSide || mask.size() != width * height) {
    return unexpected(std::string(kInvalidMakerMask));
  }
  const InsideBits bits(mask.data(), width, height);
  BorderWalker walker(bits, width, height);
  const auto start = [&](std::uint64_t x, std::uint64_t y, Direction d) -> Status {
    if (walker.used(x, y, d)) return {};
    BRELVO_TRY(Contour contour, walker.follow(x, y, d, origin_x, origin_y, cancel));
    if (contour.size() >= 4) return visit(std::move(contour));
    return {};
  };
  // Only pixels with an outside neighbour have border edges; they are
  // found 64 at a time from the bits and visited in row-major order, each
  // edge in the order top, right, bottom, left.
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
        const std::uint64_t x = w * 64 + bit - 1;  // bit 0 is column -1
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
