/*
 * Thins closed outlines and bends them into curves, using free functions that share no state.
 * Thinning runs in two stages: cutting the pixel steps to midpoints and dropping straight runs,
 * then a Douglas-Peucker pass that opens the loop into two chains, since that method needs fixed
 * ends. Smoothing is a separate call that weighs each corner by its turn, derives two Bezier
 * control points per edge and samples the curve. Neighbours are found by index modulo the point
 * count, so the closing edge is treated like the others.
 */
#include "maker/simplify.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "common/numeric.h"
#include "maker/portable_trig.h"

namespace brelvo::maker {

namespace {

constexpr std::size_t kMidpointMinPoints = 8;
constexpr std::size_t kDouglasPeuckerMinPoints = 6;
constexpr std::size_t kMaxSamplesPerEdge = 24;
constexpr double kMinSpacing = 0.000001;

Point operator-(const Point& a, const Point& b) {
  return {a.x - b.x, a.y - b.y};
}
Point operator+(const Point& a, const Point& b) {
  return {a.x + b.x, a.y + b.y};
}
Point operator*(double s, const Point& a) {
  return {s * a.x, s * a.y};
}
Point operator/(const Point& a, double s) {
  return {a.x / s, a.y / s};
}
double dot(const Point& a, const Point& b) {
  return a.x * b.x + a.y * b.y;
}
double cross(const Point& a, const Point& b) {
  return a.x * b.y - a.y * b.x;
}
double length(const Point& a) {
  return std::sqrt(dot(a, a));
}

// Points whose turn is exactly 0 go; every test uses the neighbours of the
// unthinned list.
Contour drop_collinear(const Contour& points) {
  const std::size_t n = points.size();
  Contour kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& prev = points[(i + n - 1) % n];
    const Point& next = points[(i + 1) % n];
    // The test is exact, with no tolerance, so a slight bend survives. A point equal to a
    // neighbour also gives 0 and is dropped.
    if (cross(points[i] - prev, next - points[i]) != 0) kept.push_back(points[i]);
  }
  return kept;
}

std::size_t farthest_from_first(const Contour& points) {
  std::size_t best = 1;
  double best_distance = -1;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point d = points[i] - points[0];
    const double distance = dot(d, d);
    // Strictly greater, so the lowest index wins a tie. The result is at least 1, which gives both
    // chains of the caller two different end indices.
    if (distance > best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

double squared_segment_distance(const Point& p, const Point& a, const Point& b) {
  const Point v = b - a;
  const Point w = p - a;
  const double vv = dot(v, v);
  // A segment of no length has no direction to project on, and the division below would be by
  // zero.
  if (vv == 0) return dot(w, w);
  // Clamping measures to the nearer end when the projection falls outside. For p (3,4), a (0,0), b
  // (2,0), t is 6/4, cut to 1, and the squared distance is 1 + 16 = 17.
  const double t = std::clamp(dot(w, v) / vv, 0.0, 1.0);
  const Point off = w - t * v;
  return dot(off, off);
}

// Tangent of a centripetal Catmull-Rom spline at `cur`, with the knot
// spacings of the edges before and after it.
Point catmull_rom_tangent(const Point& prev, const Point& cur, const Point& next, double d_before,
                          double d_after) {
  // With equal spacings d this reduces to (next - prev) / (2d). Both spacings must be above zero.
  return (cur - prev) / d_before - (next - prev) / (d_before + d_after) + (next - cur) / d_after;
}

Point bezier(const Point& p0, const Point& c1, const Point& c2, const Point& p1, double t) {
  const double u = 1 - t;
  const double b0 = u * u * u;
  const double b1 = 3 * u * u * t;
  const double b2 = 3 * u * t * t;
  const double b3 = t * t * t;
  return {b0 * p0.x + b1 * c1.x + b2 * c2.x + b3 * p1.x,
          b0 * p0.y + b1 * c1.y + b2 * c2.y + b3 * p1.y};
}

std::size_t sample_count(double estimate) {
  const auto m = numeric::saturating_cast<std::uint64_t>(std::ceil(estimate));
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(m, 1, kMaxSamplesPerEdge));
}

}  // namespace

Contour edge_midpoints(const Contour& contour) {
  const std::size_t n = contour.size();
  Contour mid;
  mid.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = contour[i];
    const Point& b = contour[(i + 1) % n];
    mid.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
  }
  return mid;
}

std::vector<Point> douglas_peucker_chain(const std::vector<Point>& chain, double eps) {
  const std::size_t n = chain.size();
  if (n <= 2) return chain;
  const double limit = eps * eps;
  std::vector<std::uint8_t> kept(n, 0);
  kept[0] = kept[n - 1] = 1;
  // Ranges still to be examined, as index pairs with both ends already kept. Their order does not
  // affect the result, because points are only flagged here and collected by index afterwards.
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
  while (!ranges.empty()) {
    const auto [a, b] = ranges.back();
    if (b <= a + 1) {
      ranges.pop_back();
      continue;
    }
    std::size_t split = a + 1;
    double worst = -1;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double h = squared_segment_distance(chain[i], chain[a], chain[b]);
      if (h > worst) {
        worst = h;
        split = i;
      }
    }
    // Compares squared distances, which saves the roots. A point exactly eps away is not kept.
    if (worst > limit) {
      kept[split] = 1;
      // The left half takes the place of the current range and the right half goes on top; a and b
      // are copies, so overwriting the entry leaves them intact.
      ranges.back() = {a, split};
      ranges.push_back({split, b});
    } else {
      ranges.pop_back();
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept[i]) out.push_back(chain[i]);
  }
  return out;
}

