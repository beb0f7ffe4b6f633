#include "maker/distance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "maker/cancel.h"
#include "maker/mask_window.h"

namespace brelvo::maker {

namespace {

// Column distances in rows to the nearest seed pixel of the same column
// (a seed being inside when growing, not inside when shrinking), written
// to `near` (width x height entries) and held at the type's largest value
// once they reach it, which also stands for "no seed in the column". The
// covering reads every distance above its cap alike, as out of reach, so
// that a cap below 255 needs one byte per pixel, and a step down or up is
// a saturating add. Two sweeps, down and up, of plain row loops that
// compilers turn into vector code. One-byte distances replace the mask
// in its own bytes: a pixel's byte is read once, just before its
// distance is written there.
template <class Distance, bool kGrowing>
Status column_distances(const std::uint8_t* mask, std::uint64_t width, std::uint64_t height,
                        Distance* near, const CancelFlag& cancel) {
  constexpr bool kInPlace = sizeof(Distance) == 1;
  constexpr Distance kNoSeedInColumn = std::numeric_limits<Distance>::max();
  const auto is_seed = [](std::uint8_t byte) { return kGrowing ? byte != 0 : byte != 1; };
  const auto step = [](Distance from) -> Distance {
    return from == kNoSeedInColumn ? from : static_cast<Distance>(from + 1);
  };
  // Row loops counted in pointer-width integers: with a 64-bit counter the
  // WebAssembly compiler leaves them scalar.
  const auto columns = static_cast<std::size_t>(width);
  for (std::size_t x = 0; x < columns; ++x) near[x] = is_seed(mask[x]) ? 0 : kNoSeedInColumn;
  for (std::uint64_t y = 1; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    Distance* out = near + y * width;
    // The same pointer when in place, so that the compiler sees the read
    // and the write of one element and still vectorises the loop.
    const auto* row = [&] {
      if constexpr (kInPlace) {
        return out;
      } else {
        return mask + y * width;
      }
    }();
    const Distance* above = out - width;
    for (std::size_t x = 0; x < columns; ++x) {
      // The step masked off at a seed rather than a choice between the
      // step and 0, which x86's cost model leaves scalar.
      const auto keep = static_cast<Distance>(is_seed(row[x]) ? 0 : kNoSeedInColumn);
      out[x] = static_cast<Distance>(step(above[x]) & keep);
    }
  }
  for (std::uint64_t y = height - 1; y-- > 0;) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    Distance* out = near + y * width;
    const Distance* below = out + width;
    for (std::size_t x = 0; x < columns; ++x) out[x] = std::min(out[x], step(below[x]));
  }
  return {};
}

// reach[a] = the largest t with t^2 + a^2 <= limit, for a = 0, 1, ... as
// long as a^2 <= limit. Sums of squares of whole numbers this small are
// exact in double precision, so the comparison with the limit is exact.
std::vector<std::int64_t> horizontal_reach(double limit, std::uint64_t max_rows) {
  std::vector<std::int64_t> reach;
  for (std::uint64_t a = 0; a <= max_rows; ++a) {
    const double aa = static_cast<double>(a) * static_cast<double>(a);
    if (!(aa <= limit)) break;
    auto t = static_cast<std::int64_t>(std::sqrt(limit - aa));
    while (static_cast<double>((t + 1) * (t + 1)) + aa <= limit) ++t;
    while (t > 0 && static_cast<double>(t * t) + aa > limit) --t;
    reach.push_back(t);
  }
  return reach;
}

// Rows are covered in blocks of this many pixels; most blocks of a
// picture's mask are all seeds or all without a seed within reach, and a
// block that is either is settled by vector code without the per-pixel
// table look-ups.
constexpr std::int32_t kBlock = 16;

// Sixteen 1s then sixteen 0s: the 16 bytes from 16 - k on are k 1s and
// then 0s (and k 0s then 1s in the second table), so that a block's bytes
// up to a bound are copied whole (a loop comparing lane numbers with the
// bound is widened to 32-bit lanes).
constexpr std::array<std::uint8_t, 2 * kBlock> kOnesThenZeros = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 2 * kBlock> kZerosThenOnes = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// A block's distances read as 64-bit words: a plain loop over the block
// reduces to one test, which the WebAssembly compiler turns into a lane by
// lane extraction of vector code, while words are native there.
template <class Distance>
constexpr std::size_t kBlockWords = kBlock * sizeof(Distance) / sizeof(std::uint64_t);

template <class Distance>
std::uint64_t block_word(const Distance* a, std::size_t w) {
  std::uint64_t word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(a) + w * sizeof word, sizeof word);
  return word;
}

