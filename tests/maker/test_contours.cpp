// Contour tracing, simplification and smoothing, nesting and vectorising.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "contour_corpus.h"
#include "maker/contours.h"
#include "maker/simplify.h"
#include "maker/vectorize.h"
#include "outline_properties.h"

namespace brelvo::maker {
namespace {

using corpus::AsciiMask;
using corpus::mask_from_rows;

// Errors are compared as whole strings, so this text has to equal the library's message exactly,
// accents included.
const char* const kCancelled = "Đã hủy dựng Maker.";

// The flag is set before it is handed over, so a call that gets it meets the cancellation at its
// first check and no thread or timing is involved.
CancelFlag cancelled() {
  CancelFlag flag;
  flag.cancel();
  return flag;
}

// A failed trace is recorded as a test failure and then read as no outlines, so the error result
// is not dereferenced and the caller's size checks fail as well.
std::vector<Contour> trace(const AsciiMask& m) {
  auto result = trace_mask_boundaries(m.bytes, m.width, m.height, CancelFlag{});
  EXPECT_TRUE(result) << result.error();
  return result ? *result : std::vector<Contour>{};
}

// The corners run right, down, left and up with y pointing down, the same turn the tracer gives
// outer borders, so the signed area is +side * side. The closing edge back to the first corner is
// implied.
Contour square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// ---- tracing -------------------------------------------------------------

TEST(TraceMaskBoundaries, SinglePixelIsAUnitSquareOfPositiveArea) {
  const AsciiMask m = mask_from_rows({"....", "..#.", "...."});
  const std::vector<Contour> contours = trace(m);
  ASSERT_EQ(contours.size(), 1u);
  // The pixel in column 2, row 1 covers x 2 to 3 and y 1 to 2. Coordinates are pixel corners, not
  // centres, and the outline starts at the top left one.
  EXPECT_EQ(contours[0], (Contour{{2, 1}, {3, 1}, {3, 2}, {2, 2}}));
  EXPECT_EQ(contour_signed_area(contours[0]), 1.0);
}

TEST(TraceMaskBoundaries, GoldenShapes) {
  struct Case {
    const char* name;
    AsciiMask mask;
    std::vector<std::size_t> points;
    std::vector<double> areas;
  };
  // Points count unit edges, so a straight side is not merged: the 6 x 6 block has 24 and its 2 x
  // 2 hole 8. Holes have negative area, and the sum is the number of set pixels, as in 36 - 4 =
  // 32.
  const std::vector<Case> cases = {
      {"empty", mask_from_rows({"...", "..."}), {}, {}},
      {"2x2 block", mask_from_rows({"##", "##"}), {8}, {4}},
      {"3x3 ring", corpus::ring_3x3(), {12, 4}, {9, -1}},
      {"6x6 with 2x2 hole", corpus::block_with_hole_6x6(), {24, 8}, {36, -4}},
      {"diagonal pair", mask_from_rows({"#.", ".#"}), {4, 4}, {1, 1}},
      {"nested rings", corpus::nested_rings_12x12(), {48, 32, 16, 8}, {144, -64, 16, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Contour> contours = trace(c.mask);
    // This has to stop the test, because the loop below indexes the expected points and areas by
    // the number of outlines actually found.
    ASSERT_EQ(contours.size(), c.points.size());
    for (std::size_t i = 0; i < contours.size(); ++i) {
      EXPECT_EQ(contours[i].size(), c.points[i]) << i;
      EXPECT_EQ(contour_signed_area(contours[i]), c.areas[i]) << i;
    }
  }
}

// Two edges leave the shared corner (1, 1). The walk turns right there and stays with its own
// pixel, so pixels that touch only at a corner get separate outlines.
TEST(TraceMaskBoundaries, DiagonalPairSplitsIntoTwoOutlinesByTheSaddleRule) {
  const std::vector<Contour> contours = trace(mask_from_rows({"#.", ".#"}));
  ASSERT_EQ(contours.size(), 2u);
  EXPECT_EQ(contours[0], (Contour{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  EXPECT_EQ(contours[1], (Contour{{1, 1}, {2, 1}, {2, 2}, {1, 2}}));
}

TEST(TraceMaskBoundaries, DiagonalHolesShareOneBorderThroughTheSharedCorner) {
  const std::vector<Contour> contours = trace(mask_from_rows({"####", "#.##", "##.#", "####"}));
  ASSERT_EQ(contours.size(), 2u);
  // The same right turn joins the two holes: coming from (1, 2), the walk goes on down to (2, 3)
  // instead of up to (2, 1). The corner (2, 2) therefore appears twice in one outline of 8 points.
  EXPECT_EQ(contours[1], (Contour{{2, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}}));
}

TEST(TraceMaskBoundaries, FullMaskRunsAlongTheBorderFromTheOrigin) {
  const AsciiMask m{5, 3, std::vector<std::uint8_t>(15, 7)};  // any non-zero byte is inside
  const std::vector<Contour> contours = trace(m);
  ASSERT_EQ(contours.size(), 1u);
  EXPECT_EQ(contours[0].size(), 2u * (5 + 3));
  EXPECT_EQ(contours[0][0], (Point{0, 0}));
  EXPECT_EQ(contours[0][1], (Point{1, 0}));
}

// Every outline is closed by unit steps with an even count of at least 4,
// and outer borders minus hole borders add up to the inside pixel count.
TEST(TraceMaskBoundaries, OutlinesAreUnitStepsAndTheirAreasCountThePixels) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const AsciiMask m = corpus::blobs(37 + seed, 29, seed);
    double pixels = 0;
    for (std::uint8_t b : m.bytes) pixels += b != 0 ? 1 : 0;
    double area = 0;
    for (const Contour& c : trace(m)) {
      ASSERT_GE(c.size(), 4u);
      ASSERT_EQ(c.size() % 2, 0u);
      for (std::size_t i = 0; i < c.size(); ++i) {
        const Point& a = c[i];
        const Point& b = c[(i + 1) % c.size()];
        ASSERT_EQ(std::fabs(a.x - b.x) + std::fabs(a.y - b.y), 1.0) << "seed " << seed;
      }
      area += contour_signed_area(c);
    }
    // Corners are small whole numbers, so the areas carry no rounding and can be compared without
    // a tolerance.
    EXPECT_EQ(area, pixels) << "seed " << seed;
  }
}

// The tracer as first described: collect every border edge pixel by
// pixel with two outgoing slots per corner, then link edges in number
// order. The tracer derives the edges from the pixels instead; both must
// give the same outlines point for point.
std::vector<Contour> literal_trace(const AsciiMask& m) {
  // Corners outnumber pixels by one in each direction. Corner (x, y) has the number y * cw + x, so
  // % cw gives x back and / cw gives y; using w here would mix up neighbouring rows.
  const std::uint64_t w = m.width, h = m.height, cw = w + 1;
  // Positions beyond the picture count as outside, so set pixels on its rim get edges there and
  // every outline closes.
  const auto in = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < static_cast<std::int64_t>(w) &&
           y < static_cast<std::int64_t>(h) && m.bytes[y * w + x] != 0;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
  std::vector<std::int64_t> slot1((w + 1) * (h + 1), -1), slot2((w + 1) * (h + 1), -1);
  // Two slots are enough: an edge leaving a corner has a set pixel on its right and an unset one
  // on its left, and the four pixels round a corner can change that way at most twice. The first
  // slot holds the lower edge number.
  const auto add = [&](std::uint64_t from, std::uint64_t to) {
    const auto id = static_cast<std::int64_t>(edges.size());
    edges.push_back({from, to});
    if (slot1[from] < 0) {
      slot1[from] = id;
    } else if (slot2[from] < 0) {
      slot2[from] = id;
    }
  };
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(h); ++y) {
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(w); ++x) {
      if (!in(x, y)) continue;
      const auto c = [&](std::int64_t cx, std::int64_t cy) { return cy * cw + cx; };
      // The four edges run right, down, left and up round the pixel, which keeps the inside on the
      // right hand. That makes outer borders positive and holes negative. The order of these lines
      // also fixes the edge numbers, and with them where each outline starts.
      if (!in(x, y - 1)) add(c(x, y), c(x + 1, y));
      if (!in(x + 1, y)) add(c(x + 1, y), c(x + 1, y + 1));
      if (!in(x, y + 1)) add(c(x + 1, y + 1), c(x, y + 1));
      if (!in(x - 1, y)) add(c(x, y + 1), c(x, y));
    }
  }
  // Gives 0 for right, 1 for down, 2 for left and 3 for up. The test for down must come before the
  // one for an equal column, since an edge going down keeps its column too.
  const auto direction = [&](std::int64_t e) {
    const auto [from, to] = edges[e];
    if (to % cw > from % cw) return 0;
    if (to / cw > from / cw) return 1;
    if (to % cw == from % cw) return 3;
    return 2;
  };
  // Ranks a turn relative to the current direction: right (1) before straight on (0), before left
  // (3), before back (2).
  const auto priority = [](int r) { return r == 1 ? 3 : r == 0 ? 2 : r == 3 ? 1 : 0; };
  std::vector<std::uint8_t> visited(edges.size(), 0);
  std::vector<Contour> out;
  // Each outline starts at the lowest edge number not yet used, so outlines come out in the row by
  // row order of their first edges. The comparison with the tracer depends on that order as well
  // as on the points.
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (visited[e]) continue;
    Contour contour;
    auto cur = static_cast<std::int64_t>(e);
    while (!visited[cur]) {
      visited[cur] = 1;
      contour.push_back(
          {static_cast<double>(edges[cur].first % cw), static_cast<double>(edges[cur].first / cw)});
      const std::uint64_t end = edges[cur].second;
      const std::int64_t a = slot1[end], b = slot2[end];
      const bool a_ok = a >= 0 && !visited[a], b_ok = b >= 0 && !visited[b];
      if (a_ok && b_ok) {
        const int d = direction(cur);
        // The added 4 is needed because % can be negative in C++: from up (3) to right (0) is -3,
        // which becomes 1, a right turn. At the diagonal pair's corner the walk arrives going down
        // (1); left (2) is turn 1 with rank 3, right (0) is turn 3 with rank 1, so left is taken.
        cur =
            priority(((direction(b) - d) % 4 + 4) % 4) > priority(((direction(a) - d) % 4 + 4) % 4)
                ? b
                : a;
      } else if (a_ok) {
        cur = a;
      } else if (b_ok) {
        cur = b;
      } else {
        // No unused edge leaves this corner, so the outline has closed. The walk ends here and not
        // at the loop's own condition, as the next edge is picked only when it is unvisited.
        break;
      }
    }
    if (contour.size() >= 4) out.push_back(std::move(contour));
  }
  return out;
}

TEST(TraceMaskBoundaries, MatchesTheEdgeListFormPointForPoint) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    AsciiMask m = corpus::blobs(20 + seed % 17, 15 + seed % 11, seed);
    if (seed % 3 == 0) {
      // Pure noise: saddles everywhere.
      std::uint32_t state = seed;
      for (auto& b : m.bytes) {
        state = state * 1664525u + 1013904223u;
        // A high bit is taken because the low bits of a generator of this kind repeat after very
        // few steps.
        b = (state >> 28) & 1;
      }
    }
    ASSERT_EQ(trace(m), literal_trace(m)) << "seed " << seed;
  }
  // Rows of one word and more, with ends beside and across word edges, and
  // inside bytes other than 1.
  for (std::uint64_t width : {63, 64, 65, 96, 129}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      AsciiMask m = corpus::blobs(width, 9 + seed, seed);
      std::uint32_t state = seed * 7919;
      for (auto& b : m.bytes) {
        state = state * 1664525u + 1013904223u;
        if (seed % 2 == 0 && (state >> 29) == 0) b = b == 0 ? 1 : 0;
        // The new value lies between 1 and 128, so a set pixel stays set and the shape does not
        // change, only the byte that stands for it.
        if (b != 0) b = static_cast<std::uint8_t>(1 + (state >> 25));
      }
      ASSERT_EQ(trace(m), literal_trace(m)) << "width " << width << " seed " << seed;
    }
  }
}

