// The mesh checks of the product tests. They walk every triangle of every
// built part, so they are compiled optimised (tests/maker/CMakeLists.txt):
// unoptimised like the rest of the test code, they took most of the product
// tests' time, under the sanitizers several times the builds they check.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "maker/polygon.h"
#include "product_corpus.h"

namespace brelvo::maker::testing {

MeshCheck check_mesh(const std::vector<float>& floats) {
  using Vertex = std::array<float, 3>;
  // Per directed edge: how many triangles use it, and how the last of them
  // faces if it is flat (+1 up, -1 down, 0 not flat or without area).
  struct Use {
    int count = 0;
    int facing = 0;
  };
  std::map<std::pair<Vertex, Vertex>, Use> edges;
  MeshCheck check;
  check.triangles = floats.size() / 9;
  for (std::size_t t = 0; t + 8 < floats.size(); t += 9) {
    Vertex v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = {floats[t + 3 * i], floats[t + 3 * i + 1], floats[t + 3 * i + 2]};
    const double ax = v[0][0], ay = v[0][1], az = v[0][2];
    const double bx = v[1][0], by = v[1][1], bz = v[1][2];
    const double cx = v[2][0], cy = v[2][1], cz = v[2][2];
    const double nz = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    const int facing = az == bz && bz == cz ? (nz > 0) - (nz < 0) : 0;
    for (int i = 0; i < 3; ++i) {
      Use& use = edges[{v[i], v[(i + 1) % 3]}];
      ++use.count;
      use.facing = facing;
    }
    check.volume +=
        (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  for (const auto& [edge, use] : edges) {
    const auto reverse = edges.find({edge.second, edge.first});
    if (use.count != 1 || reverse == edges.end() || reverse->second.count != 1) {
      check.closed = false;
      continue;
    }
    // Two flat triangles of one face meet here: both face the same way, or
    // one of them is folded over.
    if (use.facing * reverse->second.facing < 0 && edge < reverse->first) ++check.folds;
  }
  return check;
}

CapCheck check_caps(const std::vector<float>& floats) {
  CapCheck check;
  float lo = 1e30f, hi = -1e30f;
  for (std::size_t i = 2; i < floats.size(); i += 3) {
    lo = std::min(lo, floats[i]);
    hi = std::max(hi, floats[i]);
  }
  for (std::size_t t = 0; t + 8 < floats.size(); t += 9) {
    const float* p = &floats[t];
    const bool top = p[2] == hi && p[5] == hi && p[8] == hi;
    const bool bottom = p[2] == lo && p[5] == lo && p[8] == lo;
    if (!top && !bottom) continue;
    const double nz = (static_cast<double>(p[3]) - p[0]) * (static_cast<double>(p[7]) - p[1]) -
                      (static_cast<double>(p[4]) - p[1]) * (static_cast<double>(p[6]) - p[0]);
    if ((top && nz < 0) || (bottom && nz > 0)) ++check.inverted;
    (top ? check.top_area : check.bottom_area) += std::fabs(nz) / 2;
  }
  const double height = static_cast<double>(hi) - lo;
  if (height > 0) check.region_area = check_mesh(floats).volume / height;
  return check;
}

std::size_t ring_crossings(const MakerPolygon& region) {
  std::vector<std::pair<Point, Point>> edges;
  const auto add = [&](const Contour& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point& a = ring[i];
      const Point& b = ring[i + 1 == ring.size() ? 0 : i + 1];
      if (a == b) continue;
      edges.emplace_back(a.x < b.x || (a.x == b.x && a.y < b.y) ? a : b,
                         a.x < b.x || (a.x == b.x && a.y < b.y) ? b : a);
    }
  };
  add(region.outer);
  for (const Contour& hole : region.holes) add(hole);
  std::sort(edges.begin(), edges.end(),
            [](const auto& l, const auto& r) { return l.first.x < r.first.x; });
  const auto side = [](const Point& a, const Point& b, const Point& p) {
    const double turn = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return (turn > 0) - (turn < 0);
  };
  // Along the line through a and b, the position of p.
  const auto along = [](const Point& a, const Point& b, const Point& p) {
    return (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
  };
  std::size_t crossings = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto& [a, b] = edges[i];
    for (std::size_t j = i + 1; j < edges.size() && edges[j].first.x <= b.x; ++j) {
      const auto& [c, d] = edges[j];
      const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
      if (s1 * s2 < 0 && s3 * s4 < 0) {
        ++crossings;
      } else if (s1 == 0 && s2 == 0) {
        // On one line: a stretch in common is an overlap.
        const double length = along(a, b, b);
        const double lo = std::max(0.0, std::min(along(a, b, c), along(a, b, d)));
        const double hi = std::min(length, std::max(along(a, b, c), along(a, b, d)));
        if (hi > lo) ++crossings;
      }
    }
  }
  return crossings;
}

}  // namespace brelvo::maker::testing