template <class Distance>
bool all_seeds(const Distance* a) {
  std::uint64_t any = 0;
  for (std::size_t w = 0; w < kBlockWords<Distance>; ++w) any |= block_word(a, w);
  return any == 0;
}

// Every other distance of a word widened into a lane of twice its width,
// where adding 2^bits - (cap + 1) carries into the lane's upper half
// exactly when the distance is above cap.
template <class Distance>
bool none_within_reach(const Distance* a, Distance cap) {
  constexpr unsigned kBits = 8 * sizeof(Distance);
  constexpr std::uint64_t kMax = std::numeric_limits<Distance>::max();
  constexpr std::uint64_t kLow = sizeof(Distance) == 1 ? 0x00FF00FF00FF00FFu : 0x0000FFFF0000FFFFu;
  constexpr std::uint64_t kOnes = kLow / kMax;
  constexpr std::uint64_t kCarry = kOnes << kBits;
  const std::uint64_t add = kOnes * (kMax - cap);
  std::uint64_t all = kCarry;
  for (std::size_t w = 0; w < kBlockWords<Distance>; ++w) {
    const std::uint64_t word = block_word(a, w);
    all &= ((word & kLow) + add) & (((word >> kBits) & kLow) + add);
  }
  return all == kCarry;
}

// One row of `cover_rows`: `row` receives 1 for a covered pixel when
// growing and for an uncovered one when shrinking (an uncovered pixel is
// never a seed, so it is inside). `row` may be `a` itself: each pixel's
// distance is read before its byte is written.
template <class Distance>
void cover_row(const Distance* a, std::int32_t n, Distance cap, const std::int32_t* half,
               bool growing, std::uint8_t* covered, std::uint8_t* row) {
  // A seed's own interval; no interval is wider, so a block of seeds
  // covers itself and reaches this far beyond its last (or first) pixel.
  const std::int32_t seed_reach = half[0];
  std::int32_t right_end = -1;
  std::int32_t x = 0;
  for (; x + kBlock <= n; x += kBlock) {
    if (all_seeds(a + x)) {
      std::fill_n(covered + x, kBlock, std::uint8_t{1});
      right_end = std::max(right_end, x + kBlock - 1 + seed_reach);
    } else if (none_within_reach(a + x, cap)) {
      // Covered up to right_end only.
      const std::int32_t ones = std::clamp(right_end - x + 1, 0, kBlock);
      std::memcpy(covered + x, kOnesThenZeros.data() + kBlock - ones, kBlock);
    } else {
      for (std::int32_t i = x; i < x + kBlock; ++i) {
        right_end = std::max(right_end, i + half[a[i]]);
        covered[i] = right_end >= i ? 1 : 0;
      }
    }
  }
  for (; x < n; ++x) {
    right_end = std::max(right_end, x + half[a[x]]);
    covered[x] = right_end >= x ? 1 : 0;
  }
  const std::uint8_t when_covered = growing ? 1 : 0;
  const std::uint8_t when_not = growing ? 0 : 1;
  std::int32_t left_end = n;
  std::int32_t end = n;
  for (; end - kBlock >= 0; end -= kBlock) {
    const std::int32_t first = end - kBlock;
    if (all_seeds(a + first)) {
      std::fill_n(row + first, kBlock, when_covered);
      left_end = std::min(left_end, first - seed_reach);
    } else if (none_within_reach(a + first, cap)) {
      // Covered by an interval reaching left from left_end on.
      const std::int32_t zeros = std::clamp(left_end - first, 0, kBlock);
      std::array<std::uint8_t, kBlock> from_left;
      std::memcpy(from_left.data(), kZerosThenOnes.data() + kBlock - zeros, kBlock);
      for (std::size_t j = 0; j < from_left.size(); ++j) {
        const bool on = (covered[first + j] | from_left[j]) != 0;
        row[first + j] = on ? when_covered : when_not;
      }
    } else {
      for (std::int32_t i = end - 1; i >= first; --i) {
        left_end = std::min(left_end, i - half[a[i]]);
        row[i] = covered[i] != 0 || left_end <= i ? when_covered : when_not;
      }
    }
  }
  for (std::int32_t i = end - 1; i >= 0; --i) {
    left_end = std::min(left_end, i - half[a[i]]);
    row[i] = covered[i] != 0 || left_end <= i ? when_covered : when_not;
  }
}

