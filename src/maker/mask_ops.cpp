/*
 * Turns masks, label maps, pixels and distance grids into new byte masks or columns of doubles, by
 * applying one small rule at each index. Most mask functions measure their inputs with
 * `common_length` and pass a lambda to `per_index` or `per_index_over`, which store its truth as a
 * 1 or 0 byte. The windowed colour masks and the grid gathering work out their own indices from a
 * row width instead, and bound them by the input sizes. The functions share no state, so they need
 * no order of calls.
 */
#include "maker/mask_ops.h"

#include <algorithm>
#include <utility>

namespace brelvo::maker {

namespace {

constexpr std::uint8_t kAlphaThreshold = 128;
// Finite on purpose: the difference of two such seeds is 0, where infinity minus infinity would be
// not a number.
constexpr double kSeedFar = 1e20;

template <class... Spans>
std::size_t common_length(const Spans&... spans) {
  // Every `size()` is a `std::size_t` whatever the element type, so labels and bytes can be
  // measured together; sizes 10, 8 and 9 give 8.
  return std::min({spans.size()...});
}

// The rules combine their tests with & and | rather than && and ||, so that
// the loop has no branch and compilers turn it into vector code.
constexpr int flag(bool test) {
  return static_cast<int>(test);
}

// Shared by the whole-canvas and the windowed colour masks, so that both give the same byte for a
// pixel. A byte of 2 in a counts as outside, and a 2 in b removes the pixel as a 1 would.
int colour_within_minus(std::int16_t label, std::int16_t k, std::uint8_t a, std::uint8_t b) {
  return flag(label == k) & flag(a == 1) & flag(b == 0);
}

template <class Rule>
MaskBytes per_index(std::size_t n, Rule rule) {
  MaskBytes out(n);
  // A byte store may alias anything, the vector's own pointer included; a local pointer spares
  // reloading it at each step.
  std::uint8_t* bytes = out.data();
  for (std::size_t i = 0; i < n; ++i) bytes[i] = rule(i) ? 1 : 0;
  return out;
}

// `per_index` over the reused buffer of one operand, whose byte the rule
// is handed as `own`: read through the buffer being written, the compiler
// still sees one element read and written and vectorises the loop.
template <class Rule>
MaskBytes per_index_over(MaskBytes&& own, std::size_t n, Rule rule) {
  // The callers count this buffer's length in n, so the resize only ever shortens it: nothing is
  // reallocated and the bytes the rule still has to read stay in place.
  own.resize(n);
  std::uint8_t* bytes = own.data();
  // Bytes before i already hold results, so a rule may use only the `own` it is handed, not other
  // elements of this buffer.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = rule(i, bytes[i]) ? 1 : 0;
  return std::move(own);
}

// Number of rows y0 .. y1 - 1 of column x inside a grid of `size` entries
// with rows of w entries.
std::uint64_t column_rows(std::uint64_t size, std::uint64_t w, std::uint64_t x, std::uint64_t y0,
                          std::uint64_t y1) {
  // With w = 0 every x fails the first test, so the divisions below never see a zero divisor.
  if (x >= w || y1 <= y0) return 0;
  // A partial last row counts only for the columns it reaches: 10 entries in rows of 4 give
  // columns 0 and 1 three rows, columns 2 and 3 two.
  const std::uint64_t rows_in_grid = size / w + (x < size % w ? 1 : 0);
  // Without this test the unsigned subtraction below would wrap. For column 1 of that grid, rows 1
  // .. 4 give min(5, 3) - 1 = 2.
  if (y0 >= rows_in_grid) return 0;
  return std::min(y1, rows_in_grid) - y0;
}

}  // namespace

MaskBytes mask_union(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return per_index(common_length(a, b),
                   [=](std::size_t i) { return flag(a[i] == 1) | flag(b[i] == 1); });
}

MaskBytes mask_intersect(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return per_index(common_length(a, b),
                   [=](std::size_t i) { return flag(a[i] == 1) & flag(b[i] == 1); });
}

MaskBytes mask_subtract(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return per_index(common_length(a, b),
                   [=](std::size_t i) { return flag(a[i] == 1) & flag(b[i] == 0); });
}

MaskBytes mask_add_within(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                          std::span<const std::uint8_t> c) {
  return per_index(common_length(a, b, c), [=](std::size_t i) {
    return flag(a[i] == 1) | (flag(b[i] == 1) & flag(c[i] == 1));
  });
}

// Here a counts as set for every byte but 0, unlike the rules above that ask for exactly 1; the
// result is still only 0s and 1s.
MaskBytes mask_or_unreached(std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> reached) {
  return per_index(common_length(a, reached),
                   [=](std::size_t i) { return flag(a[i] != 0) | flag(reached[i] == 0); });
}

MaskBytes mask_union_over(std::span<const std::uint8_t> a, MaskBytes&& b) {
  const std::size_t n = common_length(a, std::span<const std::uint8_t>(b));
  return per_index_over(std::move(b), n, [=](std::size_t i, std::uint8_t own) {
    return flag(a[i] == 1) | flag(own == 1);
  });
}

// The buffer reused is that of the mask taken away, not of the one kept: a 0 in b turns into 1
// where a is 1, and a 1 in b turns into 0.
MaskBytes mask_subtract_over(std::span<const std::uint8_t> a, MaskBytes&& b) {
  const std::size_t n = common_length(a, std::span<const std::uint8_t>(b));
  return per_index_over(std::move(b), n, [=](std::size_t i, std::uint8_t own) {
    return flag(a[i] == 1) & flag(own == 0);
  });
}

MaskBytes mask_add_within_over(std::span<const std::uint8_t> a, MaskBytes&& b,
                               std::span<const std::uint8_t> c) {
  const std::size_t n = common_length(a, std::span<const std::uint8_t>(b), c);
  return per_index_over(std::move(b), n, [=](std::size_t i, std::uint8_t own) {
    return flag(a[i] == 1) | (flag(own == 1) & flag(c[i] == 1));
  });
}

MaskBytes mask_or_unreached_over(std::span<const std::uint8_t> a, MaskBytes&& reached) {
  const std::size_t n = common_length(a, std::span<const std::uint8_t>(reached));
  return per_index_over(std::move(reached), n, [=](std::size_t i, std::uint8_t own) {
    return flag(a[i] != 0) | flag(own == 0);
  });
}

// The sign of k is not looked at, so a negative k picks the pixels that carry exactly that label.
MaskBytes colour_mask_from_labels(std::span<const std::int16_t> labels, std::int16_t k) {
  return per_index(labels.size(), [=](std::size_t i) { return labels[i] == k; });
}

MaskBytes opaque_and_not_mask(std::span<const std::int16_t> labels,
                              std::span<const std::uint8_t> a) {
  return per_index(common_length(labels, a),
                   [=](std::size_t i) { return flag(labels[i] >= 0) & flag(a[i] == 0); });
}

MaskBytes colour_mask_within_minus(std::span<const std::int16_t> labels, std::int16_t k,
                                   std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b) {
  return per_index(common_length(labels, a, b),
                   [=](std::size_t i) { return colour_within_minus(labels[i], k, a[i], b[i]); });
}

std::vector<MaskBytes> colour_windows_within_minus(std::span<const std::int16_t> labels,
                                                   std::uint64_t width, const MaskWindow& window,
                                                   std::size_t colours,
                                                   std::span<const std::uint8_t> a,
                                                   std::span<const std::uint8_t> b) {
  const std::size_t n = common_length(labels, a, b);
  std::vector<MaskBytes> out(colours);
  // Cleared up front because the row loop may stop early and leave the remaining rows untouched.
  for (MaskBytes& mask : out) mask.assign(window.area(), 0);
  for (std::uint64_t y = 0; y < window.height; ++y) {
    const std::size_t first = (window.y0 + y) * width + window.x0;
    // A row is taken whole or not at all, and later rows start further on, so the loop can end
    // here. With width 10 and a window 4 wide at x0 = 2, y0 = 3, row y = 1 starts at 42; n = 45 is
    // below 46, so it stays 0.
    if (first + window.width > n) break;
    const std::int16_t* l = labels.data() + first;
    const std::uint8_t* in = a.data() + first;
    const std::uint8_t* minus = b.data() + first;
    // A counter of the pointer's width: with a 64-bit one the WebAssembly
    // compiler leaves the loop scalar.
    const auto columns = static_cast<std::size_t>(window.width);
    for (std::size_t k = 0; k < colours; ++k) {
      // Narrowed to the label type: `colours` has to stay within 32768, or the higher indexes
      // would wrap to negative labels.
      const auto colour = static_cast<std::int16_t>(k);
      std::uint8_t* row = out[k].data() + y * window.width;
      for (std::size_t x = 0; x < columns; ++x) {
        row[x] = static_cast<std::uint8_t>(colour_within_minus(l[x], colour, in[x], minus[x]));
      }
    }
  }
  return out;
}

MaskBytes alpha_mask_from_pixels(std::span<const std::uint8_t> rgba) {
  // Alpha is the fourth byte of a pixel, so pixel 2 is judged by byte 11.
  return per_index(rgba.size() / 4,
                   [=](std::size_t i) { return rgba[4 * i + 3] >= kAlphaThreshold; });
}

MaskBytes threshold_offset_distances(std::span<const double> squared_distances, double r,
                                     std::span<const std::uint8_t> a) {
  // Comparing squares needs no root, but the square loses the sign of r, which the branch below
  // has to look at. With r = 3 a distance of 9 is set; with r = -3 the same 9 is cleared and 10
  // stays.
  const double limit = r * r;
  // Growing does not read a, so its length does not shorten the result. An r of 0 takes the other
  // path, where set pixels with a distance above 0 are kept.
  if (r > 0) {
    return per_index(squared_distances.size(),
                     [=](std::size_t i) { return squared_distances[i] <= limit; });
  }
  return per_index(common_length(squared_distances, a), [=](std::size_t i) {
    return flag(a[i] != 0) & flag(squared_distances[i] > limit);
  });
}

std::vector<double> gather_grid_column(std::span<const double> grid, std::uint64_t w,
                                       std::uint64_t x, std::uint64_t y0, std::uint64_t y1) {
  // `column_rows` has already cut the count to the grid, so the loop needs no bounds test.
  const std::uint64_t rows = column_rows(grid.size(), w, x, y0, y1);
  std::vector<double> out(rows);
  for (std::uint64_t j = 0; j < rows; ++j) out[j] = grid[(y0 + j) * w + x];
  return out;
}

std::vector<double> distance_seed_from_mask(std::span<const std::uint8_t> mask, std::uint64_t w,
                                            std::uint64_t x, std::uint64_t y0, std::uint64_t y1) {
  const std::uint64_t rows = column_rows(mask.size(), w, x, y0, y1);
  std::vector<double> out(rows);
  for (std::uint64_t j = 0; j < rows; ++j) out[j] = mask[(y0 + j) * w + x] != 0 ? 0 : kSeedFar;
  return out;
}

std::vector<double> collect_plane_values(std::span<const float> grid, std::uint64_t n,
                                         std::uint64_t y, std::uint64_t x0, std::uint64_t x1) {
  // The x0 test also catches n = 0 before the division. Row y = size / n is let through because it
  // may be a partial last row; larger rows are refused, which also keeps y * n from overflowing.
  if (x0 >= n || x1 <= x0 || y > grid.size() / n) return {};
  const std::uint64_t row_start = y * n;
  // For 10 values in rows of 4, row 2 with columns 1 .. 3 ends at min(8 + 4, 10) = 10, so only
  // `grid[9]` is collected.
  const std::uint64_t row_end = std::min<std::uint64_t>(row_start + std::min(x1, n), grid.size());
  std::vector<double> out;
  for (std::uint64_t i = row_start + x0; i < row_end; ++i) out.push_back(grid[i]);
  return out;
}

}  // namespace brelvo::maker