TEST(TraceMaskBoundaries, RefusesMismatchedMasksAndHonoursCancel) {
  const std::vector<std::uint8_t> bytes(11, 1);
  // 4 x 3 needs 12 bytes and there are 11. The next call uses 11 x 1, which fits, so its error can
  // come from the cancelled flag alone.
  EXPECT_EQ(trace_mask_boundaries(bytes, 4, 3, CancelFlag{}).error(), "INVALID_MAKER_MASK");
  EXPECT_EQ(trace_mask_boundaries(bytes, 11, 1, cancelled()).error(), kCancelled);
  // Here the byte count agrees, 4097 * 0 = 0, so the refusal has to come from the dimensions
  // themselves.
  EXPECT_EQ(trace_mask_boundaries({}, 4097, 0, CancelFlag{}).error(), "INVALID_MAKER_MASK");
}

// ---- simplification and smoothing ---------------------------------------

TEST(SimplifyContour, UnitSquareIsKeptForAnyTolerance) {
  // Four points are too few for either the midpoint step (8 or more) or the thinning (6 or more),
  // and no corner lies on a straight line, so the tolerance never comes into play.
  for (double eps : {0.0, 0.5, 1.05, 10.0}) {
    EXPECT_EQ(simplify_contour(square(0, 0, 1), eps), square(0, 0, 1)) << eps;
  }
}

