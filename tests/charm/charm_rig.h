// Shared pieces of the charm builder's tests: glyphs made of squares,
// charm parameters with the usual settings, mesh bounds and checks, and a
// fixture whose every test must leave the process solid kernel empty.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "charm/charm_hole.h"
#include "charm/charm_mesh.h"
#include "charm/manifold_binding.h"
#include "records/character_records.h"
#include "records/result_writers.h"

namespace brelvo::charm::testing {

// A counter-clockwise square ring.
inline Ring square_ring(double x0, double y0, double side) {
  // The first corner is not repeated at the end. For example, (-2, -2) with side 4 gives (-2, -2),
  // (2, -2), (2, 2), (-2, 2).
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

inline Glyph glyph_of(std::vector<Ring> outers, std::string name = "A") {
  Glyph glyph{std::move(name), {}};
  // Each ring becomes a region of its own without holes. An empty list gives a glyph that has a
  // name but no outline.
  for (auto& ring : outers) glyph.regions.push_back({std::move(ring), {}});
  return glyph;
}

// Tests start from these values and spoil one or two of them, so the set as returned here must
// pass the parameter checks.
inline CharmParameters parameters(std::string mode = "noi", std::string dang = "tron") {
  CharmParameters p;
  p.mode = std::move(mode);
  p.height = 1;
  p.bed = 200;
  p.gap = 4;
  p.baseColor = "#112233";
  p.textColor = "#A1b2C3";
  p.size = 10;
  p.charm.dang = std::move(dang);
  p.charm.lo.d = 0;
  return p;
}

// Starts inside out, so the first coordinate replaces both ends. An empty mesh keeps the
// infinities.
struct Bounds {
  std::array<double, 3> min{std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 3> max{-std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
};

inline Bounds bounds_of(const std::vector<float>& triangles) {
  Bounds b;
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    // Coordinates lie flat as x, y, z, so the index modulo 3 picks the axis.
    b.min[i % 3] = std::min(b.min[i % 3], static_cast<double>(triangles[i]));
    b.max[i % 3] = std::max(b.max[i % 3], static_cast<double>(triangles[i]));
  }
  return b;
}

// Signed volume; positive for outward winding.
inline double volume_of(const std::vector<float>& t) {
  double sum = 0;
  // Nine floats make a triangle, and an incomplete one at the end is ignored.
  for (std::size_t i = 0; i + 8 < t.size(); i += 9) {
    const double ax = t[i], ay = t[i + 1], az = t[i + 2], bx = t[i + 3], by = t[i + 4],
                 bz = t[i + 5], cx = t[i + 6], cy = t[i + 7], cz = t[i + 8];
    // Adds a · (b × c), six times the signed volume of the tetrahedron from the origin. The
    // corners (1,0,0), (0,1,0), (0,0,1) add 1, which is a volume of 1/6.
    sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return sum / 6;
}

// Every directed edge used once and its reverse once: closed and
// consistently oriented (corners told apart as the closure test does).
inline bool closed_and_oriented(const std::vector<float>& t) {
  std::map<std::string, int> ids;
  auto id = [&](std::size_t at) {
    // A corner seen before keeps its number, and a new one gets the current map size, so the
    // numbers run from 0 without gaps.
    return ids.try_emplace(corner_key(t[at], t[at + 1], t[at + 2]), int(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> directed;
  for (std::size_t i = 0; i + 8 < t.size(); i += 9) {
    const int a = id(i), b = id(i + 3), c = id(i + 6);
    // A triangle with two corners under the same key has no area, and its edges would upset the
    // counts.
    if (a == b || b == c || a == c) continue;
    ++directed[{a, b}];
    ++directed[{b, c}];
    ++directed[{c, a}];
  }
  for (const auto& [edge, count] : directed) {
    if (count != 1) return false;
    auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second != 1) return false;
  }
  // The loop finds nothing wrong with an empty mesh, so it is refused here.
  return !t.empty();
}

class CharmTest : public ::testing::Test {
 protected:
  manifold::ManifoldExecutionContext context = manifold::execution_context_new();
  CancelFlag cancel;

  void TearDown() override {
    // The count runs after the test body's locals and this context are gone. The kernel belongs to
    // the whole process, so a solid left by one test would also show up in later ones.
    manifold::drop_execution_context(context);
    auto live = manifold::solid_kernel_live_count(*manifold::process_solid_kernel());
    ASSERT_TRUE(live.has_value()) << live.error().text;
    EXPECT_EQ(*live, 0u) << "solids left in the kernel";
  }
};

}  // namespace brelvo::charm::testing