// Covers each row from the column distances: pixel q is within the
// distance when some pixel p of its row has a column distance a with
// (q - p)^2 + a^2 <= distance^2, which is an interval around p of
// half-width reach[a]. A forward sweep carries the farthest right end of
// the intervals begun so far, a backward one the farthest left end; an
// entry above the cap (out of reach, or no seed) reads a half-width so
// negative that its interval is empty, which keeps both sweeps free of
// branches. The result replaces the mask in `bytes`.
template <class Distance>
Status cover_rows(std::span<std::uint8_t> bytes, std::uint64_t width, std::uint64_t height,
                  bool growing, const std::vector<std::int64_t>& reach, const CancelFlag& cancel) {
  const auto cap = static_cast<Distance>(reach.size() - 1);
  std::unique_ptr<Distance[]> wide;
  Distance* near = nullptr;
  if constexpr (sizeof(Distance) == 1) {
    near = bytes.data();
  } else {
    wide.reset(new Distance[bytes.size()]);
    near = wide.get();
  }
  const Status swept =
      growing ? column_distances<Distance, true>(bytes.data(), width, height, near, cancel)
              : column_distances<Distance, false>(bytes.data(), width, height, near, cancel);
  BRELVO_CHECK(swept);
  // Sides are at most 4096, so every end below fits in 32 bits.
  constexpr std::int32_t kEmpty = -(1 << 24);
  std::vector<std::int32_t> half_width(std::size_t{std::numeric_limits<Distance>::max()} + 1,
                                       kEmpty);
  for (std::size_t a = 0; a < reach.size(); ++a)
    half_width[a] = static_cast<std::int32_t>(reach[a]);

  const auto n = static_cast<std::int32_t>(width);
  std::unique_ptr<std::uint8_t[]> covered(new std::uint8_t[width]);
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    cover_row(near + y * width, n, cap, half_width.data(), growing, covered.get(),
              bytes.data() + y * width);
  }
  return {};
}

// The offset of a width x height mask, or of a window of that size in a
// mask of `frame_height` rows, in its own bytes. The reach table is the
// whole mask's whatever part of it is covered: no column of a window is
// longer than the mask's, so the distances and their cap are the same.
Status cover_mask(std::span<std::uint8_t> bytes, std::uint64_t width, std::uint64_t height,
                  std::uint64_t frame_height, double distance, const CancelFlag& cancel) {
  const bool growing = distance > 0;
  const std::vector<std::int64_t> reach = horizontal_reach(distance * distance, frame_height - 1);
  const std::uint64_t cap = reach.size() - 1;
  return cap < 0xFF ? cover_rows<std::uint8_t>(bytes, width, height, growing, reach, cancel)
                    : cover_rows<std::uint16_t>(bytes, width, height, growing, reach, cancel);
}

Status check_offset_distance(std::uint64_t width, std::uint64_t height, double distance) {
  if (!std::isfinite(distance) ||
      std::fabs(distance) > 2 * static_cast<double>(std::max(width, height))) {
    return unexpected(std::string(kInvalidMakerMask));
  }
  return {};
}

// Where an offset can leave a 1: growing, within the distance of a set
// pixel; shrinking, on a pixel that is 1 already. Every pixel farther than
// the distance from that box is as far from every seed inside it, so the
// box widened by the distance (and a pixel for rounding) gives the same
// answer inside as the whole mask does, and 0 everywhere outside: beyond
// the box a grown mask has no pixel within reach, and a shrunk one only
// pixels that were not 1.
MaskWindow offset_window(std::span<const std::uint8_t> mask, std::uint64_t width,
                         std::uint64_t height, double distance) {
  const MaskWindow box =
      distance > 0 ? nonzero_box(mask, width, height) : ones_box(mask, width, height);
  const auto margin = static_cast<std::uint64_t>(std::ceil(std::fabs(distance))) + 1;
  return widened_window(box, margin, width, height);
}

