/*
 * Finds a source pixel for the colour of each weakly opaque pixel and splits the picture into a
 * colour and an alpha image. The search is separable: a transform down each column finds the
 * nearest solid row, then one along each row adds the horizontal distance and picks the column.
 * Uniform pictures leave early, because the search needs at least one solid pixel.
 */
#include "local_image/transparency_fill.h"

#include <algorithm>

#include "maker/mask_ops.h"

namespace brelvo::local_image {

namespace {

constexpr double kFar = 1e20;

// Where the parabolas rooted at q and at p (p < q) intersect.
double intersection(std::span<const double> f, std::uint64_t q, std::uint64_t p) {
  double dq = static_cast<double>(q);
  double dp = static_cast<double>(p);
  return ((dq * dq + f[q]) - (dp * dp + f[p])) / (2.0 * (dq - dp));
}

// True when the predicate holds for the whole alpha channel, not just for some pixel.
bool has_alpha(std::span<const std::uint8_t> rgba, auto predicate) {
  for (std::size_t k = 3; k < rgba.size(); k += 4) {
    if (!predicate(rgba[k])) return false;
  }
  return true;
}

// For every pixel, the index of its nearest opaque pixel (mask 1).
std::vector<std::uint64_t> nearest_opaque_pixels(std::uint64_t w, std::uint64_t h,
                                                 std::span<const std::uint8_t> mask) {
  std::vector<float> column_distance(w * h);
  std::vector<std::uint64_t> nearest_row(w * h);
  for (std::uint64_t x = 0; x < w; ++x) {
    std::vector<double> seeds = maker::distance_seed_from_mask(mask, w, x, 0, h);
    NearestDistances column = distance_transform_nearest(seeds);
    for (std::uint64_t y = 0; y < h; ++y) {
      column_distance[y * w + x] = static_cast<float>(column.distances[y]);
      nearest_row[y * w + x] = column.nearest[y];
    }
  }
  std::vector<std::uint64_t> nearest(w * h);
  for (std::uint64_t y = 0; y < h; ++y) {
    std::vector<double> values = maker::collect_plane_values(column_distance, w, y, 0, w);
    NearestDistances row = distance_transform_nearest(values);
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint64_t c = row.nearest[x];
      // The winning column c leads back to the row stored for it in the first pass: with w = 5, c
      // = 3 and row 2 the index is 13.
      nearest[y * w + x] = nearest_row[y * w + c] * w + c;
    }
  }
  return nearest;
}

}  // namespace

// Keeps the lower envelope of parabolas: v holds their roots, z the borders between them. For f =
// {0, 9, 0}, root 1 is dropped when q = 2 arrives (s = -3 <= 5) and the border of roots 0 and 2
// becomes 1. Position 1 then takes root 0, as a tie stays with the lower index.
NearestDistances distance_transform_nearest(std::span<const double> f) {
  const std::size_t n = f.size();
  std::vector<std::uint64_t> v(n, 0);
  std::vector<double> z(n + 1, 0.0);
  z[0] = -kFar;
  z[1] = kFar;
  std::size_t k = 0;
  for (std::uint64_t q = 1; q < n; ++q) {
    double s = intersection(f, q, v[k]);
    // k is unsigned, so the loop must stop by k = 0; it does while intersections stay above -kFar.
    while (s <= z[k]) {
      --k;
      s = intersection(f, q, v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = kFar;
  }
  NearestDistances out{std::vector<double>(n), std::vector<std::uint64_t>(n)};
  k = 0;
  for (std::uint64_t q = 0; q < n; ++q) {
    while (z[k + 1] < static_cast<double>(q)) ++k;
    double offset = static_cast<double>(q) - static_cast<double>(v[k]);
    out.distances[q] = offset * offset + f[v[k]];
    out.nearest[q] = v[k];
  }
  return out;
}

FilledPicture fill_transparent_pixels(std::uint64_t w, std::uint64_t h,
                                      std::span<const std::uint8_t> rgba) {
  maker::MaskBytes mask = maker::alpha_mask_from_pixels(rgba);
  std::vector<std::uint8_t> copy(rgba.begin(), rgba.end());
  // Tested before none_opaque, which is true for such a picture as well.
  if (has_alpha(rgba, [](std::uint8_t a) { return a == 0; })) {
    return {.colour = std::move(copy), .alpha = std::nullopt, .all_transparent = true};
  }
  bool all_opaque = has_alpha(rgba, [](std::uint8_t a) { return a == 255; });
  bool none_opaque = std::none_of(mask.begin(), mask.end(), [](auto m) { return m != 0; });
  if (all_opaque || none_opaque)
    return {.colour = std::move(copy), .alpha = std::nullopt, .all_transparent = false};

  std::vector<std::uint64_t> nearest = nearest_opaque_pixels(w, h, mask);
  std::vector<std::uint8_t> colour(w * h * 4, 255);
  std::vector<std::uint8_t> alpha(w * h * 4, 255);
  for (std::uint64_t k = 0; k < w * h; ++k) {
    std::uint64_t source = mask[k] != 0 ? k : nearest[k];
    for (int c = 0; c < 3; ++c) {
      colour[k * 4 + c] = rgba[source * 4 + c];
      // Alpha comes from the pixel itself, not from its source: alpha 100 gives grey 100 beside a
      // borrowed colour.
      alpha[k * 4 + c] = rgba[k * 4 + 3];
    }
  }
  return {.colour = std::move(colour), .alpha = std::move(alpha), .all_transparent = false};
}

}  // namespace brelvo::local_image
