/*
 * Implements two receivers of the same drawing calls. Both remember the current point, because a
 * curve call brings only its control and end points. ExtentOutline solves for the turning points
 * of each curve and keeps one maximum, while PolylineOutline gathers points in `ring` and moves
 * each finished ring to `rings`. A ring is finished by `close`, by the next `move_to` or by
 * `drop_closing_duplicates`, so an outline that ends without a close needs that last call.
 */
#include "fonts/outline_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brelvo::fonts {
namespace {

constexpr double kMinTolerance = 0.0001;
constexpr std::uint32_t kMaxPieces = 64;

// ceil(value) as a whole number, saturating; NaN and negatives give 0.
std::uint32_t saturating_ceil(double value) {
  if (!(value > 0)) return 0;
  double up = std::ceil(value);
  if (up >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(up);
}

// A straight, evenly spaced curve asks for 0 pieces; one is still needed, or its end point would
// be lost.
std::uint32_t clamp_pieces(std::uint32_t n) {
  if (n == 0) return 1;
  return std::min(n, kMaxPieces);
}

double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

bool same_point(const GlyphPoint& a, const GlyphPoint& b) {
  return a.x == b.x && a.y == b.y;
}

}  // namespace

void ExtentOutline::reach(double y) {
  top = std::fmax(top, y);  // a NaN y leaves `top` unchanged
}

void ExtentOutline::move_to(float, float y) {
  current = y;
  reach(y);
}

void ExtentOutline::line_to(float, float y) {
  current = y;
  reach(y);
}

void ExtentOutline::quad_to(float, float y1, float x, float y) {
  const double p0 = current, p1 = y1, p2 = y;
  const double d = p0 - 2 * p1 + p2;
  if (d != 0) {
    // The slope of y is zero at this t. From 0 over a control at 100 back to 0, d is -200, t is
    // 0.5 and the height reached is 50, not 100.
    const double t = (p0 - p1) / d;
    if (t > 0 && t < 1) {
      const double u = 1 - t;
      reach(u * u * p0 + 2 * u * t * p1 + t * t * p2);
    }
  }
  line_to(x, y);
}

void ExtentOutline::curve_to(float, float y1, float, float y2, float x, float y) {
  const double p0 = current, p1 = y1, p2 = y2, p3 = y;
  // The slope of y, divided by 3, is a·t² + b·t + c. For y values 0, 100, 100, 0, a is 0 and b is
  // -200, so the linear case gives t = 0.5 and a height of 75.
  const double a = 3 * p1 - p0 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  double candidates[2];
  int count = 0;
  if (std::fabs(a) < 1e-12) {
    if (!(std::fabs(b) < 1e-12)) candidates[count++] = -c / b;
  } else {
    const double disc = b * b - 4 * a * c;
    if (!(disc < 0)) {
      const double root = std::sqrt(disc);
      candidates[count++] = (root - b) / (2 * a);
      candidates[count++] = (-b - root) / (2 * a);
    }
  }
  for (int i = 0; i < count; ++i) {
    const double t = candidates[i];
    if (!(t > 0 && t < 1)) continue;
    const double u = 1 - t;
    reach(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
  }
  line_to(x, y);
}

GlyphPoint PolylineOutline::transform(float x, float y) const {
  return GlyphPoint{offset_x + scale * static_cast<double>(x),
                    offset_y - scale * static_cast<double>(y)};
}

bool PolylineOutline::drop_trailing_starts() {
  while (same_point(ring.back(), ring.front())) {
    if (ring.size() <= 2) {
      ring.clear();
      return false;
    }
    ring.pop_back();
  }
  return true;
}

void PolylineOutline::keep_or_empty() {
  if (ring.size() > 2) rings.push_back(std::move(ring));
  // A moved-from vector has no promised content, so the ring is replaced by a fresh one.
  ring = Ring();
}

void PolylineOutline::finish_ring() {
  if (ring.size() < 2) {
    ring.clear();
    return;
  }
  if (!drop_trailing_starts()) return;
  keep_or_empty();
}

void PolylineOutline::move_to(float x, float y) {
  finish_ring();
  current = transform(x, y);
  ring.push_back(current);
}

void PolylineOutline::line_to(float x, float y) {
  last_was_line = true;
  current = transform(x, y);
  ring.push_back(current);
}

void PolylineOutline::quad_to(float x1, float y1, float x, float y) {
  last_was_line = false;
  const GlyphPoint p0 = current, p1 = transform(x1, y1), p2 = transform(x, y);
  // d measures how far the curve bends, and cutting it into n pieces divides the error by n². For
  // points (0, 0), (1, 2), (2, 0), d is 4; a tolerance of 0.125 gives the root of 8, about 2.83,
  // so 3 pieces.
  const double d = length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
  const std::uint32_t n =
      clamp_pieces(saturating_ceil(std::sqrt(2 * d / (8 * std::fmax(tolerance, kMinTolerance)))));
  for (std::uint32_t i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    ring.push_back(GlyphPoint{u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                              u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  current = p2;
}

void PolylineOutline::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  last_was_line = false;
  const GlyphPoint p0 = current, p1 = transform(x1, y1), p2 = transform(x2, y2),
                   p3 = transform(x, y);
  const double d = std::fmax(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                             length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  const std::uint32_t n =
      clamp_pieces(saturating_ceil(std::sqrt(6 * d / (8 * std::fmax(tolerance, kMinTolerance)))));
  for (std::uint32_t j = 1; j <= n; ++j) {
    // At j = n, t is exactly 1 and u is 0, so the end point is p3 itself and same_point can
    // compare exactly.
    const double t = static_cast<double>(j) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
    ring.push_back(GlyphPoint{a * p0.x + b * p1.x + c * p2.x + e * p3.x,
                              a * p0.y + b * p1.y + c * p2.y + e * p3.y});
  }
  current = p3;
}

void PolylineOutline::close() {
  if (ring.size() < 2) {
    ring.clear();
    return;
  }
  if (!drop_trailing_starts()) return;
  // After a closing line the last point moves to the front: A B C D becomes D A B C. The direction
  // is kept, but a new pair now meets at the ends, so the trailing test runs again.
  if (last_was_line && ring.size() > 2) std::rotate(ring.rbegin(), ring.rbegin() + 1, ring.rend());
  if (!drop_trailing_starts()) return;
  keep_or_empty();
}

void PolylineOutline::drop_closing_duplicates() {
  finish_ring();
}

}  // namespace brelvo::fonts