namespace {

// The midpoints of a staircase without those on straight runs, in one pass
// (the same points as drop_collinear of edge_midpoints).
Contour non_collinear_midpoints(const Contour& points) {
  const std::size_t n = points.size();
  // Wraps any index, but needs a non-empty list; the caller passes at least 8 points.
  const auto mid = [&](std::size_t i) {
    const Point& a = points[i % n];
    const Point& b = points[(i + 1) % n];
    return Point{(a.x + b.x) / 2, (a.y + b.y) / 2};
  };
  Contour kept;
  Point prev = mid(n - 1);
  Point cur = mid(0);
  for (std::size_t i = 0; i < n; ++i) {
    const Point next = mid(i + 1);
    // A diagonal staircase collapses here: (0,0), (1,0), (1,1), (2,1) has midpoints (0.5,0),
    // (1,0.5), (1.5,1), which lie on one line, so the middle one goes.
    if (cross(cur - prev, next - cur) != 0) kept.push_back(cur);
    prev = cur;
    cur = next;
  }
  return kept;
}

}  // namespace

Contour staircase_midpoints(Contour contour) {
  // Midpoints cut every corner, which weighs heavily on small outlines: a four-point square would
  // become a diamond of half its area.
  if (contour.size() >= kMidpointMinPoints) {
    Contour thinned = non_collinear_midpoints(contour);
    return thinned.size() >= 3 ? thinned : edge_midpoints(contour);
  }
  Contour thinned = drop_collinear(contour);
  return thinned.size() >= 3 ? thinned : contour;
}

Contour douglas_peucker_contour(Contour contour, double eps) {
  // Written as a negation so that a NaN eps also returns the contour unchanged.
  if (!(eps > 0) || contour.size() < kDouglasPeuckerMinPoints) return contour;

  const std::size_t split = farthest_from_first(contour);
  const std::vector<Point> chain_a(contour.begin(), contour.begin() + split + 1);
  std::vector<Point> chain_b(contour.begin() + split, contour.end());
  // Repeating the first point closes the loop, so the last edge is thinned too.
  chain_b.push_back(contour[0]);
  const std::vector<Point> kept_a = douglas_peucker_chain(chain_a, eps);
  const std::vector<Point> kept_b = douglas_peucker_chain(chain_b, eps);

  Contour result;
  result.reserve(kept_a.size() + kept_b.size() - 2);
  // Each chain ends where the other starts, so its last point is left out to avoid duplicates.
  result.insert(result.end(), kept_a.begin(), kept_a.end() - 1);
  result.insert(result.end(), kept_b.begin(), kept_b.end() - 1);
  // If both chains shrink to their ends, only two points remain, which enclose no area.
  if (result.size() < 3) return contour;
  return result;
}

Contour simplify_contour(Contour contour, double eps) {
  return douglas_peucker_contour(staircase_midpoints(std::move(contour)), eps);
}

double corner_weight(const Point& prev, const Point& cur, const Point& next) {
  const Point a = cur - prev;
  const Point b = next - cur;
  const double aa = dot(a, a);
  const double bb = dot(b, b);
  if (aa == 0 || bb == 0) return 0;
  // Rounding can push the quotient just past 1 or -1, outside the domain of the arc cosine.
  const double cosine = std::clamp(dot(a, b) / (std::sqrt(aa) * std::sqrt(bb)), -1.0, 1.0);
  const double theta = portable_acos(cosine);
  if (theta < 0.7) return 1;
  if (theta > 1.6) return 0.14;
  // Meets both constant branches without a jump: 1 at 0.7 and 0.14 at 1.6. A turn of 1.15 gives 1
  // - 0.86 * 0.45 / 0.9 = 0.57.
  return 1 - 0.86 * (theta - 0.7) / 0.9;
}

Contour smooth_contour(Contour contour, double tension) {
  const std::size_t n = contour.size();
  if (!(tension > 0.001) || n < 3) return contour;
  const auto at = [&](std::size_t i) -> const Point& { return contour[i % n]; };

  std::vector<double> spacing(n);
  std::vector<double> weight(n);
  for (std::size_t i = 0; i < n; ++i) {
    // At least kMinSpacing; a NaN length also gives kMinSpacing, as fmax would.
    const double d = std::sqrt(length(at(i + 1) - at(i)));
    spacing[i] = d >= kMinSpacing ? d : kMinSpacing;
    weight[i] = corner_weight(at(i + n - 1), at(i), at(i + 1));
  }

  Contour out;
  out.reserve(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p0 = at(i);
    const Point& p1 = at(i + 1);
    const double d_prev = spacing[(i + n - 1) % n];
    const double d = spacing[i];
    const double d_next = spacing[(i + 1) % n];
    const Point t0 = catmull_rom_tangent(at(i + n - 1), p0, p1, d_prev, d);
    const Point t1 = catmull_rom_tangent(p0, p1, at(i + 2), d, d_next);
    // A third of the tangent times the knot spacing turns the spline's end slope into a Bezier
    // control point. A small weight pulls it towards the corner, so the curve hugs the straight
    // edge there.
    const Point c1 = p0 + (weight[i] * tension * d / 3) * t0;
    const Point c2 = p1 - (weight[(i + 1) % n] * tension * d / 3) * t1;
    // The estimate adds the control legs to the chord, so longer or more bent edges get more
    // samples. Coinciding ends have weight 0 and estimate 0, which leaves one sample.
    const std::size_t m = sample_count(length(c1 - p0) + length(p1 - p0) + length(c2 - c1));
    out.push_back(p0);
    // Stops before t = 1, because p1 is added as the start of the next edge.
    for (std::size_t j = 1; j < m; ++j) {
      out.push_back(bezier(p0, c1, c2, p1, static_cast<double>(j) / static_cast<double>(m)));
    }
  }
  return out;
}

}  // namespace brelvo::maker
