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

#include "product_corpus.h"

namespace brelvo::maker::testing {

MeshCheck check_mesh(const std::vector<float>& floats) {
  using Vertex = std::array<float, 3>;
  std::map<std::pair<Vertex, Vertex>, int> edges;
  MeshCheck check;
  check.triangles = floats.size() / 9;
  for (std::size_t t = 0; t + 8 < floats.size(); t += 9) {
    Vertex v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = {floats[t + 3 * i], floats[t + 3 * i + 1], floats[t + 3 * i + 2]};
    for (int i = 0; i < 3; ++i) ++edges[{v[i], v[(i + 1) % 3]}];
    const double ax = v[0][0], ay = v[0][1], az = v[0][2];
    const double bx = v[1][0], by = v[1][1], bz = v[1][2];
    const double cx = v[2][0], cy = v[2][1], cz = v[2][2];
    check.volume +=
        (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  for (const auto& [edge, count] : edges) {
    const auto reverse = edges.find({edge.second, edge.first});
    if (count != 1 || reverse == edges.end() || reverse->second != 1) {
      check.closed = false;
      break;
    }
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

}  // namespace brelvo::maker::testing
