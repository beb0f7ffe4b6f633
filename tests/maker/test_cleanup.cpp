// Majority filter and small-region merging of label maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "maker/cleanup.h"

namespace brelvo::maker {
namespace {

using Labels = std::vector<std::int16_t>;

// A small fixed generator of noisy test pictures.
struct XorShift {
  std::uint32_t state;
  std::uint32_t operator()() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// A picture drawn with one character per pixel: '.' transparent, digits
// palette indices.
struct Grid {
  std::uint64_t width = 0, height = 0;
  Labels labels;
};

Grid grid(std::initializer_list<const char*> rows) {
  Grid g;
  for (const char* row : rows) {
    std::string text(row);
    g.width = text.size();
    ++g.height;
    for (char c : text) g.labels.push_back(c == '.' ? -1 : static_cast<std::int16_t>(c - '0'));
  }
  return g;
}

std::string draw(const Grid& g) {
  std::string out;
  for (std::uint64_t y = 0; y < g.height; ++y) {
    for (std::uint64_t x = 0; x < g.width; ++x) {
      const auto label = g.labels[y * g.width + x];
      out += label < 0 ? '.' : static_cast<char>('0' + label);
    }
    out += '\n';
  }
  return out;
}

std::string majority(Grid g, std::size_t palette_size = 4) {
  EXPECT_TRUE(mode_filter_labels(g.labels, g.width, g.height, palette_size, CancelFlag()));
  return draw(g);
}

std::string merged(Grid g, std::uint64_t threshold, int passes = 1) {
  for (int i = 0; i < passes; ++i) {
    EXPECT_TRUE(merge_small_regions(g.labels, g.width, g.height, threshold, CancelFlag()));
  }
  return draw(g);
}

TEST(MajorityFilter, SpecksVanishStraightEdgesAndCheckerboardsStay) {
  EXPECT_EQ(majority(grid({"111", "121", "111"})), "111\n111\n111\n");
  // 6 votes against 3 on a straight boundary.
  EXPECT_EQ(majority(grid({"111", "111", "222", "222"})), "111\n111\n222\n222\n");
  // 5 against 4 inside a checkerboard; corners and edges see the clipped
  // block and keep their colour too.
  EXPECT_EQ(majority(grid({"1212", "2121", "1212", "2121"})), "1212\n2121\n1212\n2121\n");
}

TEST(MajorityFilter, TiesKeepTheOwnColourOrGoToTheLowestIndex) {
  // Centre 3 with three votes each for 1, 2 and 3.
  EXPECT_EQ(majority(grid({"112", "232", "133"}))[5], '3');
  // Centre 3 with one vote against four each for 1 and 2.
  EXPECT_EQ(majority(grid({"112", "132", "122"}))[5], '1');
}

TEST(MajorityFilter, TransparentPixelsNeitherVoteNorChange) {
  EXPECT_EQ(majority(grid({"...", ".2.", "..."})), "...\n.2.\n...\n");
  EXPECT_EQ(majority(grid({"1.1", ".2.", "1.1"})), "1.1\n.1.\n1.1\n");
}

TEST(MajorityFilter, ReadsTheOldLabelsOnly) {
  // Reading results back within the pass would give 1112 and 2111.
  EXPECT_EQ(majority(grid({"1122", "1212", "2211"})), "1122\n1122\n2211\n");
}

// The filter as its rule reads: every pixel counts the old labels of its
// clipped 3 x 3 block and keeps its colour unless another colour has
// strictly more votes, the lowest index winning among those.
Labels majority_by_counting(const Grid& g, std::size_t palette_size) {
  Labels out = g.labels;
  const auto w = static_cast<std::int64_t>(g.width), h = static_cast<std::int64_t>(g.height);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int16_t own = g.labels[y * w + x];
      if (own < 0) continue;
      std::vector<int> votes(palette_size, 0);
      for (std::int64_t by = std::max<std::int64_t>(y - 1, 0); by <= std::min(y + 1, h - 1); ++by) {
        for (std::int64_t bx = std::max<std::int64_t>(x - 1, 0); bx <= std::min(x + 1, w - 1);
             ++bx) {
          const std::int16_t label = g.labels[by * w + bx];
          if (label >= 0) ++votes[label];
        }
      }
      std::int16_t winner = own;
      for (std::size_t c = 0; c < palette_size; ++c) {
        if (votes[c] > votes[winner]) winner = static_cast<std::int16_t>(c);
      }
      out[y * w + x] = winner;
    }
  }
  return out;
}

TEST(MajorityFilter, WideNoisyPicturesAgreeWithCountingEveryBlock) {
  // Rows longer than the vector steps of the row test, with their odd
  // tails, and noise of every kind: few and many colours, thin and dense
  // transparency.
  struct Case {
    std::uint64_t width, height;
    std::size_t palette_size;
    unsigned transparent_in;  // one pixel in this many is transparent
  };
  const Case cases[] = {{67, 23, 3, 9}, {130, 17, 7, 40}, {33, 33, 2, 3}, {41, 5, 12, 1000}};
  XorShift next{2463534242u};
  for (const Case& c : cases) {
    Grid g;
    g.width = c.width;
    g.height = c.height;
    for (std::uint64_t i = 0; i < c.width * c.height; ++i) {
      // Mostly stripes of one colour, so that many pixels keep theirs.
      const std::uint32_t draw = next();
      const auto stripe =
          static_cast<std::int16_t>((i % c.width / 6 + i / c.width / 4) % c.palette_size);
      std::int16_t label =
          draw % 3 == 0 ? static_cast<std::int16_t>(draw / 3 % c.palette_size) : stripe;
      if (draw / 7 % c.transparent_in == 0) label = -1;
      g.labels.push_back(label);
    }
    const Labels expected = majority_by_counting(g, c.palette_size);
    ASSERT_TRUE(mode_filter_labels(g.labels, g.width, g.height, c.palette_size, CancelFlag()));
    EXPECT_EQ(g.labels, expected) << c.width << " x " << c.height;
  }
}

// Passes that read only the tiles near the last pass's changes give the
// labels of whole passes, pass after pass: noisy pictures of many tiles
// with odd edges, one or two pixels wide, and wedges whose tips wear away
// a pixel a pass across the edges of tiles, sideways and downwards.
TEST(MajorityFilter, PassesAfterTheFirstReadOnlyNearTheLastChanges) {
  struct Case {
    std::uint64_t width, height;
    std::size_t palette_size;
    bool wedge_sideways, wedge_down;
  };
  const Case cases[] = {{300, 170, 4, false, false}, {129, 65, 9, false, false},
                        {1, 90, 3, false, false},    {2, 40, 2, false, false},
                        {200, 3, 5, false, false},   {200, 40, 2, true, false},
                        {40, 200, 2, false, true}};
  XorShift next{88172645u};
  const auto wedge = [](std::int64_t along, std::int64_t across) {
    // Tip at 62, half as wide as long: the passes wear its tip away a
    // column at a time, the third one across the tile edge at 64 alone.
    return along >= 62 && along < 120 && 2 * std::abs(across - 20) <= along - 62;
  };
  for (const Case& c : cases) {
    Labels labels;
    for (std::uint64_t i = 0; i < c.width * c.height; ++i) {
      const auto x = static_cast<std::int64_t>(i % c.width),
                 y = static_cast<std::int64_t>(i / c.width);
      if (c.wedge_sideways || c.wedge_down) {
        labels.push_back(c.wedge_sideways ? wedge(x, y) : wedge(y, x));
        continue;
      }
      // Large blocks of one colour with scattered noise, so that the
      // changes die out in some tiles long before others.
      const std::uint32_t draw = next();
      auto label = static_cast<std::int16_t>((x / 50 + y / 40) % c.palette_size);
      if (draw % 9 == 0 && x < static_cast<std::int64_t>(c.width / 2)) {
        label = static_cast<std::int16_t>(draw / 9 % c.palette_size);
      }
      if (draw % 97 == 0) label = -1;
      labels.push_back(label);
    }
    Labels whole = labels;
    ChangedTiles last, now;
    for (int pass = 0; pass < 16; ++pass) {
      ASSERT_TRUE(mode_filter_labels(whole, c.width, c.height, c.palette_size, CancelFlag()));
      ASSERT_TRUE(mode_filter_labels(labels, c.width, c.height, c.palette_size,
                                     pass > 0 ? &last : nullptr, now, CancelFlag()));
      ASSERT_EQ(labels, whole) << c.width << " x " << c.height << " pass " << pass;
      std::swap(last, now);
    }
  }
}

TEST(MajorityFilter, CancelStopsBeforeTheNextRow) {
  Grid g = grid({"121", "212"});
  CancelFlag cancel;
  cancel.cancel();
  auto status = mode_filter_labels(g.labels, g.width, g.height, 3, cancel);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Đã hủy dựng Maker.");
  EXPECT_EQ(draw(g), "121\n212\n");
}

TEST(SmallRegionMerging, RegionsBelowTheThresholdTakeTheirNeighbour) {
  EXPECT_EQ(merged(grid({"11111", "12211", "11111"}), 3), "11111\n11111\n11111\n");
  EXPECT_EQ(merged(grid({"11111", "12221", "11111"}), 3), "11111\n12221\n11111\n");
}

TEST(SmallRegionMerging, MostSharedEdgesWinTiesGoToTheFirstMet) {
  // Region "33" touches colour 1 along 2 edges and colour 2 along 3 edges.
  EXPECT_EQ(merged(grid({"1222", "1332", "11..", "...."}), 3), "1222\n1222\n11..\n....\n");
  // Two edges each: the scan meets 1 first (left, then up, of the first pixel).
  EXPECT_EQ(merged(grid({"1122", "1332", "1...", "...."}), 3), "1122\n1112\n1...\n....\n");
}

TEST(SmallRegionMerging, DecisionsAreTakenFromTheLabelsBeforeThePass) {
  const Grid pair = grid({"....", ".12.", "...."});
  EXPECT_EQ(merged(pair, 3, 1), "....\n.21.\n....\n");
  EXPECT_EQ(merged(pair, 3, 2), "....\n.12.\n....\n");
}

TEST(SmallRegionMerging, IslandsTouchingOnlyTransparencyOrTheEdgeStay) {
  EXPECT_EQ(merged(grid({"2...", "....", "...."}), 3), "2...\n....\n....\n");
  // A big transparent region never gets a tally either.
  EXPECT_EQ(merged(grid({"1111", "1..1", "1111"}), 3), "1111\n1..1\n1111\n");
}

TEST(SmallRegionMerging, OneRegionCanCoverALargePicture) {
  Grid g;
  g.width = 1280;
  g.height = 1280;
  g.labels.assign(g.width * g.height, 0);
  g.labels[g.width * 640 + 640] = 1;
  ASSERT_TRUE(merge_small_regions(g.labels, g.width, g.height, 7, CancelFlag()));
  for (auto label : g.labels) ASSERT_EQ(label, 0);
}

TEST(SmallRegionMerging, CancelFailsTheWholePass) {
  Grid g = grid({"121", "111"});
  CancelFlag cancel;
  cancel.cancel();
  auto status = merge_small_regions(g.labels, g.width, g.height, 3, cancel);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Đã hủy dựng Maker.");
}

TEST(LabelCleanUp, MismatchedSizesAreLeftAlone) {
  Labels labels = {1, 2, 1};
  EXPECT_TRUE(mode_filter_labels(labels, 2, 2, 3, CancelFlag()));
  EXPECT_TRUE(merge_small_regions(labels, 2, 2, 3, CancelFlag()));
  EXPECT_EQ(labels, (Labels{1, 2, 1}));
}

}  // namespace
}  // namespace brelvo::maker