TEST(SimplifyContour, BlockBorderBecomesTheOctagonOfItsMidpoints) {
  const Contour border = trace(mask_from_rows({"##", "##"}))[0];
  const Contour octagon{{0.5, 0}, {1.5, 0}, {2, 0.5}, {2, 1.5},
                        {1.5, 2}, {0.5, 2}, {0, 1.5}, {0, 0.5}};
  EXPECT_EQ(simplify_contour(border, 0), octagon);
  // The loop is split at (1.5, 2), the point farthest from (0.5, 0). On the first half (2, 0.5)
  // lies 1.12 from the chord and stays; (1.5, 0) is then 0.32 from the new chord, under 0.5, and
  // goes. The second half mirrors this.
  EXPECT_EQ(simplify_contour(border, 0.5), (Contour{{0.5, 0}, {2, 0.5}, {1.5, 2}, {0, 1.5}}));
}

TEST(SimplifyContour, StripKeepsItsHexagonWhenThinningWouldLeaveTooFewPoints) {
  // The midpoints at x = 1.5 lie on straight runs and drop out, which leaves the hexagon. At 1.05
  // each half thins to its two ends; the largest distance is about 0.98. Two points are no
  // outline, so the unthinned hexagon is returned.
  const Contour strip{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}};
  const Contour hexagon{{0.5, 0}, {2.5, 0}, {3, 0.5}, {2.5, 1}, {0.5, 1}, {0, 0.5}};
  EXPECT_EQ(simplify_contour(strip, 0), hexagon);
  EXPECT_EQ(simplify_contour(strip, 1.05), hexagon);
  // The 3 x 1 strip loses a triangle of 1/8 at each of its four corners: 3 - 0.5 = 2.5.
  EXPECT_EQ(contour_signed_area(hexagon), 2.5);
}

