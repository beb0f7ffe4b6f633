// Mask primitives, the Euclidean offset, the keychain ring, mask
// components and the per-pixel mask operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "contour_corpus.h"
#include "maker/distance.h"
#include "maker/keychain_masks.h"
#include "maker/mask_ops.h"
#include "maker/mask_window.h"
#include "maker/masks.h"
#include "maker/regions.h"

namespace brelvo::maker {
namespace {

using corpus::mask_from_rows;

const char* const kCancelled = "Đã hủy dựng Maker.";
const char* const kInvalid = "INVALID_MAKER_MASK";

CancelFlag cancelled() {
  CancelFlag flag;
  flag.cancel();
  return flag;
}

std::vector<std::uint8_t> bytes_of(const std::vector<std::string>& rows) {
  return mask_from_rows(rows).bytes;
}

std::vector<std::string> rows_of(const MakerMask& m) {
  std::vector<std::string> rows;
  for (std::uint64_t y = 0; y < m.height; ++y) {
    std::string row;
    for (std::uint64_t x = 0; x < m.width; ++x) row += m.bytes[y * m.width + x] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

std::uint64_t count_set(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t n = 0;
  for (std::uint8_t b : bytes) n += b == 1 ? 1 : 0;
  return n;
}

struct Box {
  std::uint64_t x0, y0, x1, y1;  // inclusive bounds of the set pixels
};
Box bounds(const MakerMask& m) {
  Box b{m.width, m.height, 0, 0};
  for (std::uint64_t y = 0; y < m.height; ++y) {
    for (std::uint64_t x = 0; x < m.width; ++x) {
      if (!m.bytes[y * m.width + x]) continue;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  }
  return b;
}

std::uint64_t row_count(const MakerMask& m, std::uint64_t y) {
  std::uint64_t n = 0;
  for (std::uint64_t x = 0; x < m.width; ++x) n += m.bytes[y * m.width + x];
  return n;
}

// ---- shape rasterisers -----------------------------------------------------

TEST(RasterizeDiscMask, RadiusZeroAndArgumentRules) {
  auto on_centre = rasterize_disc_mask(3, 3, 1.5, 1.5, 0, CancelFlag{});
  ASSERT_TRUE(on_centre);
  EXPECT_EQ(rows_of(*on_centre), (std::vector<std::string>{"...", ".#.", "..."}));
  auto on_corner = rasterize_disc_mask(3, 3, 1, 1, 0, CancelFlag{});
  ASSERT_TRUE(on_corner);
  EXPECT_EQ(count_set(on_corner->bytes), 0u);
  EXPECT_TRUE(rasterize_disc_mask(3, 3, 1, 1, -0.0, CancelFlag{}));
  EXPECT_EQ(rasterize_disc_mask(3, 3, 1, 1, -0.5, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(rasterize_disc_mask(3, 3, NAN, 1, 1, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(rasterize_disc_mask(3, 3, 1, INFINITY, 1, CancelFlag{}).error(), kInvalid);
  for (std::uint64_t side : {0, 4097}) {
    EXPECT_EQ(rasterize_disc_mask(side, 3, 1, 1, 1, CancelFlag{}).error(), kInvalid);
    EXPECT_EQ(rasterize_disc_mask(3, side, 1, 1, 1, CancelFlag{}).error(), kInvalid);
  }
  EXPECT_TRUE(rasterize_disc_mask(1, 4096, 0, 0, 1, CancelFlag{}));
}

TEST(RasterizeDiscMask, BoundaryCountsAsInside) {
  auto disc = rasterize_disc_mask(5, 5, 2.5, 2.5, 1, CancelFlag{});
  ASSERT_TRUE(disc);
  EXPECT_EQ(rows_of(*disc),
            (std::vector<std::string>{".....", "..#..", ".###.", "..#..", "....."}));
}

TEST(RoundedRectMask, PlainBoxStadiumAndInvertedBox) {
  auto plain = rounded_rect_mask(6, 4, {1, 1, 5, 3}, -2, CancelFlag{});
  ASSERT_TRUE(plain);
  EXPECT_EQ(rows_of(*plain), (std::vector<std::string>{"......", ".####.", ".####.", "......"}));

  // Radius beyond half the shorter side: fully rounded ends.
  auto stadium = rounded_rect_mask(12, 4, {0, 0, 12, 4}, 100, CancelFlag{});
  ASSERT_TRUE(stadium);
  EXPECT_EQ(rows_of(*stadium), (std::vector<std::string>{".##########.", "############",
                                                         "############", ".##########."}));

  auto inverted = rounded_rect_mask(6, 4, {5, 3, 1, 1}, 0, CancelFlag{});
  ASSERT_TRUE(inverted);
  EXPECT_EQ(count_set(inverted->bytes), 0u);
  EXPECT_EQ(rounded_rect_mask(6, 4, {0, 0, NAN, 1}, 0, CancelFlag{}).error(), kInvalid);
}

TEST(RasterizePolygonMask, EvenOddFillAndPointCountRules) {
  const std::vector<Point> triangle{{0, 0}, {4, 0}, {0, 4}};
  auto filled = rasterize_polygon_mask(4, 4, triangle, CancelFlag{});
  ASSERT_TRUE(filled);
  EXPECT_EQ(rows_of(*filled), (std::vector<std::string>{"###.", "##..", "#...", "...."}));

  // Reversed orientation fills the same pixels.
  const std::vector<Point> reversed{{0, 4}, {4, 0}, {0, 0}};
  EXPECT_EQ(rasterize_polygon_mask(4, 4, reversed, CancelFlag{})->bytes, filled->bytes);

  // A ring drawn around twice in one list (outer, then inner): even-odd hole.
  const std::vector<Point> frame{{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0},
                                 {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
  auto framed = rasterize_polygon_mask(6, 6, frame, CancelFlag{});
  ASSERT_TRUE(framed);
  EXPECT_EQ(rows_of(*framed)[3], "##..##");

  EXPECT_EQ(rasterize_polygon_mask(4, 4, std::vector<Point>{{0, 0}, {1, 1}}, CancelFlag{}).error(),
            kInvalid);
  std::vector<Point> many(kMaxMaskPolygonPoints);
  for (std::size_t i = 0; i < many.size(); ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(many.size());
    many[i] = {8 + 6 * std::cos(a), 8 + 6 * std::sin(a)};
  }
  EXPECT_TRUE(rasterize_polygon_mask(16, 16, many, CancelFlag{}));
  many.push_back({8, 8});
  EXPECT_EQ(rasterize_polygon_mask(16, 16, many, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(rasterize_polygon_mask(4, 4, std::vector<Point>{{0, 0}, {NAN, 1}, {2, 2}}, CancelFlag{})
                .error(),
            kInvalid);
}

TEST(RasterizePolygonMask, PointsFarOffTheMaskAreClipped) {
  const std::vector<Point> huge{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}};
  auto all = rasterize_polygon_mask(5, 3, huge, CancelFlag{});
  ASSERT_TRUE(all);
  EXPECT_EQ(count_set(all->bytes), 15u);
  const std::vector<Point> elsewhere{{100, 100}, {200, 100}, {150, 200}};
  auto none = rasterize_polygon_mask(5, 3, elsewhere, CancelFlag{});
  ASSERT_TRUE(none);
  EXPECT_EQ(count_set(none->bytes), 0u);
}

// The row sweep must agree with the per-pixel crossing test exactly.
TEST(RasterizePolygonMask, MatchesThePerPixelCrossingTest) {
  std::uint32_t state = 99;
  const auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  for (int round = 0; round < 20; ++round) {
    std::vector<Point> ring(3 + round * 2);
    for (Point& p : ring) p = {next() * 30 - 5, next() * 20 - 3};
    auto mask = rasterize_polygon_mask(21, 15, ring, CancelFlag{});
    ASSERT_TRUE(mask);
    for (std::uint64_t y = 0; y < 15; ++y) {
      for (std::uint64_t x = 0; x < 21; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        bool inside = false;
        for (std::size_t k = 0; k < ring.size(); ++k) {
          const Point& a = ring[(k + ring.size() - 1) % ring.size()];
          const Point& b = ring[k];
          if ((py < b.y) != (py < a.y) && px < (py - b.y) * (a.x - b.x) / (a.y - b.y) + b.x) {
            inside = !inside;
          }
        }
        ASSERT_EQ(mask->bytes[y * 21 + x], inside ? 1 : 0) << round << " " << x << "," << y;
      }
    }
  }
}

TEST(PolygonShapeMask, OrientationAndFit) {
  auto triangle = polygon_shape_mask(41, 41, 41, 41, 3, 0, 0, CancelFlag{});
  ASSERT_TRUE(triangle);
  const Box t = bounds(*triangle);
  EXPECT_LT(row_count(*triangle, t.y0), 4u);  // a vertex at the top
  EXPECT_GT(row_count(*triangle, t.y1), 30u);

  auto hexagon = polygon_shape_mask(41, 41, 41, 41, 6, 0, 0, CancelFlag{});
  ASSERT_TRUE(hexagon);
  const Box h = bounds(*hexagon);
  EXPECT_GT(row_count(*hexagon, h.y0), 15u);  // flat top and bottom
  EXPECT_GT(row_count(*hexagon, h.y1), 15u);

  for (std::uint64_t sides : {3, 5, 6}) {
    for (double rotation : {0.0, 17.0, 45.0, 90.0, 133.5, -200.0}) {
      for (double corner : {0.0, 4.0}) {
        auto shape = polygon_shape_mask(60, 50, 40, 30, sides, corner, rotation, CancelFlag{});
        ASSERT_TRUE(shape);
        const Box b = bounds(*shape);
        EXPECT_LE(b.x1 - b.x0 + 1, 40u) << sides << " " << rotation;
        EXPECT_LE(b.y1 - b.y0 + 1, 30u) << sides << " " << rotation;
        EXPECT_GT(count_set(shape->bytes), 300u);
      }
    }
  }
}

TEST(PolygonShapeMask, SideCountIsCheckedFirst) {
  EXPECT_EQ(polygon_shape_mask(20, 20, 20, 20, 4, 0, 0, cancelled()).error(), kInvalid);
  EXPECT_EQ(polygon_shape_mask(20, 20, 20, 20, 5, 0, 0, cancelled()).error(), kCancelled);
  EXPECT_EQ(polygon_shape_mask(20, 20, 20, 20, 5, 0, NAN, CancelFlag{}).error(), kInvalid);
  EXPECT_TRUE(polygon_shape_mask(20, 20, 20, 20, 5, NAN, 0, CancelFlag{}));
}

// ---- hole filling, small parts, welding, outside region -------------------

TEST(FillMaskHoles, ClosesOnlyHolesCutOffFromTheBorder) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const std::vector<Case> cases = {
      {{".....", ".###.", ".#.#.", ".###.", "....."},
       {".....", ".###.", ".###.", ".###.", "....."}},
      // A one-pixel 4-connected channel to the border keeps the pocket open.
      {{".....", ".###.", ".#...", ".###.", "....."},
       {".....", ".###.", ".#...", ".###.", "....."}},
      // Joined to the empty border area only by a diagonal step: filled.
      {{"##...", "#.#..", ".##..", "....."}, {"##...", "###..", ".##..", "....."}},
  };
  for (const Case& c : cases) {
    const auto m = mask_from_rows(c.in);
    auto filled = fill_mask_holes(m.bytes, m.width, m.height, CancelFlag{});
    ASSERT_TRUE(filled);
    EXPECT_EQ(rows_of(*filled), c.out);
  }
  EXPECT_EQ(fill_mask_holes(std::vector<std::uint8_t>(24), 5, 5, CancelFlag{}).error(), kInvalid);
}

// A small figure in a wide frame: its holes are filled in its box, with
// the same bytes as the frame filled whole (the cases above, drawn at
// every side and corner of the frame and in its middle).
TEST(FillMaskHoles, AFigureInAWideFrameFillsAsTheWholeFrame) {
  const auto figure =
      mask_from_rows({".#####.", "##...##", "#..#..#", "##...#.", ".##.##.", "..#.#..", "..###.."});
  const std::uint64_t w = 40, h = 33;
  for (const auto& [x0, y0] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {16, 12}, {0, 0}, {w - 7, h - 7}, {0, 20}, {25, 0}}) {
    std::vector<std::uint8_t> frame(w * h, 0);
    for (std::uint64_t y = 0; y < figure.height; ++y) {
      for (std::uint64_t x = 0; x < figure.width; ++x) {
        frame[(y0 + y) * w + x0 + x] = figure.bytes[y * figure.width + x];
      }
    }
    auto filled = fill_mask_holes(frame, w, h, CancelFlag{});
    ASSERT_TRUE(filled);
    // The plain flood from the frame's border through empty pixels.
    std::vector<std::uint8_t> reached(w * h, 0);
    std::vector<std::uint64_t> stack;
    for (std::uint64_t i = 0; i < w * h; ++i) {
      const std::uint64_t x = i % w, y = i / w;
      if ((x == 0 || y == 0 || x + 1 == w || y + 1 == h) && frame[i] == 0) {
        reached[i] = 1;
        stack.push_back(i);
      }
    }
    while (!stack.empty()) {
      const std::uint64_t i = stack.back(), x = i % w, y = i / w;
      stack.pop_back();
      for (const std::uint64_t j :
           {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i, y + 1 < h ? i + w : i}) {
        if (frame[j] == 0 && !reached[j]) reached[j] = 1, stack.push_back(j);
      }
    }
    std::vector<std::uint8_t> expected(w * h);
    for (std::uint64_t i = 0; i < w * h; ++i) expected[i] = frame[i] != 0 || !reached[i] ? 1 : 0;
    EXPECT_EQ(filled->bytes, expected) << "at " << x0 << "," << y0;
  }
}

TEST(RemoveSmallComponents, FlipsIslandsAndHolesBelowTheArea) {
  // A 7-pixel island, an 8-pixel island and a block with a 7-pixel hole.
  const std::vector<std::string> rows = {
      "###.....####....######",
      "####....####....#...##",
      "................#....#",
      "................######",
  };
  const auto in = bytes_of(rows);
  auto cleaned = remove_small_components(in, 22, 4, 8, CancelFlag{});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(rows_of(*cleaned), (std::vector<std::string>{
                                   "........####....######",
                                   "........####....######",
                                   "................######",
                                   "................######",
                               }));
  for (double min_area : {1.0, 0.5, -3.0}) {
    auto same = remove_small_components(in, 22, 4, min_area, CancelFlag{});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bytes, in);
  }
  EXPECT_EQ(remove_small_components(in, 22, 4, NAN, CancelFlag{}).error(), kInvalid);
  // A byte other than 0 and 1 is a region of its own, not part of the set
  // pixels beside it: 3 set, one 2 and 4 set pixels are three regions.
  const std::vector<std::uint8_t> keyed = {1, 1, 1, 2, 1, 1, 1, 1};
  auto split = remove_small_components(keyed, 8, 1, 4, CancelFlag{});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
}

// Flipping the small components in the mask's own bytes: the bytes of the
// copying form, on masks whose islands and holes sit side by side.
TEST(RemoveSmallComponents, InTheMasksOwnBytesMatchTheCopy) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const auto m = corpus::blobs(97, 61, seed);
    for (double min_area : {0.5, 2.0, 9.0, 40.0, 400.0}) {
      auto copied = remove_small_components(m.bytes, m.width, m.height, min_area, CancelFlag{});
      auto own =
          remove_small_components(MakerMask{m.width, m.height, m.bytes}, min_area, CancelFlag{});
      ASSERT_TRUE(copied);
      ASSERT_TRUE(own);
      EXPECT_EQ(own->bytes, copied->bytes) << "seed " << seed << " area " << min_area;
    }
  }
  EXPECT_EQ(remove_small_components(MakerMask{5, 5, std::vector<std::uint8_t>(24)}, 4, CancelFlag{})
                .error(),
            kInvalid);
  EXPECT_EQ(
      remove_small_components(MakerMask{5, 5, std::vector<std::uint8_t>(25)}, NAN, CancelFlag{})
          .error(),
      kInvalid);
}

TEST(GrowMask, ZeroIsACopyAndASinglePixelSurvivesClosing) {
  const auto dot = bytes_of({".....", ".....", "..#..", ".....", "....."});
  auto same = grow_mask(dot, 5, 5, 0, CancelFlag{});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->bytes, dot);
  auto closed = grow_mask(dot, 5, 5, 2, CancelFlag{});
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->bytes, dot);
  // A one-pixel notch between two blocks is bridged.
  auto bridged = grow_mask(bytes_of({"###.###", "###.###", "###.###"}), 7, 3, 1, CancelFlag{});
  ASSERT_TRUE(bridged);
  EXPECT_EQ(rows_of(*bridged), (std::vector<std::string>{"#######", "#######", "#######"}));
  EXPECT_EQ(grow_mask(dot, 5, 5, 11, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(grow_mask(dot, 5, 5, INFINITY, CancelFlag{}).error(), kInvalid);
}

TEST(OutsideRegionMask, WalksTransparentAndBackgroundPixelsFromTheBorder) {
  const std::vector<std::int16_t> labels = {
      0, 0, 0, 0, 0,   //
      0, 1, 1, 1, 0,   //
      0, 1, 0, 1, -1,  //
      0, 1, 1, 1, 0,   //
  };
  auto outside = outside_region_mask(labels, 5, 4, 0, CancelFlag{});
  ASSERT_TRUE(outside);
  EXPECT_EQ(rows_of(*outside), (std::vector<std::string>{"#####", "#...#", "#...#", "#...#"}));
  auto transparent_only = outside_region_mask(labels, 5, 4, 0xFFFF, CancelFlag{});
  ASSERT_TRUE(transparent_only);
  EXPECT_EQ(count_set(transparent_only->bytes), 1u);
  const std::vector<std::int16_t> opaque(20, 0);
  auto none = outside_region_mask(opaque, 5, 4, 0xFFFF, CancelFlag{});
  ASSERT_TRUE(none);
  EXPECT_EQ(count_set(none->bytes), 0u);
  EXPECT_EQ(outside_region_mask(opaque, 5, 3, 0, CancelFlag{}).error(), kInvalid);
}

TEST(MaskPrimitives, CancelComesBeforeArgumentChecks) {
  const CancelFlag flag = cancelled();
  const std::vector<std::uint8_t> bad(3);
  const std::vector<std::int16_t> labels(3);
  const std::vector<Point> none;
  EXPECT_EQ(rasterize_disc_mask(0, 0, 0, 0, -1, flag).error(), kCancelled);
  EXPECT_EQ(rounded_rect_mask(0, 0, {}, 0, flag).error(), kCancelled);
  EXPECT_EQ(rasterize_polygon_mask(0, 0, none, flag).error(), kCancelled);
  EXPECT_EQ(fill_mask_holes(bad, 5, 5, flag).error(), kCancelled);
  EXPECT_EQ(remove_small_components(bad, 5, 5, 4, flag).error(), kCancelled);
  EXPECT_EQ(grow_mask(bad, 5, 5, 1, flag).error(), kCancelled);
  EXPECT_EQ(outside_region_mask(labels, 5, 5, 0, flag).error(), kCancelled);
  EXPECT_EQ(offset_mask(bad, 5, 5, 1, flag).error(), kCancelled);
}

// ---- distance transform and offset -----------------------------------------

TEST(DistanceTransform1d, LowerEnvelopeOfParabolas) {
  const double far = kFarSquaredDistance;
  EXPECT_EQ(distance_transform_1d(std::vector<double>{0, far, far, far}),
            (std::vector<double>{0, 1, 4, 9}));
  EXPECT_EQ(distance_transform_1d(std::vector<double>{far, 0, far}),
            (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(distance_transform_1d(std::vector<double>{5}), (std::vector<double>{5}));
  EXPECT_TRUE(distance_transform_1d(std::vector<double>{}).empty());
  EXPECT_EQ(distance_transform_1d(std::vector<double>{9, 9, 0, 16, 1}),
            (std::vector<double>{4, 1, 0, 1, 1}));
}

TEST(OffsetMask, GoldenGrowAndShrink) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    double distance;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {"pixel grown by 1",
       {".....", ".....", "..#..", ".....", "....."},
       1,
       {".....", "..#..", ".###.", "..#..", "....."}},
      {"pixel grown by 1.5",
       {".....", ".....", "..#..", ".....", "....."},
       1.5,
       {".....", ".###.", ".###.", ".###.", "....."}},
      {"block shrunk by 1",
       {".....", ".###.", ".###.", ".###.", "....."},
       -1,
       {".....", ".....", "..#..", ".....", "....."}},
      {"empty grown", {"...", "..."}, 2, {"...", "..."}},
      {"full shrunk", {"###", "###"}, -2, {"###", "###"}},
      {"band shrunk at the border",
       {"####", "####", "####", "####", "####", "....", "...."},
       -2,
       {"####", "####", "####", "....", "....", "....", "...."}},
      {"growth stops at the border", {"#..", "...", "..."}, 1, {"##.", "#..", "..."}},
  };
  for (const Case& c : cases) {
    const auto m = mask_from_rows(c.in);
    auto out = offset_mask(m.bytes, m.width, m.height, c.distance, CancelFlag{});
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(rows_of(*out), c.out) << c.name;
  }
}

TEST(OffsetMask, DistanceLimits) {
  const std::vector<std::uint8_t> m(12, 1);  // 4 x 3
  EXPECT_TRUE(offset_mask(m, 4, 3, 8, CancelFlag{}));
  EXPECT_TRUE(offset_mask(m, 4, 3, -8, CancelFlag{}));
  EXPECT_EQ(offset_mask(m, 4, 3, 8.000001, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(offset_mask(m, 4, 3, -8.5, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(offset_mask(m, 4, 3, NAN, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(offset_mask(m, 4, 3, -INFINITY, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(offset_mask(m, 3, 3, 1, CancelFlag{}).error(), kInvalid);
  auto same = offset_mask(m, 4, 3, 0, CancelFlag{});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->bytes, m);
}

// The offset, computed the plain way: the squared-distance grid from a
// column pass and a row pass of the one-dimensional transform, then the
// threshold.
std::vector<std::uint8_t> reference_offset(const std::vector<std::uint8_t>& mask, std::uint64_t w,
                                           std::uint64_t h, double r) {
  std::vector<double> grid(w * h);
  for (std::uint64_t i = 0; i < w * h; ++i) {
    const bool source = r > 0 ? mask[i] != 0 : mask[i] != 1;
    grid[i] = source ? 0 : kFarSquaredDistance;
  }
  for (std::uint64_t x = 0; x < w; ++x) {
    const auto column = distance_transform_1d(gather_grid_column(grid, w, x, 0, h));
    for (std::uint64_t y = 0; y < h; ++y) grid[y * w + x] = column[y];
  }
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::vector<double> row(grid.begin() + y * w, grid.begin() + (y + 1) * w);
    const auto done = distance_transform_1d(row);
    std::copy(done.begin(), done.end(), grid.begin() + y * w);
  }
  return threshold_offset_distances(grid, r, mask);
}

TEST(OffsetMask, MatchesTheSeparableTransformBitForBit) {
  const double distances[] = {1,    1.5, 2,    std::sqrt(2.0),  std::sqrt(5.0), 2.5, 3.7,  7,
                              12.2, -1,  -1.5, -std::sqrt(8.0), -3.2,           -6,  -0.3, 0.2};
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const auto m = corpus::blobs(43, 31 + seed, seed);
    for (double d : distances) {
      auto out = offset_mask(m.bytes, m.width, m.height, d, CancelFlag{});
      ASSERT_TRUE(out);
      EXPECT_EQ(out->bytes, reference_offset(m.bytes, m.width, m.height, d))
          << "seed " << seed << " distance " << d;
    }
  }
}

// Column distances of 255 rows and more take two bytes each; 254 is the
// widest distance kept in one. Blocks of distances are tested against the
// cap eight bytes at a time: caps of 127 and 128 straddle a byte's top bit.
TEST(OffsetMask, WideDistancesMatchTheSeparableTransform) {
  const auto m = corpus::blobs(120, 620, 9);
  for (double d : {127.0, 128.5, -128.0, 254.0, 254.9, 255.0, 300.5, -254.5, -255.0, -280.0}) {
    auto out = offset_mask(m.bytes, m.width, m.height, d, CancelFlag{});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, reference_offset(m.bytes, m.width, m.height, d)) << "distance " << d;
  }
}

// A figure far smaller than its frame is offset within its box widened by
// the distance: the same bytes as the plain transform of the whole frame,
// with the box in the middle, against each side and corner, empty, or
// holding bytes other than 0 and 1 (seeds when growing, outside when
// shrinking).
TEST(OffsetMask, AFigureInAWideFrameMatchesTheSeparableTransform) {
  const auto blob = corpus::blobs(37, 29, 5);
  struct Place {
    std::uint64_t x, y;
  };
  const std::uint64_t w = 131, h = 117;
  for (const Place at : {Place{47, 40}, Place{0, 0}, Place{w - 37, h - 29}, Place{0, 60},
                         Place{90, 0}, Place{3, h - 31}}) {
    std::vector<std::uint8_t> frame(w * h, 0);
    for (std::uint64_t y = 0; y < blob.height; ++y) {
      for (std::uint64_t x = 0; x < blob.width; ++x) {
        frame[(at.y + y) * w + at.x + x] = blob.bytes[y * blob.width + x];
      }
    }
    if (at.x == 47) frame[(at.y + 14) * w + at.x + 18] = 2;
    for (double d : {1.0, 2.5, 6.0, 30.2, 200.0, -1.0, -3.5, -12.0}) {
      const auto expected = reference_offset(frame, w, h, d);
      auto copied = offset_mask(frame, w, h, d, CancelFlag{});
      auto own = offset_mask(MakerMask{w, h, frame}, d, CancelFlag{});
      ASSERT_TRUE(copied && own);
      EXPECT_EQ(copied->bytes, expected) << "at " << at.x << "," << at.y << " distance " << d;
      EXPECT_EQ(own->bytes, expected) << "at " << at.x << "," << at.y << " distance " << d;
    }
  }
  const std::vector<std::uint8_t> empty(w * h, 0);
  for (double d : {4.0, -4.0}) {
    auto out = offset_mask(empty, w, h, d, CancelFlag{});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->bytes, empty);
  }
}

// The offset in the mask's own bytes: the same bytes as into a new mask,
// in the one-byte and the two-byte distances and across the row blocks
// (153 is not a multiple of the block), and the same failures.
TEST(OffsetMask, InTheMasksOwnBytesMatchesTheSeparableTransform) {
  const auto m = corpus::blobs(153, 300, 4);
  for (double d : {0.0, 1.0, 3.7, -2.5, 20.5, -31.0, 254.9, -260.0}) {
    auto out = offset_mask(MakerMask{m.width, m.height, m.bytes}, d, CancelFlag{});
    ASSERT_TRUE(out) << "distance " << d;
    EXPECT_EQ(out->width, m.width);
    EXPECT_EQ(out->height, m.height);
    EXPECT_EQ(out->bytes, reference_offset(m.bytes, m.width, m.height, d)) << "distance " << d;
  }
  EXPECT_EQ(offset_mask(MakerMask{4, 3, std::vector<std::uint8_t>(11, 1)}, 1, CancelFlag{}).error(),
            kInvalid);
  EXPECT_EQ(
      offset_mask(MakerMask{4, 3, std::vector<std::uint8_t>(12, 1)}, 8.5, CancelFlag{}).error(),
      kInvalid);
  EXPECT_EQ(offset_mask(MakerMask{4, 3, std::vector<std::uint8_t>(11, 1)}, 1, cancelled()).error(),
            kCancelled);
}

// ---- keychain ring ---------------------------------------------------------

// A 100 x 80 pixel block in a 200 x 200 picture at 0.1 mm per pixel.
std::vector<std::uint8_t> keychain_figure() {
  std::vector<std::uint8_t> m(200 * 200, 0);
  for (int y = 100; y < 180; ++y) {
    for (int x = 50; x < 150; ++x) m[y * 200 + x] = 1;
  }
  return m;
}

std::uint8_t at(const std::vector<std::uint8_t>& m, int x, int y) {
  return m[y * 200 + x];
}

TEST(BuildKeychainMasks, DefaultRingSitsAboveTheFigureAndMerges) {
  const auto figure = keychain_figure();
  auto ring = build_keychain_masks(figure, 200, 200, 0.1, KeychainRing{}, CancelFlag{});
  ASSERT_TRUE(ring) << ring.error();
  EXPECT_FALSE(ring->ring_mask.has_value());
  const auto& outline = ring->outline_mask;
  // Reach 40 px, ring centre 40 + 40 - 14 px above the centroid (99.5, 139.5):
  // (99.5, 73.5); hole radius 20 px, outer radius 40 px.
  EXPECT_EQ(at(outline, 99, 73), 0);  // hole centre
  EXPECT_EQ(at(outline, 99, 92), 0);  // just inside the lower hole edge
  EXPECT_EQ(at(outline, 99, 95), 1);  // wall between the hole and the figure
  EXPECT_EQ(at(outline, 99, 43), 1);  // upper wall
  EXPECT_EQ(at(outline, 99, 34), 1);  // just inside the outer edge
  EXPECT_EQ(at(outline, 99, 31), 0);
  EXPECT_EQ(at(outline, 99, 140), 1);  // the figure itself
  EXPECT_EQ(at(outline, 10, 140), 0);
  // The weld fills the notch where the ring meets the figure's top edge...
  EXPECT_EQ(at(figure, 62, 99), 0);
  EXPECT_EQ(at(outline, 62, 99), 1);
  // ...and stays near the ring: the figure's far corners keep their shape.
  EXPECT_EQ(at(outline, 50, 179), 1);
  EXPECT_EQ(at(outline, 49, 179), 0);
}

TEST(BuildKeychainMasks, RingOfItsOwnHeightIsSeparate) {
  const auto figure = keychain_figure();
  KeychainRing settings;
  settings.ring_height = 1;
  auto ring = build_keychain_masks(figure, 200, 200, 0.1, settings, CancelFlag{});
  ASSERT_TRUE(ring) << ring.error();
  ASSERT_TRUE(ring->ring_mask.has_value());
  EXPECT_EQ(ring->outline_mask, figure);  // the hole lies wholly above the figure
  EXPECT_GE(count_set(*ring->ring_mask), 5u);
  EXPECT_EQ(at(*ring->ring_mask, 99, 43), 1);
  EXPECT_EQ(at(*ring->ring_mask, 99, 73), 0);
  EXPECT_EQ(at(*ring->ring_mask, 99, 140), 0);  // never over the figure

  for (double height : {0.05, 2.35, 3.0}) {
    settings.ring_height = height;
    auto merged = build_keychain_masks(figure, 200, 200, 0.1, settings, CancelFlag{});
    ASSERT_TRUE(merged);
    EXPECT_FALSE(merged->ring_mask.has_value()) << height;
  }
}

TEST(BuildKeychainMasks, WallLimitAndOverlapClamp) {
  const auto figure = keychain_figure();
  KeychainRing thin;
  thin.inner_diameter = 7;
  EXPECT_EQ(build_keychain_masks(figure, 200, 200, 0.1, thin, CancelFlag{}).error(),
            "MAKER_RING_REQUIRES_CLAMP_WARNING");
  thin.inner_diameter = 6.5;
  auto ok = build_keychain_masks(figure, 200, 200, 0.1, thin, CancelFlag{});
  ASSERT_TRUE(ok) << ok.error();
  // Overlap limited to 0.15 mm: centre 40 + 40 - 1.5 px above the centroid,
  // at y = 61; the hole (radius 32.5 px) ends near y = 93.5.
  EXPECT_EQ(at(ok->outline_mask, 99, 61), 0);
  EXPECT_EQ(at(ok->outline_mask, 99, 92), 0);
  EXPECT_EQ(at(ok->outline_mask, 99, 95), 1);
}

TEST(BuildKeychainMasks, EmptyFigureAndBadInput) {
  EXPECT_EQ(
      build_keychain_masks(std::vector<std::uint8_t>(400), 20, 20, 0.1, {}, CancelFlag{}).error(),
      "EMPTY_GEOMETRY");
  EXPECT_EQ(build_keychain_masks({}, 20, 20, 0.1, {}, CancelFlag{}).error(), "EMPTY_GEOMETRY");
  EXPECT_EQ(build_keychain_masks(std::vector<std::uint8_t>(399, 1), 20, 20, 0.1, {}, CancelFlag{})
                .error(),
            kInvalid);
  EXPECT_EQ(build_keychain_masks(keychain_figure(), 200, 200, 0.1, {}, cancelled()).error(),
            kCancelled);
}

TEST(BuildKeychainMasks, RayCrossesGapsToTheFarPartOfTheFigure) {
  // A C shape: a bottom bar, a top bar, joined on the left; the ray from
  // the centroid goes up through the gap and meets the top bar again.
  std::vector<std::uint8_t> figure(200 * 200, 0);
  for (int y = 60; y < 180; ++y) {
    for (int x = 40; x < 160; ++x) {
      const bool bar = y < 80 || y >= 160 || x < 60;
      figure[y * 200 + x] = bar ? 1 : 0;
    }
  }
  auto ring = build_keychain_masks(figure, 200, 200, 0.1, KeychainRing{}, CancelFlag{});
  ASSERT_TRUE(ring) << ring.error();
  EXPECT_EQ(at(ring->outline_mask, 110, 120), 0);  // the gap stays open
  // The ring hangs above the top bar (rows 60..79), not in the gap.
  std::uint64_t above = 0;
  for (int y = 0; y < 60; ++y) above += at(ring->outline_mask, 105, y);
  EXPECT_GT(above, 30u);
}

// ---- components ------------------------------------------------------------

// Regions of a byte mask found eight bytes at a time: the runs, keys and
// regions that reading each byte gives, for rows of every length around a
// word and bytes of every value (0x80 and 0xff among them), with long
// runs of either kind and single bytes between.
TEST(RunRegions, NonZeroBytesGiveTheRunsOfTheBytePerByteReading) {
  std::uint32_t state = 11;
  const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (std::uint32_t width : {1u, 7u, 8u, 9u, 16u, 23u, 64u, 77u}) {
    const std::uint32_t height = 9;
    std::vector<std::uint8_t> bytes(width * height);
    for (std::uint8_t& b : bytes) {
      const std::uint32_t r = next() >> 24;
      b = r < 100 ? 0 : r < 180 ? 1 : static_cast<std::uint8_t>(next() >> 24);
    }
    for (std::uint32_t x = 0; x < width; x += 3) bytes[4 * width + x] = 0;  // a broken row
    std::fill_n(bytes.begin() + 6 * width, width, std::uint8_t{0x80});      // a full one
    using Regions = RunRegions<std::uint8_t>;
    Regions fast(width, height, Regions::NonZeroBytes{bytes.data()});
    Regions plain(width, height,
                  [&](std::uint64_t i) -> std::uint8_t { return bytes[i] != 0 ? 1 : 0; });
    ASSERT_EQ(fast.runs().size(), plain.runs().size()) << "width " << width;
    for (std::uint32_t r = 0; r < fast.runs().size(); ++r) {
      const auto& a = fast.runs()[r];
      const auto& b = plain.runs()[r];
      EXPECT_TRUE(a.y == b.y && a.x == b.x && a.length == b.length && a.key == b.key)
          << "width " << width << " run " << r;
      EXPECT_EQ(fast.region_of(r), plain.region_of(r)) << "width " << width << " run " << r;
    }
  }
}

// The pieces of a whole w x h mask, each laid back onto the canvas.
std::vector<std::vector<std::uint8_t>> split_on_canvas(const std::vector<std::uint8_t>& mask,
                                                       std::uint64_t w, std::uint64_t h,
                                                       double min_area) {
  auto pieces = split_mask_pieces(mask, {0, 0, w, h}, min_area, CancelFlag{});
  EXPECT_TRUE(pieces) << pieces.error();
  std::vector<std::vector<std::uint8_t>> out;
  for (const MaskPiece& piece : pieces.value_or(std::vector<MaskPiece>{})) {
    out.push_back(piece_on_canvas(piece, w, h));
  }
  return out;
}

TEST(SplitMaskPieces, LargestFirstWithTheRestGathered) {
  EXPECT_TRUE(split_on_canvas(std::vector<std::uint8_t>(16), 4, 4, 1).empty());

  // 30 dots of 4 pixels, 3 rows of 10.
  const std::uint64_t w = 40, h = 12;
  std::vector<std::uint8_t> dots(w * h, 0);
  for (std::uint64_t row = 0; row < 3; ++row) {
    for (std::uint64_t col = 0; col < 10; ++col) {
      for (std::uint64_t dy = 0; dy < 2; ++dy) {
        for (std::uint64_t dx = 0; dx < 2; ++dx) dots[(row * 4 + dy) * w + col * 4 + dx] = 1;
      }
    }
  }
  const auto parts = split_on_canvas(dots, w, h, 3);
  ASSERT_EQ(parts.size(), 25u);
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(count_set(parts[i]), 4u);
    const std::uint64_t row = i / 10, col = i % 10;
    EXPECT_EQ(parts[i][row * 4 * w + col * 4], 1) << i;  // row-major order of the dots
  }
  EXPECT_EQ(count_set(parts[24]), 24u);

  const auto too_small = split_on_canvas(dots, w, h, 5);
  ASSERT_EQ(too_small.size(), 1u);
  EXPECT_EQ(too_small[0], dots);
}

TEST(SplitMaskPieces, SizeOrderAndDiagonalContacts) {
  const auto m = mask_from_rows({"#.##", ".#..", "...#", "..##"});
  const auto parts = split_on_canvas(m.bytes, 4, 4, 1);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], bytes_of({"....", "....", "...#", "..##"}));
  EXPECT_EQ(parts[1], bytes_of({"..##", "....", "....", "...."}));
  EXPECT_EQ(parts[2], bytes_of({"#...", "....", "....", "...."}));
  EXPECT_EQ(parts[3], bytes_of({"....", ".#..", "....", "...."}));
  EXPECT_EQ(split_mask_pieces(m.bytes, {0, 0, 4, 3}, 1, CancelFlag{}).error(), kInvalid);
  EXPECT_EQ(split_mask_pieces(m.bytes, {0, 0, 4, 4}, 1, cancelled()).error(), kCancelled);
}

// A mask given as a window of its canvas splits into the pieces the whole
// canvas splits into, each held in its own box: the box of its pixels,
// and for the gathered rest the box of all of them. Bytes other than 1
// join a component but a component of them alone is left out.
TEST(SplitMaskPieces, AWindowOfTheCanvasGivesTheCanvasPiecesInTheirBoxes) {
  const std::uint64_t w = 90, h = 70;
  const auto blob = corpus::blobs(41, 33, 7);
  std::vector<std::uint8_t> canvas(w * h, 0);
  const MaskWindow window{23, 17, blob.width, blob.height};
  for (std::uint64_t y = 0; y < blob.height; ++y) {
    for (std::uint64_t x = 0; x < blob.width; ++x) {
      canvas[(window.y0 + y) * w + window.x0 + x] = blob.bytes[y * blob.width + x];
    }
  }
  canvas[(window.y0 + 1) * w + window.x0 + 1] = 2;
  for (double min_area : {1.0, 6.0, 40.0}) {
    auto pieces = split_mask_pieces(copy_window(canvas, w, window), window, min_area, CancelFlag{});
    ASSERT_TRUE(pieces);
    const auto whole = split_on_canvas(canvas, w, h, min_area);
    ASSERT_EQ(pieces->size(), whole.size()) << min_area;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      const MaskPiece& piece = (*pieces)[i];
      EXPECT_EQ(piece_on_canvas(piece, w, h), whole[i]) << min_area << " piece " << i;
      EXPECT_EQ(piece.window, nonzero_box(whole[i], w, h)) << min_area << " piece " << i;
    }
  }
}

// ---- per-pixel operations --------------------------------------------------

TEST(MaskOps, ElementRules) {
  const std::vector<std::uint8_t> a{1, 1, 0, 0}, b{1, 0, 1, 0}, c{0, 1, 1, 1};
  EXPECT_EQ(mask_union(a, b), (MaskBytes{1, 1, 1, 0}));
  EXPECT_EQ(mask_intersect(a, b), (MaskBytes{1, 0, 0, 0}));
  EXPECT_EQ(mask_subtract(a, b), (MaskBytes{0, 1, 0, 0}));
  EXPECT_EQ(mask_add_within(a, b, c), (MaskBytes{1, 1, 1, 0}));
  EXPECT_EQ(mask_or_unreached(a, b), (MaskBytes{1, 1, 0, 1}));
  const std::vector<std::int16_t> labels{-1, 0, 2, 0};
  EXPECT_EQ(colour_mask_from_labels(labels, 0), (MaskBytes{0, 1, 0, 1}));
  EXPECT_EQ(opaque_and_not_mask(labels, a), (MaskBytes{0, 0, 1, 1}));
  EXPECT_EQ(colour_mask_within_minus(labels, 0, c, a), (MaskBytes{0, 0, 0, 1}));
  EXPECT_TRUE(mask_union({}, {}).empty());
  // Inputs of different lengths: the result stops at the shortest.
  EXPECT_EQ(mask_union(a, std::vector<std::uint8_t>{0, 1}), (MaskBytes{1, 1}));
}

// The box of the bytes a test picks, pixel by pixel.
MaskWindow reference_box(const std::vector<std::uint8_t>& mask, std::uint64_t w, std::uint64_t h,
                         bool ones_only) {
  std::uint64_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  bool any = false;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::uint8_t byte = mask[y * w + x];
      if (ones_only ? byte != 1 : byte == 0) continue;
      any = true;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  return any ? MaskWindow{x0, y0, x1 - x0 + 1, y1 - y0 + 1} : MaskWindow{};
}

// Boxes of scattered bytes (0, 1 and 2) in masks of widths on and off the
// word size, where rows between the first and the last widen the box on
// either side, and of a mask with a single row set.
TEST(MaskBoxes, NonzeroAndOnesBoxesMatchAPixelScan) {
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (const auto& [w, h] :
       {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {8, 3}, {13, 9}, {40, 17}, {67, 31}}) {
    for (std::uint32_t density : {0u, 1u, 4u, 40u}) {
      std::vector<std::uint8_t> mask(w * h, 0);
      for (std::uint8_t& byte : mask) {
        if (next() % 400 < density) byte = static_cast<std::uint8_t>(1 + next() % 2);
      }
      EXPECT_EQ(nonzero_box(mask, w, h), reference_box(mask, w, h, false)) << w << "x" << h;
      EXPECT_EQ(ones_box(mask, w, h), reference_box(mask, w, h, true)) << w << "x" << h;
      std::vector<std::uint8_t> one_row(w * h, 0);
      one_row[(h / 2) * w + w / 2] = 1;
      EXPECT_EQ(nonzero_box(one_row, w, h), reference_box(one_row, w, h, false)) << w << "x" << h;
    }
  }
}

// Any byte but 0 counts, wherever it lies: in the first word, across a
// word's end and in the bytes after the last whole word.
TEST(MaskOps, AnyNonzeroFindsASetByteAnywhere) {
  EXPECT_FALSE(any_nonzero({}));
  EXPECT_FALSE(any_nonzero(std::vector<std::uint8_t>(21, 0)));
  for (std::size_t at : {0u, 7u, 8u, 15u, 16u, 20u}) {
    std::vector<std::uint8_t> bytes(21, 0);
    bytes[at] = at == 8 ? 2 : 1;
    EXPECT_TRUE(any_nonzero(bytes)) << "set at " << at;
  }
}

// Every colour's mask over a window of the canvas, all worked out together:
// each the window of that colour's whole-canvas mask, with the rows past a
// short input left 0.
TEST(MaskOps, ColourWindowsAreTheWindowsOfEachColoursMask) {
  const std::uint64_t w = 7, h = 6;
  std::vector<std::int16_t> labels(w * h);
  std::vector<std::uint8_t> a(w * h), b(w * h);
  for (std::uint64_t i = 0; i < w * h; ++i) {
    labels[i] = static_cast<std::int16_t>(static_cast<int>(i * 5 % 4) - 1);
    a[i] = static_cast<std::uint8_t>(i % 3 != 0);
    b[i] = static_cast<std::uint8_t>(i % 7 == 2);
  }
  const MaskWindow window{1, 2, 5, 3};
  const std::vector<MaskBytes> masks = colour_windows_within_minus(labels, w, window, 4, a, b);
  ASSERT_EQ(masks.size(), 4u);
  for (std::int16_t k = 0; k < 4; ++k) {
    EXPECT_EQ(masks[k], copy_window(colour_mask_within_minus(labels, k, a, b), w, window))
        << "colour " << k;
  }
  // Inputs ending inside the window's second row: that row and the next stay 0.
  const std::vector<std::uint8_t> short_a(a.begin(), a.begin() + 3 * w + 4);
  const std::vector<MaskBytes> cut = colour_windows_within_minus(labels, w, window, 2, short_a, b);
  for (std::int16_t k = 0; k < 2; ++k) {
    MaskBytes expected = copy_window(colour_mask_within_minus(labels, k, a, b), w, window);
    std::fill(expected.begin() + 5, expected.end(), 0);
    EXPECT_EQ(cut[k], expected) << "colour " << k;
  }
}

// The forms that write over an operand's buffer give the bytes of the
// forms that allocate, for operands of one length and of two.
TEST(MaskOps, RulesOverAnOperandsBufferMatchTheFreshOnes) {
  const std::vector<std::uint8_t> a{1, 1, 0, 0, 1, 0}, b{1, 0, 1, 0, 0, 1}, c{0, 1, 1, 1, 1, 0};
  const std::vector<std::uint8_t> short_b{0, 1, 1}, short_a{0, 1};
  for (const auto& [x, y] : {std::pair{a, b}, std::pair{a, short_b}, std::pair{short_a, b}}) {
    EXPECT_EQ(mask_union_over(x, MaskBytes(y)), mask_union(x, y));
    EXPECT_EQ(mask_subtract_over(x, MaskBytes(y)), mask_subtract(x, y));
    EXPECT_EQ(mask_add_within_over(x, MaskBytes(y), c), mask_add_within(x, y, c));
    EXPECT_EQ(mask_add_within_over(c, MaskBytes(y), x), mask_add_within(c, y, x));
    EXPECT_EQ(mask_or_unreached_over(x, MaskBytes(y)), mask_or_unreached(x, y));
  }
  EXPECT_EQ(mask_subtract_over(a, MaskBytes(b)), (MaskBytes{0, 1, 0, 0, 1, 0}));
}

TEST(MaskOps, AlphaMasksAndThresholds) {
  const std::vector<std::uint8_t> rgba{9, 9, 9, 127, 9, 9, 9, 128, 1, 2};
  EXPECT_EQ(alpha_mask_from_pixels(rgba), (MaskBytes{0, 1}));
  const std::vector<double> d{4, 4, 5};
  const std::vector<std::uint8_t> m{1, 0, 1};
  EXPECT_EQ(threshold_offset_distances(d, 2, m), (MaskBytes{1, 1, 0}));
  EXPECT_EQ(threshold_offset_distances(d, -2, m), (MaskBytes{0, 0, 1}));
}

TEST(MaskOps, GatheringStaysInsideTheGrid) {
  const std::vector<double> grid{0, 1, 2, 3, 4, 5, 6};  // rows of 3, last row short
  EXPECT_EQ(gather_grid_column(grid, 3, 1, 0, 3), (std::vector<double>{1, 4}));
  EXPECT_EQ(gather_grid_column(grid, 3, 0, 1, 9), (std::vector<double>{3, 6}));
  EXPECT_TRUE(gather_grid_column(grid, 3, 3, 0, 2).empty());
  EXPECT_TRUE(gather_grid_column(grid, 3, 0, 2, 2).empty());
  const std::vector<std::uint8_t> mask{1, 0, 0, 1};
  EXPECT_EQ(distance_seed_from_mask(mask, 2, 0, 0, 2), (std::vector<double>{0, 1e20}));
  const std::vector<float> plane{0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
  EXPECT_EQ(collect_plane_values(plane, 2, 1, 0, 2), (std::vector<double>{2.5, 3.5}));
  EXPECT_EQ(collect_plane_values(plane, 2, 2, 0, 2), (std::vector<double>{4.5}));
  EXPECT_TRUE(collect_plane_values(plane, 2, 3, 0, 2).empty());
  EXPECT_TRUE(collect_plane_values(plane, 2, 0, 2, 4).empty());
}

}  // namespace
}  // namespace brelvo::maker
