#include "maker/contours.h"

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

// True when none of the eight bytes is 0 (exact: no carry crosses bytes).
bool all_bytes_set(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  return ((((v & kLow7) + kLow7) | v) & kHigh) == kHigh;
}

// The first index from x on whose byte is not 0, or `end`; skips empty
// stretches 32 and then 8 bytes at a time.
std::uint64_t next_inside(const std::uint8_t* row, std::uint64_t x, std::uint64_t end) {
  while (x + 32 <= end && (load_word(row + x) | load_word(row + x + 8) | load_word(row + x + 16) |
                           load_word(row + x + 24)) == 0) {
    x += 32;
  }
  while (x + 8 <= end && load_word(row + x) == 0) x += 8;
  while (x < end && row[x] == 0) ++x;
  return x;
}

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
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const std::uint8_t* row = mask.data() + y * width;
    const std::uint8_t* above = y > 0 ? row - width : nullptr;
    const std::uint8_t* below = y + 1 < height ? row + width : nullptr;
    std::uint64_t x = next_inside(row, 0, width);
    while (x < width) {
      // Eight pixels with inside pixels all around have no border edge.
      if (above != nullptr && below != nullptr && x > 0 && x + 9 <= width && row[x - 1] != 0 &&
          row[x + 8] != 0 && all_bytes_set(load_word(row + x)) &&
          all_bytes_set(load_word(above + x)) && all_bytes_set(load_word(below + x))) {
        x += 8;
        continue;
      }
      if (above == nullptr || above[x] == 0) BRELVO_CHECK(start(x, y, kRight));
      if (x + 1 == width || row[x + 1] == 0) BRELVO_CHECK(start(x + 1, y, kDown));
      if (below == nullptr || below[x] == 0) BRELVO_CHECK(start(x + 1, y + 1, kLeft));
      if (x == 0 || row[x - 1] == 0) BRELVO_CHECK(start(x, y + 1, kUp));
      ++x;
      if (x < width && row[x] == 0) x = next_inside(row, x, width);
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