TEST(DouglasPeuckerChain, KeepsEndsAndPointsOffTheSegment) {
  const std::vector<Point> chain{{0, 0}, {1, 0.001}, {2, 0}, {3, 2}, {4, 0}};
  EXPECT_EQ(douglas_peucker_chain(chain, 100), (std::vector<Point>{{0, 0}, {4, 0}}));
  EXPECT_EQ(douglas_peucker_chain(chain, 0), chain);
  // (3, 2) is farthest from the chord and splits the chain, then (2, 0) splits the left part. Only
  // then is (1, 0.001) measured against the segment from (0, 0) to (2, 0), where 0.001 is within
  // the tolerance.
  EXPECT_EQ(douglas_peucker_chain(chain, 0.01),
            (std::vector<Point>{{0, 0}, {2, 0}, {3, 2}, {4, 0}}));
  // Coinciding ends: distances are measured to the end point itself.
  const std::vector<Point> loop{{0, 0}, {1, 0}, {3, 0}, {0, 0}};
  EXPECT_EQ(douglas_peucker_chain(loop, 2), (std::vector<Point>{{0, 0}, {3, 0}, {0, 0}}));
  EXPECT_EQ(douglas_peucker_chain({{0, 0}, {5, 5}}, 0), (std::vector<Point>{{0, 0}, {5, 5}}));
}

TEST(SmoothContour, LeavesTheInputWhenOffOrTooShort) {
  // A tension this small counts as off, so the points come back unchanged and not merely close.
  EXPECT_EQ(smooth_contour(square(0, 0, 4), 0.001), square(0, 0, 4));
  EXPECT_EQ(smooth_contour({{0, 0}, {3, 4}}, 1), (Contour{{0, 0}, {3, 4}}));
}

TEST(SmoothContour, EveryInputPointOpensItsEdgeInOrder) {
  const Contour octagon = simplify_contour(trace(corpus::block_with_hole_6x6())[0], 0);
  const Contour smooth = smooth_contour(octagon, 1.0);
  ASSERT_GT(smooth.size(), octagon.size());
  ASSERT_LE(smooth.size(), 24 * octagon.size());
  std::size_t next = 0;
  // The index moves on only when a point equals the next input point exactly, so reaching the end
  // proves that all input points survive unmoved and in order, with added points allowed between
  // them.
  for (const Point& p : smooth) {
    if (next < octagon.size() && p == octagon[next]) ++next;
  }
  EXPECT_EQ(next, octagon.size());
  EXPECT_EQ(smooth[0], octagon[0]);
}

TEST(CornerWeight, SharpCornersWeighDownAndGentleOnesNot) {
  // The weight falls linearly with the turning angle, from 1 at 0.7 radians to 0.14 at 1.6. A
  // right angle of 1.571 gives 1 - 0.86 * 0.871 / 0.9, about 0.168. The near reversal below is
  // past the end of the slope and stays at 0.14; an edge of no length gives 0.
  EXPECT_NEAR(corner_weight({0, 0}, {1, 0}, {1, 1}), 1 - 0.86 * (M_PI / 2 - 0.7) / 0.9, 1e-12);
  EXPECT_NEAR(corner_weight({0, 0}, {1, 0}, {1, 1}), 0.168, 0.001);
  EXPECT_EQ(corner_weight({0, 0}, {1, 0}, {2, 0.1}), 1.0);
  EXPECT_EQ(corner_weight({0, 0}, {1, 0}, {0, 0.01}), 0.14);
  EXPECT_EQ(corner_weight({1, 0}, {1, 0}, {2, 2}), 0.0);
}

// ---- nesting ---------------------------------------------------------------

TEST(ContourSignedArea, OrientationGivesTheSign) {
  EXPECT_EQ(contour_signed_area(square(0, 0, 1)), 1.0);
  Contour reversed = square(0, 0, 1);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(contour_signed_area(reversed), -1.0);
  EXPECT_EQ(contour_signed_area({}), 0.0);
}

