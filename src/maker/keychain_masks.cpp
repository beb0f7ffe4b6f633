#include "maker/keychain_masks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include "common/numeric.h"
#include "maker/cancel.h"
#include "maker/mask_ops.h"
#include "maker/mask_window.h"
#include "maker/masks.h"
#include "maker/portable_trig.h"
#include "maker/regions.h"

namespace brelvo::maker {

namespace {

constexpr double kMinRingWallMm = 0.6;
constexpr double kReachDiscFactor = 2.6;
constexpr double kWeldFactor = 0.38;
constexpr double kMinWeldMm = 0.8;
constexpr double kRingHeightMargin = 0.05;
constexpr std::uint64_t kMinSeparateRingPixels = 5;

struct Centroid {
  double x = 0;
  double y = 0;
};

// Over the box of the set pixels, row by row, so that a row's count and
// column sum are plain loops of 32-bit lanes the compiler turns into
// vector code (a row of at most 4096 pixels sums its columns below 2^24).
std::optional<Centroid> centroid(std::span<const std::uint8_t> figure, std::uint64_t width,
                                 std::uint64_t height) {
  const MaskWindow box = nonzero_box(figure, width, height);
  std::uint64_t count = 0, sum_x = 0, sum_y = 0;
  for (std::uint64_t y = box.y0; y < box.y0 + box.height; ++y) {
    const std::uint8_t* row = figure.data() + y * width;
    std::uint32_t row_count = 0, row_sum = 0;
    for (auto x = static_cast<std::uint32_t>(box.x0); x < box.x0 + box.width; ++x) {
      const std::uint32_t set = row[x] != 0 ? 1 : 0;
      row_count += set;
      row_sum += set * x;
    }
    count += row_count;
    sum_x += row_sum;
    sum_y += std::uint64_t{row_count} * y;
  }
  if (count == 0) return std::nullopt;
  const auto n = static_cast<double>(count);
  return Centroid{static_cast<double>(sum_x) / n, static_cast<double>(sum_y) / n};
}

// The farthest distance, in half-pixel steps from the centroid along the
// direction, at which the ray still meets the figure (0 when it never
// does); gaps do not stop the walk, leaving the image does.
double reach_along_ray(std::span<const std::uint8_t> figure, std::uint64_t width,
                       std::uint64_t height, const Centroid& c, double dir_x, double dir_y) {
  const double diagonal = std::sqrt(static_cast<double>(width * width + height * height));
  double reach = 0;
  for (std::uint64_t step = 0;; ++step) {
    const double t = static_cast<double>(step) * 0.5;
    if (!(t < diagonal)) break;
    const auto col = numeric::round_to<std::int64_t>(c.x + t * dir_x);
    const auto row = numeric::round_to<std::int64_t>(c.y + t * dir_y);
    if (col < 0 || row < 0 || static_cast<std::uint64_t>(col) >= width ||
        static_cast<std::uint64_t>(row) >= height) {
      break;
    }
    if (figure[static_cast<std::uint64_t>(row) * width + static_cast<std::uint64_t>(col)] != 0) {
      reach = t;
    }
  }
  return reach;
}

// 1 where `joined` is 1 or, within the reach disc, where welding (a
// closing by `weld`) sets the pixel. A closed pixel depends only on the
// pixels within twice the weld of it, so the closing is worked out in the
// disc's box widened by that much (and a pixel on each side for
// rounding): inside the disc it gives what the whole canvas would, and
// outside the window only `joined` counts.
Expected<MaskBytes> weld_within(MaskBytes&& joined, std::uint64_t width, std::uint64_t height,
                                double weld, std::span<const std::uint8_t> reach_disc,
                                const CancelFlag& cancel) {
  const MaskWindow disc = nonzero_box(reach_disc, width, height);
  const auto margin = 2 * static_cast<std::uint64_t>(std::ceil(std::fmax(weld, 0.0))) + 2;
  const MaskWindow window = widened_window(disc, margin, width, height);
  if (window.empty() || window.area() * 4 >= width * height * 3) {
    BRELVO_TRY(MakerMask welded, grow_mask(joined, width, height, weld, cancel));
    return mask_add_within_over(joined, std::move(welded.bytes), reach_disc);
  }
  const MaskBytes part = copy_window(joined, width, window);
  BRELVO_TRY(MakerMask welded, grow_mask(part, window.width, window.height, weld, cancel));
  const MaskBytes added =
      mask_add_within_over(part, std::move(welded.bytes), copy_window(reach_disc, width, window));
  write_window(added, window, joined, width);
  return std::move(joined);
}

std::uint64_t count_set(std::span<const std::uint8_t> mask) {
  return static_cast<std::uint64_t>(std::count(mask.begin(), mask.end(), std::uint8_t{1}));
}

}  // namespace

Expected<KeychainMasks> build_keychain_masks(std::span<const std::uint8_t> figure,
                                             std::uint64_t width, std::uint64_t height,
                                             double mm_per_pixel, const KeychainRing& ring,
                                             const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (figure.empty()) return unexpected(std::string("EMPTY_GEOMETRY"));
  BRELVO_CHECK(check_mask_shape(figure.size(), width, height));
  const std::optional<Centroid> c = centroid(figure, width, height);
  if (!c) return unexpected(std::string("EMPTY_GEOMETRY"));

  const double theta = ring.angle * kPi / 180;
  const double dir_x = portable_cos(theta);
  const double dir_y = -portable_sin(theta);
  const double reach = reach_along_ray(figure, width, height, *c, dir_x, dir_y);

  const double s = mm_per_pixel;
  const double r_out = ring.outer_diameter / 2 / s;
  const double r_in = ring.inner_diameter / 2 / s;
  if (r_in > std::fmax(r_out - kMinRingWallMm / s, 0.0)) {
    return unexpected(std::string("MAKER_RING_REQUIRES_CLAMP_WARNING"));
  }
  const double wall =
      std::fmax((ring.outer_diameter - ring.inner_diameter) / 2 - kMinRingWallMm, 0.0);
  const double overlap = std::fmin(ring.overlap / s, wall / s);
  const double centre_distance = reach + r_out - overlap;
  const double cx = c->x + centre_distance * dir_x;
  const double cy = c->y + centre_distance * dir_y;

  BRELVO_TRY(MakerMask reach_disc,
             rasterize_disc_mask(width, height, cx, cy, kReachDiscFactor * r_out, cancel));
  BRELVO_TRY(MakerMask outer_disc, rasterize_disc_mask(width, height, cx, cy, r_out, cancel));
  // Each step writes over a mask that is not needed after it.
  MaskBytes joined = mask_union_over(figure, std::move(outer_disc.bytes));
  const double weld = std::fmax(kWeldFactor * r_out, kMinWeldMm / s);
  BRELVO_TRY(const MaskBytes outline,
             weld_within(std::move(joined), width, height, weld, reach_disc.bytes, cancel));
  reach_disc = {};
  BRELVO_TRY(MakerMask hole, rasterize_disc_mask(width, height, cx, cy, r_in, cancel));
  const MaskBytes ring_area = mask_subtract(outline, figure);

  const bool own_height = ring.ring_height > kRingHeightMargin &&
                          ring.ring_height < ring.base_height - kRingHeightMargin;
  if (own_height && count_set(ring_area) >= kMinSeparateRingPixels) {
    MaskBytes figure_part = mask_subtract(figure, hole.bytes);
    MaskBytes ring_part = mask_subtract_over(ring_area, std::move(hole.bytes));
    return KeychainMasks{std::move(figure_part), std::move(ring_part)};
  }
  return KeychainMasks{mask_subtract_over(outline, std::move(hole.bytes)), std::nullopt};
}

Expected<std::vector<MaskPiece>> split_mask_pieces(std::span<const std::uint8_t> mask,
                                                   const MaskWindow& frame, double min_area,
                                                   const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.size(), frame.width, frame.height));

  // Components are the regions of set pixels (any byte but 0) that hold a
  // 1, in the order of their first 1; each keeps its runs. They all lie in
  // the box of the set pixels, where the regions are found.
  const MaskWindow box = nonzero_box(mask, frame.width, frame.height);
  std::vector<MaskPiece> pieces;
  if (box.empty()) return pieces;
  const MaskBytes bytes = copy_window(mask, frame.width, box);
  RunRegions<std::uint8_t> regions(static_cast<std::uint32_t>(box.width),
                                   static_cast<std::uint32_t>(box.height),
                                   RunRegions<std::uint8_t>::NonZeroBytes{bytes.data()});
  BRELVO_CHECK(check_maker_cancel(cancel));
  const auto runs = regions.runs();
  constexpr std::uint64_t kNoOne = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> first_one(runs.size(), kNoOne);
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const std::uint32_t region = regions.region_of(r);
    if (runs[r].key == 0 || first_one[region] != kNoOne) continue;
    const std::uint64_t start = runs[r].first_pixel(box.width);
    const auto* one = std::find(bytes.data() + start, bytes.data() + start + runs[r].length, 1);
    if (one != bytes.data() + start + runs[r].length) {
      first_one[region] = static_cast<std::uint64_t>(one - bytes.data());
    }
  }
  std::vector<std::uint32_t> found;  // regions with a 1, by their first 1
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    if (regions.region_of(r) == r && first_one[r] != kNoOne) found.push_back(r);
  }
  std::stable_sort(found.begin(), found.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return first_one[a] < first_one[b]; });
  const std::vector<std::uint64_t> sizes = regions.sizes();
  std::stable_sort(found.begin(), found.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return sizes[a] > sizes[b]; });

  // Each region's box, from its runs, in the set pixels' box.
  std::vector<MaskWindow> region_box(runs.size());
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    if (runs[r].key == 0) continue;
    MaskWindow& b = region_box[regions.region_of(r)];
    b = window_union(b, {runs[r].x, runs[r].y, runs[r].length, 1});
  }
  constexpr std::uint32_t kNoPiece = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> piece_of(runs.size(), kNoPiece);
  // Larger first, so the components kept apart come first.
  std::size_t separate = 0;
  while (separate < found.size() && separate < kMaxSeparateComponents &&
         static_cast<double>(sizes[found[separate]]) >= min_area) {
    ++separate;
  }
  MaskWindow rest;
  for (std::size_t p = 0; p < found.size(); ++p) {
    piece_of[found[p]] = static_cast<std::uint32_t>(std::min(p, separate));
    if (p < separate) {
      pieces.push_back({region_box[found[p]], {}});
    } else {
      rest = window_union(rest, region_box[found[p]]);
    }
  }
  if (separate < found.size()) pieces.push_back({rest, {}});
  for (MaskPiece& piece : pieces) piece.bytes.assign(piece.window.area(), 0);
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const std::uint32_t p = piece_of[regions.region_of(r)];
    if (runs[r].key == 0 || p == kNoPiece) continue;
    MaskPiece& piece = pieces[p];
    const std::uint64_t at =
        (runs[r].y - piece.window.y0) * piece.window.width + runs[r].x - piece.window.x0;
    std::fill_n(piece.bytes.begin() + static_cast<std::ptrdiff_t>(at), runs[r].length,
                std::uint8_t{1});
  }
  // From the set pixels' box to the canvas.
  for (MaskPiece& piece : pieces) {
    piece.window.x0 += frame.x0 + box.x0;
    piece.window.y0 += frame.y0 + box.y0;
  }
  return pieces;
}

}  // namespace brelvo::maker