// A window saves the work outside it at the price of two copies of its
// bytes: worth it below three quarters of the mask.
bool worth_a_window(const MaskWindow& window, std::uint64_t width, std::uint64_t height) {
  return window.area() * 4 < width * height * 3;
}

// The offset of `mask` worked out in the window and written to `out`
// (which may be `mask` itself), 0 outside the window.
Status offset_in_window(std::span<const std::uint8_t> mask, std::uint64_t width,
                        std::uint64_t height, double distance, const MaskWindow& window,
                        std::span<std::uint8_t> out, const CancelFlag& cancel) {
  std::vector<std::uint8_t> part = copy_window(mask, width, window);
  if (!window.empty()) {
    BRELVO_CHECK(cover_mask(part, window.width, window.height, height, distance, cancel));
  }
  paste_window(part, window, out, width, 0);
  return {};
}

}  // namespace

std::vector<double> distance_transform_1d(std::span<const double> values) {
  const std::size_t n = values.size();
  std::vector<double> d(n);
  if (n == 0) return d;
  std::vector<std::size_t> v(n);
  std::vector<double> z(n + 1);
  const auto apex = [&](std::size_t p) {
    const double pd = static_cast<double>(p);
    return values[p] + pd * pd;
  };
  std::size_t k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  for (std::size_t q = 1; q < n; ++q) {
    const double qd = static_cast<double>(q);
    double s = (apex(q) - apex(v[k])) / (2 * qd - 2 * static_cast<double>(v[k]));
    // z[0] is minus infinity, so only s = -inf could pass it; k stays >= 0.
    while (k > 0 && s <= z[k]) {
      --k;
      s = (apex(q) - apex(v[k])) / (2 * qd - 2 * static_cast<double>(v[k]));
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (std::size_t q = 0; q < n; ++q) {
    const double qd = static_cast<double>(q);
    while (z[k + 1] < qd) ++k;
    const double off = qd - static_cast<double>(v[k]);
    d[q] = off * off + values[v[k]];
  }
  return d;
}

// The separable transform gives, for every pixel, the exact minimum over
// seed pixels of dx^2 + dy^2 (all whole numbers, exact in double), and the
// offset only compares that minimum with distance^2. So instead of
// materialising the squared-distance grid, each row is covered directly:
// pixel q is within the distance when some pixel p of its row has a
// column distance a with (q - p)^2 + a^2 <= distance^2, which is an
// interval around p of precomputed half-width. The result is the same
// mask, bit for bit, at a fraction of the memory and time.
Expected<MakerMask> offset_mask(std::span<const std::uint8_t> mask, std::uint64_t width,
                                std::uint64_t height, double distance, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.size(), width, height));
  BRELVO_CHECK(check_offset_distance(width, height, distance));
  if (distance != 0) {
    const MaskWindow window = offset_window(mask, width, height, distance);
    if (worth_a_window(window, width, height)) {
      std::vector<std::uint8_t> out(width * height);
      BRELVO_CHECK(offset_in_window(mask, width, height, distance, window, out, cancel));
      return MakerMask{width, height, std::move(out)};
    }
  }
  return offset_mask(MakerMask{width, height, {mask.begin(), mask.end()}}, distance, cancel);
}

Expected<MakerMask> offset_mask(MakerMask&& mask, double distance, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.bytes.size(), mask.width, mask.height));
  BRELVO_CHECK(check_offset_distance(mask.width, mask.height, distance));
  if (distance == 0) return std::move(mask);
  const MaskWindow window = offset_window(mask.bytes, mask.width, mask.height, distance);
  if (worth_a_window(window, mask.width, mask.height)) {
    BRELVO_CHECK(offset_in_window(mask.bytes, mask.width, mask.height, distance, window, mask.bytes,
                                  cancel));
    return std::move(mask);
  }
  BRELVO_CHECK(cover_mask(mask.bytes, mask.width, mask.height, mask.height, distance, cancel));
  return std::move(mask);
}

}  // namespace brelvo::maker