TEST(ContourProbePoint, UnitSquareProbeSitsOnTheCornerBisector) {
  // The probe lies 0.25 from the first corner along the bisector, inside the outline. Nesting
  // tests this point in place of a corner, which could lie on another outline's border.
  const Point p = contour_probe_point(square(0, 0, 1));
  EXPECT_DOUBLE_EQ(p.x, 0.25 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(p.y, 0.25 / std::sqrt(2.0));
}

TEST(NestContours, FrameWithIslandGivesTwoPolygons) {
  // The input order is shuffled on purpose; by area it becomes 100, 64, 16 with depths 0, 1 and 2.
  // Even depths open a polygon and odd ones are holes of their parent. Depth decides this, not
  // orientation: all three squares turn the same way.
  auto nested = nest_contours({square(3, 3, 4), square(0, 0, 10), square(1, 1, 8)}, CancelFlag{});
  ASSERT_TRUE(nested) << nested.error();
  ASSERT_EQ(nested->size(), 2u);
  EXPECT_EQ((*nested)[0].outer, square(0, 0, 10));
  EXPECT_EQ((*nested)[0].holes, std::vector<Contour>{square(1, 1, 8)});
  EXPECT_EQ((*nested)[1].outer, square(3, 3, 4));
  EXPECT_TRUE((*nested)[1].holes.empty());
}

TEST(NestContours, EmptyAndSingleAndPointlessContours) {
  auto none = nest_contours({}, CancelFlag{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto one = nest_contours({square(0, 0, 2), Contour{}}, CancelFlag{});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].outer, square(0, 0, 2));
  EXPECT_EQ(nest_contours({}, cancelled()).error(), kCancelled);
}

TEST(NestContours, EqualAreasKeepTheirGivenOrder) {
  auto nested = nest_contours({square(5, 0, 2), square(0, 0, 2), square(10, 0, 3)}, CancelFlag{});
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->size(), 3u);
  EXPECT_EQ((*nested)[0].outer, square(10, 0, 3));
  EXPECT_EQ((*nested)[1].outer, square(5, 0, 2));
  EXPECT_EQ((*nested)[2].outer, square(0, 0, 2));
}

TEST(NestContours, ContourCountLimit) {
  const auto nested_squares = [](std::size_t n) {
    std::vector<Contour> out;
    for (std::size_t i = 0; i < n; ++i) {
      // Square k spans k to 2n - k on both axes, so each lies strictly inside the one before and
      // depth equals index. Every second one is a hole, hence half as many polygons as contours.
      const auto k = static_cast<double>(i);
      out.push_back(square(k, k, 2.0 * static_cast<double>(n) - 2 * k));
    }
    return out;
  };
  auto ok = nest_contours(nested_squares(kMaxNestedContours), CancelFlag{});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), kMaxNestedContours / 2);
  EXPECT_EQ(nest_contours(nested_squares(kMaxNestedContours + 1), CancelFlag{}).error(),
            "TOO_MANY_MAKER_CONTOURS");
}

TEST(NestContours, ContainmentTestBudget) {
  const auto side_by_side = [](std::size_t n) {
    // The squares lie apart, so no search ends early and n of them need n * (n - 1) / 2 tests.
    // 2001 squares need 2,001,000, which is over the budget.
    std::vector<Contour> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(square(2.0 * static_cast<double>(i), 0, 1));
    return out;
  };
  auto ok = nest_contours(side_by_side(2000), CancelFlag{});  // 1,999,000 tests
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 2000u);
  EXPECT_EQ(nest_contours(side_by_side(2001), CancelFlag{}).error(),
            "MAKER_CONTOUR_COMPLEXITY_LIMIT");
}

// Simplification and nesting exactly as first described, without the
// shortcuts of the real ones (fused midpoint thinning, bounding boxes).
Contour literal_simplify(Contour c, double eps) {
  if (c.size() >= 8) c = edge_midpoints(c);
  Contour kept;
  const std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = c[(i + n - 1) % n];
    const Point& p = c[i];
    const Point& b = c[(i + 1) % n];
    // A zero cross product means the point lies on the line through its neighbours. The neighbours
    // are those of the unreduced list, so dropping one point does not affect the test of the next.
    if ((p.x - a.x) * (b.y - p.y) - (p.y - a.y) * (b.x - p.x) != 0) kept.push_back(p);
  }
  if (kept.size() >= 3) c = kept;
  if (!(eps > 0) || c.size() < 6) return c;
  std::size_t l = 1;
  double far = -1;
  // A closed outline has no ends to thin between, so it is cut at the first point and the point
  // farthest from it. The strict comparison takes the first of equally far points; another choice
  // could keep different points.
  for (std::size_t i = 1; i < c.size(); ++i) {
    const double d = (c[i].x - c[0].x) * (c[i].x - c[0].x) + (c[i].y - c[0].y) * (c[i].y - c[0].y);
    if (d > far) far = d, l = i;
  }
  std::vector<Point> a(c.begin(), c.begin() + l + 1), b(c.begin() + l, c.end());
  b.push_back(c[0]);
  a = douglas_peucker_chain(a, eps);
  b = douglas_peucker_chain(b, eps);
  // Both chains contain the two cut points. Leaving off the last point of each keeps every cut
  // point once.
  Contour out(a.begin(), a.end() - 1);
  out.insert(out.end(), b.begin(), b.end() - 1);
  return out.size() < 3 ? c : out;
}

