// Pictures and checks for the native product tests, the parity test and
// the product benchmark: flat-colour figures on white, made from fixed
// formulas, and the mesh properties every built part must have.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "maker/polygon.h"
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
  // Every directed edge has exactly one reverse: no open edge, and no edge
  // of more than two faces.
  bool closed = true;
  // Edges between two flat triangles of one face that face opposite ways
  // (one of them folded over).
  std::size_t folds = 0;
  double volume = 0;  // signed, positive for outward-facing triangles
  std::size_t triangles = 0;
};

// Defined in mesh_checks.cpp, which is compiled optimised.
MeshCheck check_mesh(const std::vector<float>& floats);

// The caps of one straight prism (every triangle at its lowest or highest
// z): triangles facing the wrong way (for any closed solid: down at its
// top, up at its bottom), and the covered areas next to the area the
// solid's volume gives (volume / height). A cap whose triangles
// overlap or turn over covers more than its region although the surface
// stays closed.
struct CapCheck {
  std::size_t inverted = 0;
  double top_area = 0;     // sum of |area| of the top triangles
  double bottom_area = 0;  // the same below
  double region_area = 0;  // volume / height
};

CapCheck check_caps(const std::vector<float>& floats);

// Pairs of the region's ring edges that cross at a point inside both, or
// run along one line with a stretch in common.
std::size_t ring_crossings(const MakerPolygon& region);

}  // namespace brelvo::maker::testing
