// A seeded corpus of polygon regions for the mesh kernels: simple regions
// with holes (star-shaped outer contours around star-shaped holes laid out
// on a grid), and degenerate rings (random point soups, collinear runs,
// repeated points). Only basic float operations are used, no libm
// functions and no standard distributions, so the native and the
// WebAssembly builds make the very same corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "maker/polygon.h"

namespace brelvo::maker::corpus {

class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double low, double high) { return low + (high - low) * unit(); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(double p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

// The unit direction at parameter f in [0, 1) round the circle, through the
// rational parametrisation of each quarter (monotone in f).
inline Point direction(double f) {
  const double quarter = f * 4;
  const int q = static_cast<int>(quarter);
  const double s = quarter - q;
  const double c = (1 - s * s) / (1 + s * s);
  const double n = 2 * s / (1 + s * s);
  switch (q & 3) {
    case 0:
      return {c, n};
    case 1:
      return {-n, c};
    case 2:
      return {-c, -n};
    default:
      return {n, -c};
  }
}

// A star-shaped ring round `centre`, counter-clockwise unless `clockwise`,
// starting at a random point.
inline Contour star_ring(SplitMix& rng, Point centre, double r_min, double r_max, std::size_t n,
                         bool clockwise) {
  Contour ring;
  ring.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double f = (static_cast<double>(k) + 0.5 * rng.unit()) / static_cast<double>(n);
    const Point d = direction(f);
    const double r = rng.range(r_min, r_max);
    ring.push_back({centre.x + r * d.x, centre.y + r * d.y});
  }
  if (clockwise) {
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(ring[i], ring[j]);
  }
  const std::size_t shift = rng.below(n);
  Contour rotated(ring.begin() + static_cast<std::ptrdiff_t>(shift), ring.end());
  rotated.insert(rotated.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(shift));
  return rotated;
}

// A simple region: an outer star of radius 60..100 round (cx, cy) whose
// inner disc of radius 50 holds up to grid x grid star holes.
inline MakerPolygon simple_region(SplitMix& rng, std::size_t outer_points, std::size_t grid,
                                  double cx = 0, double cy = 0) {
  MakerPolygon region;
  region.outer = star_ring(rng, {cx, cy}, 60, 100, outer_points, rng.chance(0.5));
  const double cell = 70.0 / static_cast<double>(grid);
  for (std::size_t gx = 0; gx < grid; ++gx) {
    for (std::size_t gy = 0; gy < grid; ++gy) {
      if (!rng.chance(0.7)) continue;
      const Point centre{cx - 35 + cell * (static_cast<double>(gx) + rng.range(0.45, 0.55)),
                         cy - 35 + cell * (static_cast<double>(gy) + rng.range(0.45, 0.55))};
      const std::size_t n = 3 + rng.below(28);
      region.holes.push_back(star_ring(rng, centre, cell * 0.15, cell * 0.4, n, rng.chance(0.5)));
    }
  }
  return region;
}

// Arguments are drawn one statement at a time: the order in which a call's
// arguments are evaluated differs between compilers.
inline MakerPolygon random_simple_region(SplitMix& rng) {
  const std::size_t outer_points = 24 + rng.below(120);
  const std::size_t grid = 1 + rng.below(6);
  return simple_region(rng, outer_points, grid);
}

// Rings that are not simple: random point soups (self-intersecting),
// zigzags with collinear runs, repeated points and spikes.
inline Contour random_degenerate_ring(SplitMix& rng) {
  Contour ring;
  const std::size_t n = 4 + rng.below(120);
  switch (rng.below(6)) {
    case 0:
      for (std::size_t i = 0; i < n; ++i) ring.push_back({rng.range(-10, 10), rng.range(-10, 10)});
      break;
    case 1:
      for (std::size_t i = 0; i < n; ++i) {
        ring.push_back({static_cast<double>(i), static_cast<double>(rng.below(3))});
      }
      ring.push_back({static_cast<double>(n), -5});
      ring.push_back({0, -5});
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(rng.below(5));
        const double y = static_cast<double>(rng.below(5));
        ring.push_back({x, y});
        if (rng.chance(0.3)) ring.push_back({x, y});
      }
      break;
    case 3:
      // Needles: long and almost flat, so that cross products are near the
      // rounding level of the coordinates.
      for (std::size_t i = 0; i < n; ++i) ring.push_back({rng.range(0, 1000), rng.range(0, 1e-11)});
      break;
    case 4:
      // Far from the origin with a tiny spread.
      for (std::size_t i = 0; i < n; ++i) {
        ring.push_back({1e5 + rng.range(0, 1e-6), 1e5 + rng.range(0, 1e-6)});
      }
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        const Point d = direction(static_cast<double>(i) / static_cast<double>(n));
        const double r = (i % 2 == 0) ? 10 : rng.range(0.0, 0.5);
        ring.push_back({r * d.x, r * d.y});
      }
      break;
  }
  return ring;
}

}  // namespace brelvo::maker::corpus
