// Surface checks of triangle lists (nine values per triangle): every
// directed edge met exactly once and its reverse exactly once (closed and
// consistently oriented), the signed volume, the triangle normals' z, and
// small outline builders for the tests.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "records/character_records.h"

namespace brelvo::keycap::testing {

using Corner = std::array<double, 3>;
using Edge = std::pair<Corner, Corner>;

template <class T>
Corner corner(const std::vector<T>& list, std::size_t t, int k) {
  return {static_cast<double>(list[t * 9 + k * 3]), static_cast<double>(list[t * 9 + k * 3 + 1]),
          static_cast<double>(list[t * 9 + k * 3 + 2])};
}

// Directed edges that break closure: met other than once, or whose reverse
// is met other than once.
template <class T>
std::size_t open_edges(const std::vector<T>& list) {
  std::map<Edge, int> edges;
  for (std::size_t t = 0; t < list.size() / 9; ++t) {
    for (int k = 0; k < 3; ++k) ++edges[{corner(list, t, k), corner(list, t, (k + 1) % 3)}];
  }
  std::size_t bad = 0;
  for (const auto& [edge, count] : edges) {
    auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) ++bad;
  }
  return bad;
}

template <class T>
double signed_volume(const std::vector<T>& list) {
  double sum = 0;
  for (std::size_t t = 0; t < list.size() / 9; ++t) {
    const Corner a = corner(list, t, 0), b = corner(list, t, 1), c = corner(list, t, 2);
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum / 6;
}

// z of the (unnormalised) normal of triangle t.
template <class T>
double normal_z(const std::vector<T>& list, std::size_t t) {
  const Corner a = corner(list, t, 0), b = corner(list, t, 1), c = corner(list, t, 2);
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

inline Ring circle_ring(double cx, double cy, double r, int n, bool counter_clockwise = true) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = (counter_clockwise ? 1 : -1) * k * 2 * std::numbers::pi / n;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

inline Ring square_ring(double cx, double cy, double half) {
  return {{cx - half, cy - half},
          {cx + half, cy - half},
          {cx + half, cy + half},
          {cx - half, cy + half}};
}

inline Ring reversed_ring(Ring ring) {
  return Ring(ring.rbegin(), ring.rend());
}

// A letter O: a ring 2 mm wide around a counter of radius 3.
inline Region letter_o() {
  return {circle_ring(0, 0, 5, 32), {reversed_ring(circle_ring(0, 0, 3, 32))}};
}

}  // namespace brelvo::keycap::testing