std::vector<MakerPolygon> literal_nest(std::vector<Contour> cs) {
  // Larger outlines come first, so whatever contains an outline has a lower index. The sort must
  // be stable, because equal areas have to keep their given order to match the real nesting.
  std::stable_sort(cs.begin(), cs.end(), [](const Contour& a, const Contour& b) {
    return std::fabs(contour_signed_area(a)) > std::fabs(contour_signed_area(b));
  });
  std::vector<int> depth(cs.size(), 0), parent(cs.size(), -1);
  for (std::size_t j = 0; j < cs.size(); ++j) {
    const Point probe = contour_probe_point(cs[j]);
    // Going backwards from j - 1 tries the smallest of the larger outlines first, so the first hit
    // is the direct parent and not an outline farther out. Its depth is already final, having a
    // lower index.
    for (std::size_t i = j; i-- > 0;) {
      if (point_in_contour(probe, cs[i])) {
        parent[j] = static_cast<int>(i);
        depth[j] = depth[i] + 1;
        break;
      }
    }
  }
  std::vector<MakerPolygon> out;
  std::vector<std::size_t> slot(cs.size());
  for (std::size_t j = 0; j < cs.size(); ++j) {
    if (depth[j] % 2 == 0) slot[j] = out.size(), out.push_back({cs[j], {}});
  }
  for (std::size_t j = 0; j < cs.size(); ++j) {
    // An odd depth means a parent of even depth, whose slot the loop above has filled. Without a
    // parent the depth is 0, so the -1 is never used as an index.
    if (depth[j] % 2 == 1) out[slot[parent[j]]].holes.push_back(cs[j]);
  }
  return out;
}

// Where the plain steps give a valid polygon set the vectoriser gives the
// same; elsewhere (smoothed blobs bow past the picture's edge, thin parts
// cross) the outline guard steps back and its result must be valid.
TEST(VectorizeMask, ShortcutsMatchThePlainSteps) {
  int same = 0;
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    const AsciiMask m = corpus::blobs(60 + seed, 50, seed);
    for (double eps : {0.0, 0.6, 1.05, 2.5}) {
      for (double tension : {0.0, 0.91}) {
        std::vector<Contour> kept;
        for (const Contour& c : trace(m)) {
          const Contour s = literal_simplify(c, eps);
          ASSERT_EQ(simplify_contour(c, eps), s) << seed;
          // These are the vectoriser's own floors: outlines with an area under 3 are left out
          // before smoothing and nesting. Without them the plain polygons would contain specks
          // that the result lacks.
          if (s.size() <= 2 || std::fabs(contour_signed_area(s)) < 3) continue;
          const Contour smooth = smooth_contour(s, tension);
          if (smooth.size() >= 3) kept.push_back(smooth);
        }
        auto polygons = vectorize_mask(m.bytes, m.width, m.height, eps, tension, CancelFlag{});
        ASSERT_TRUE(polygons);
        const std::vector<MakerPolygon> plain = literal_nest(kept);
        if (!testing::check_mask_outlines(plain, m.bytes, m.width, m.height, eps).any()) {
          ASSERT_EQ(*polygons, plain) << "seed " << seed << " eps " << eps;
          ++same;
        } else {
          const auto faults =
              testing::check_mask_outlines(*polygons, m.bytes, m.width, m.height, eps);
          EXPECT_FALSE(faults.any()) << "seed " << seed << " eps " << eps << faults.describe();
        }
      }
    }
  }
  // There are 16 * 4 * 2 = 128 combinations. The lower bound keeps the test from passing on the
  // validity branch alone, without ever comparing polygons.
  EXPECT_GE(same, 32);  // at least every eps 0 and tension 0 case
}

// Many probes against a few large outlines, as a noisy colour's specks
// inside its big regions: the nesting must be the one that testing every
// larger outline gives, also for probes on the height of a vertex or edge
// and in the hole of a ring.
TEST(NestContours, ManyProbesInLargeOutlinesNestAsTestingEveryOutline) {
  for (double side : {1.0, 0.5}) {
    std::vector<Contour> specks;
    std::vector<double> probe_heights;
    for (double y = 2; y < 100; y += 4.5) {
      for (double x = 2; x < 200; x += 5.5) specks.push_back(square(x, y, side));
      // All specks in a row have the same probe height, so one entry per row is enough.
      probe_heights.push_back(contour_probe_point(specks.back()).y);
    }
    // A spiky star of `points` corners around (cx, cy); corners near a
    // probe's height are moved onto it.
    const auto star = [&](double cx, double cy, double outer, double inner, int points) {
      Contour c;
      for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * i / points;
        const double radius = i % 2 == 0 ? outer : inner;
        Point p{cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
        for (double h : probe_heights) {
          // A corner exactly level with a probe is where counting crossings can go wrong, as two
          // edges meet on the probe's line. Moving corners there makes such cases certain instead
          // of a matter of luck.
          if (std::fabs(p.y - h) < 0.3) p.y = h;
        }
        c.push_back(p);
      }
      return c;
    };
    Contour hole = star(50, 50, 18, 11, 96);
    std::reverse(hole.begin(), hole.end());
    std::vector<Contour> contours = {star(50, 50, 45, 30, 240), hole, star(150, 50, 40, 38, 120)};
    contours.insert(contours.end(), specks.begin(), specks.end());

    auto nested = nest_contours(contours, CancelFlag{});
    ASSERT_TRUE(nested) << nested.error();
    const std::vector<MakerPolygon> plain = literal_nest(contours);
    ASSERT_EQ(*nested, plain) << "side " << side;
    // Specks lie in the outlines, in the ring's hole and outside.
    ASSERT_GE(plain.size(), 2u);
    // By area the star at x = 150 comes first, about pi * 40 * 38 = 4775, and the ring second,
    // about pi * 45 * 30 = 4241. Specks inside the ring's hole have depth 2 and count as polygons
    // of their own.
    EXPECT_GT(plain[0].holes.size(), 20u);
    EXPECT_GT(plain[1].holes.size(), 20u);
    EXPECT_GT(plain.size(), 300u);
  }
}

