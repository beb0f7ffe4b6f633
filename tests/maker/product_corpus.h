// Pictures and checks for the native product tests, the parity test and
// the product benchmark: flat-colour figures on white, made from fixed
// formulas, and the mesh properties every built part must have.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "picture_corpus.h"

namespace brelvo::maker::testing {

// A filled disc of one colour on white.
inline TestPicture disc_on_white(std::uint64_t side, std::array<std::uint8_t, 3> colour) {
  TestPicture p = flat_picture(side, side, 255, 255, 255, 255);
  const double c = static_cast<double>(side) / 2, r = static_cast<double>(side) * 0.4;
  for (std::uint64_t y = 0; y < side; ++y) {
    for (std::uint64_t x = 0; x < side; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - c, dy = static_cast<double>(y) + 0.5 - c;
      if (dx * dx + dy * dy > r * r) continue;
      std::uint8_t* px = p.rgba.data() + (y * side + x) * 4;
      px[0] = colour[0], px[1] = colour[1], px[2] = colour[2];
    }
  }
  return p;
}

// Six flat colours on white: a body disc with a ring, stripes, two eyes,
// a thin band and a block with a grid of small holes, so that splitting,
// nesting and small features all occur. Integer arithmetic only, so that
// bench/maker_product_wasm.mjs draws the same picture.
inline TestPicture six_colour_figure(std::uint64_t side) {
  TestPicture p = flat_picture(side, side, 255, 255, 255, 255);
  static const std::uint8_t colours[6][3] = {{220, 40, 40}, {30, 90, 200},  {250, 200, 20},
                                             {20, 150, 70}, {120, 60, 160}, {20, 20, 20}};
  const std::int64_t n = static_cast<std::int64_t>(side);
  for (std::int64_t y = 0; y < n; ++y) {
    for (std::int64_t x = 0; x < n; ++x) {
      // Half-pixel units from the centre, -n .. n.
      const std::int64_t u = 2 * x + 1 - n, v = 2 * y + 1 - n;
      const std::int64_t r2 = 10000 * (u * u + v * v);
      if (r2 > 8464 * n * n) continue;
      const auto eye = [&](std::int64_t du) {
        const std::int64_t a = 100 * u + du * n, b = 100 * v + 24 * n;
        return a * a + b * b < 14 * 14 * n * n;
      };
      int k = 0;
      if (r2 > 6400 * n * n) {
        k = 1;
      } else if (100 * v > 24 * n && (100 * (u + 2 * n)) % (24 * n) < 10 * n) {
        k = 2;
      } else if (eye(28) || eye(-28)) {
        k = 5;
      } else if (100 * std::abs(v) < 3 * n && 10 * std::abs(u) < 6 * n) {
        k = 4;
      } else if (10 * u > -2 * n && 10 * u < 2 * n && 10 * v > -7 * n && 10 * v < -4 * n) {
        k = 3;
        const bool hole_x = 100 * ((25 * (u + 2 * n)) % n) < 35 * n;
        const bool hole_y = 100 * ((25 * (v + 2 * n)) % n) < 35 * n;
        if (hole_x && hole_y) continue;
      }
      std::uint8_t* px = p.rgba.data() + (y * n + x) * 4;
      px[0] = colours[k][0], px[1] = colours[k][1], px[2] = colours[k][2];
    }
  }
  return p;
}

// Pixel art: a block of one colour on white, pierced by a square grid of
// 2 x 2 pixel holes every 4 pixels, the holes lined up in rows and columns.
inline TestPicture holed_block(std::uint64_t side) {
  TestPicture p = flat_picture(side, side, 255, 255, 255, 255);
  for (std::uint64_t y = side / 8; y < side - side / 8; ++y) {
    for (std::uint64_t x = side / 8; x < side - side / 8; ++x) {
      const std::uint64_t u = x - side / 8, v = y - side / 8;
      if (u % 4 >= 2 && v % 4 >= 2 && u + 4 < side - side / 4 && v + 4 < side - side / 4) continue;
      std::uint8_t* px = p.rgba.data() + (y * side + x) * 4;
      px[0] = 30, px[1] = 60, px[2] = 160;
    }
  }
  return p;
}

struct MeshCheck {
  bool closed = true;  // every directed edge has exactly one reverse
  double volume = 0;   // signed, positive for outward-facing triangles
  std::size_t triangles = 0;
};

inline MeshCheck check_mesh(const std::vector<float>& floats) {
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

// The caps of one straight prism (every triangle at its lowest or highest
// z): triangles facing the wrong way, and the covered areas next to the
// area the solid's volume gives (volume / height). A cap whose triangles
// overlap or turn over covers more than its region although the surface
// stays closed.
struct CapCheck {
  std::size_t inverted = 0;
  double top_area = 0;     // sum of |area| of the top triangles
  double bottom_area = 0;  // the same below
  double region_area = 0;  // volume / height
};

inline CapCheck check_caps(const std::vector<float>& floats) {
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