// ---- vectorising -----------------------------------------------------------

TEST(VectorizeMask, BlockWithHoleGivesAnOctagonWithItsHole) {
  const AsciiMask m = corpus::block_with_hole_6x6();
  auto exact = vectorize_mask(m.bytes, m.width, m.height, 0, 0, CancelFlag{});
  ASSERT_TRUE(exact) << exact.error();
  ASSERT_EQ(exact->size(), 1u);
  const MakerPolygon& p = (*exact)[0];
  EXPECT_EQ(p.outer.size(), 8u);
  // Midpoints cut 1/8 off each of the four corners: 36 - 0.5 = 35.5 for the block and 4 - 0.5 =
  // 3.5 for the hole.
  EXPECT_EQ(contour_signed_area(p.outer), 35.5);
  ASSERT_EQ(p.holes.size(), 1u);
  EXPECT_EQ(p.holes[0].size(), 8u);
  EXPECT_EQ(contour_signed_area(p.holes[0]), -3.5);

  auto thinned = vectorize_mask(m.bytes, m.width, m.height, 1.05, 0, CancelFlag{});
  ASSERT_TRUE(thinned);
  ASSERT_EQ(thinned->size(), 1u);
  // At 1.05 the hole's octagon thins to a tilted square of area 2.5, which is under the floor of
  // 3, so the hole disappears while the block stays.
  EXPECT_TRUE((*thinned)[0].holes.empty());
}

TEST(VectorizeMask, NestedRingsGiveTwoPolygonsEachWithItsHole) {
  const AsciiMask m = corpus::nested_rings_12x12();
  auto polygons = vectorize_mask(m.bytes, m.width, m.height, 0, 0, CancelFlag{});
  ASSERT_TRUE(polygons) << polygons.error();
  ASSERT_EQ(polygons->size(), 2u);
  EXPECT_EQ(contour_signed_area((*polygons)[0].outer), 143.5);
  ASSERT_EQ((*polygons)[0].holes.size(), 1u);
  EXPECT_EQ(contour_signed_area((*polygons)[0].holes[0]), -63.5);
  EXPECT_EQ(contour_signed_area((*polygons)[1].outer), 15.5);
  ASSERT_EQ((*polygons)[1].holes.size(), 1u);
  EXPECT_EQ(contour_signed_area((*polygons)[1].holes[0]), -3.5);
}

TEST(VectorizeMask, SmallOutlinesFallBelowTheAreaFloor) {
  struct Case {
    const char* name;
    AsciiMask mask;
    double eps;
    std::size_t polygons;
  };
  // The areas against the floor of 3 are 1 for the pixel, 2.5 for the strip, 3.5 for the block's
  // octagon and 2.5 once that octagon is thinned to four points.
  const std::vector<Case> cases = {
      {"single pixel", mask_from_rows({"#"}), 0, 0},
      {"3x1 strip", mask_from_rows({"###"}), 0, 0},
      {"2x2 block", mask_from_rows({"##", "##"}), 0, 1},
      {"2x2 block thinned", mask_from_rows({"##", "##"}), 1.05, 0},
  };
  for (const Case& c : cases) {
    auto polygons =
        vectorize_mask(c.mask.bytes, c.mask.width, c.mask.height, c.eps, 0, CancelFlag{});
    ASSERT_TRUE(polygons) << c.name;
    EXPECT_EQ(polygons->size(), c.polygons) << c.name;
  }
}

TEST(VectorizeMask, SmoothedOutlinesKeepOrientationAndNesting) {
  const AsciiMask m = corpus::nested_rings_12x12();
  auto polygons = vectorize_mask(m.bytes, m.width, m.height, 1.05, 0.6, CancelFlag{});
  ASSERT_TRUE(polygons);
  ASSERT_EQ(polygons->size(), 2u);
  for (const MakerPolygon& p : *polygons) {
    EXPECT_GT(contour_signed_area(p.outer), 0);
    for (const Contour& h : p.holes) EXPECT_LT(contour_signed_area(h), 0);
  }
  EXPECT_EQ(vectorize_mask(m.bytes, m.width, m.height, 1.05, 0.6, cancelled()).error(), kCancelled);
}

TEST(VectorizeMaskMm, MapsCornersToMillimetresCentredWithYUp) {
  std::vector<std::uint8_t> bytes(100, 0);
  bytes[0] = 1;
  bytes[99] = 1;
  auto polygons = vectorize_mask_mm(bytes, 10, 10, 0.5, 0, 0, 0, CancelFlag{});
  ASSERT_TRUE(polygons) << polygons.error();
  ASSERT_EQ(polygons->size(), 2u);
  // The picture's centre (5, 5) becomes the origin and y is turned over, so corner (0, 0) goes to
  // ((0 - 5) * 0.5, (5 - 0) * 0.5) = (-2.5, 2.5). Turning y over also reverses the orientation, so
  // outer borders are negative here: -(0.5 * 0.5) = -0.25.
  EXPECT_EQ((*polygons)[0].outer[0], (Point{-2.5, 2.5}));
  EXPECT_EQ((*polygons)[1].outer[2], (Point{2.5, -2.5}));
  EXPECT_EQ(contour_signed_area((*polygons)[0].outer), -0.25);
  // With a floor of 3 both pixels are too small. That is a success with an empty list, not an
  // error.
  auto none = vectorize_mask_mm(bytes, 10, 10, 0.5, 0, 0, 3, CancelFlag{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A mask given as its window of a larger canvas, nothing set outside:
// the canvas's polygons, point for point, in the canvas's frame (the
// window against the canvas's edges too, where the guard keeps points).
TEST(VectorizeWindowMm, AWindowGivesTheWholeCanvasPolygons) {
  const std::uint64_t w = 120, h = 96;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const auto blob = corpus::blobs(45, 38, seed);
    for (const MaskWindow window :
         {MaskWindow{31, 22, blob.width, blob.height}, MaskWindow{0, 0, blob.width, blob.height},
          MaskWindow{w - blob.width, h - blob.height, blob.width, blob.height}}) {
      std::vector<std::uint8_t> canvas(w * h, 0);
      for (std::uint64_t y = 0; y < blob.height; ++y) {
        for (std::uint64_t x = 0; x < blob.width; ++x) {
          canvas[(window.y0 + y) * w + window.x0 + x] = blob.bytes[y * blob.width + x];
        }
      }
      auto whole = vectorize_mask_mm(canvas, w, h, 0.25, 1.05, 0.91, 3, CancelFlag{});
      auto part = vectorize_window_mm(blob.bytes, window, w, h, 0.25, 1.05, 0.91, 3, CancelFlag{});
      ASSERT_TRUE(whole && part);
      // Two empty results would compare equal and prove nothing.
      EXPECT_FALSE(whole->empty());
      EXPECT_EQ(*part, *whole) << "seed " << seed << " at " << window.x0 << "," << window.y0;
    }
  }
}

TEST(TracePaletteOutlines, OneListPerColourInPaletteOrder) {
  // Colour 0 fills the picture around a block of colour 1 that holds a
  // transparent pixel; colour 2 is a single pixel, too small to keep.
  const std::vector<std::int16_t> labels = {
      0, 0, 0,  0, 0, 0,  //
      0, 1, 1,  1, 0, 0,  //
      0, 1, -1, 1, 0, 2,  //
      0, 1, 1,  1, 0, 0,  //
      0, 0, 0,  0, 0, 0,  //
  };
  auto outlines = trace_palette_outlines(labels, 6, 5, 4, 0, 0, CancelFlag{});
  ASSERT_TRUE(outlines) << outlines.error();
  // The list has one entry per palette index, even for colour 3, which no pixel uses, so a
  // position in the result is always the colour's index.
  ASSERT_EQ(outlines->size(), 4u);
  ASSERT_EQ((*outlines)[0].size(), 1u);
  EXPECT_EQ((*outlines)[0][0].holes.size(), 1u);  // the block; the lone pixel is on the border
  ASSERT_EQ((*outlines)[1].size(), 1u);
  ASSERT_EQ((*outlines)[1][0].holes.size(), 0u);  // the transparent pixel's hole is too small
  EXPECT_TRUE((*outlines)[2].empty());
  EXPECT_TRUE((*outlines)[3].empty());

  // 6 x 4 asks for 24 labels and there are 30; a surplus is refused just like a shortage.
  EXPECT_EQ(trace_palette_outlines(labels, 6, 4, 4, 0, 0, CancelFlag{}).error(),
            "INVALID_MAKER_MASK");
  EXPECT_EQ(trace_palette_outlines(labels, 6, 5, 4, 0, 0, cancelled()).error(), kCancelled);
}

}  // namespace
}  // namespace brelvo::maker
