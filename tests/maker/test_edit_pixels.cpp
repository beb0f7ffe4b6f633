// The pixel operations of the edit commands, on drawn label maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "label_art.h"
#include "maker/edit_pixels.h"

namespace brelvo::maker {
namespace {

using testing::Art;
using testing::art_from_labels;
using testing::labels_from_art;

Edit edit_of(const std::string& text) {
  auto edit = read_maker_edit(json::parse(text).value());
  EXPECT_TRUE(edit) << text;
  return edit.value_or(Edit{});
}

struct Outcome {
  Art art;
  std::string failure;  // empty when the operation succeeded
};

Outcome run_on(const Art& before, const std::string& edit_text, std::int16_t background = -1) {
  LabelMap labels = labels_from_art(before);
  const std::uint64_t width = before[0].size();
  auto status = run_edit_operation(labels, width, before.size(), edit_of(edit_text), background,
                                   CancelFlag());
  return {art_from_labels(labels, width), status ? std::string() : status.error()};
}

struct OperationCase {
  const char* name;
  Art before;
  const char* edit;
  std::int16_t background;
  Art after;  // the labels afterwards (also on failure)
  const char* failure;
};

const Art kRing = {
    "......",  //
    ".1111.",  //
    ".1..1.",  //
    ".1111.",  //
    "......",  //
};

TEST(EditRegionCommands, FillTheSeedsFourConnectedRegion) {
  const OperationCase cases[] = {
      {"paint on transparency fills the outside, not the hole",
       kRing,
       R"({"cmd":"paint","x":0,"y":0,"ci":2})",
       -1,
       {"222222", "211112", "21..12", "211112", "222222"},
       ""},
      {"paint in the hole",
       kRing,
       R"({"cmd":"paint","x":2.5,"y":2,"ci":0})",
       -1,
       // x 2.5 rounds away from zero, to column 3.
       {"......", ".1111.", ".1001.", ".1111.", "......"},
       ""},
      {"diagonal neighbours are separate regions",
       {"10", "01"},
       R"({"cmd":"paint","x":0,"y":0,"ci":2})",
       -1,
       {"20", "01"},
       ""},
      {"paint with the region's own colour", kRing, R"({"cmd":"paint","x":1,"y":1,"ci":1})", -1,
       kRing, ""},
      {"negative zero seeds at column 0",
       {"01", "11"},
       R"({"cmd":"paint","x":-0.0,"y":0,"ci":2})",
       -1,
       {"21", "11"},
       ""},
      {"a seed rounded past the picture changes nothing",
       {"01", "11"},
       R"({"cmd":"paint","x":1.5,"y":0,"ci":2})",
       -1,
       {"01", "11"},
       ""},
      {"erase with cut makes the region transparent", kRing,
       R"({"cmd":"erase","x":1,"y":3,"cut":true})", -1, testing::filled_art(6, 5, '.'), ""},
      {"erase fills a hole with its surrounding colour",
       kRing,
       R"({"cmd":"erase","x":2,"y":2})",
       -1,
       {"......", ".1111.", ".1111.", ".1111.", "......"},
       ""},
      {"erase of the whole picture writes the background", testing::filled_art(3, 2, '1'),
       R"({"cmd":"erase","x":0,"y":0})", 0, testing::filled_art(3, 2, '0'), ""},
      {"erase of the whole picture without background", testing::filled_art(3, 2, '1'),
       R"({"cmd":"erase","x":0,"y":0})", -1, testing::filled_art(3, 2, '.'), ""},
      // The middle pixel meets colour 2 twice (left, up) and colour 1 twice
      // (right, down): a tie goes to the lower index.
      {"erase tie goes to the lower colour",
       {"020", "201", "010"},
       R"({"cmd":"erase","x":1,"y":1})",
       -1,
       {"020", "211", "010"},
       ""},
      {"erase: transparency needs more than any colour",
       {"0.0", ".02", "020"},
       R"({"cmd":"erase","x":1,"y":1})",
       -1,
       {"0.0", ".22", "020"},
       ""},
      {"patch fills an inner hole",
       kRing,
       R"({"cmd":"patch","x":2,"y":2,"ci":3})",
       -1,
       {"......", ".1111.", ".1331.", ".1111.", "......"},
       ""},
      {"patch of the outside is refused", kRing, R"({"cmd":"patch","x":0,"y":4,"ci":3})", -1, kRing,
       kPatchTouchesBorder},
      {"patch with the hole's own colour is refused",
       {"111", "101", "111"},
       R"({"cmd":"patch","x":1,"y":1,"ci":0})",
       -1,
       {"111", "101", "111"},
       kPatchSameColour},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run_on(c.before, c.edit, c.background);
    EXPECT_EQ(outcome.art, c.after);
    EXPECT_EQ(outcome.failure, c.failure);
  }
}

TEST(EditRegionCommands, DominantNeighbourTieRule) {
  struct Case {
    std::vector<NeighbourCount> counts;
    std::optional<std::int16_t> label;
  };
  const Case cases[] = {
      {{{2, 3}, {1, 3}}, 1},            // tie: lower index
      {{{-1, 4}, {1, 3}}, -1},          // transparency strictly greater
      {{{-1, 3}, {1, 3}}, 1},           // tie with transparency: the colour
      {{{-1, 3}, {4, 2}, {3, 2}}, -1},  // greatest count wins
      {{{5, 1}}, 5},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dominant_neighbour_label(c.counts), c.label);
}

TEST(EditRegionCommands, FloodCountsNeighboursPerTouchingPixel) {
  const LabelMap labels = labels_from_art({"0001", "0.01", "0001"});
  auto region = flood_region(labels, 4, 3, 0, CancelFlag());
  ASSERT_TRUE(region);
  EXPECT_EQ(region->size, 8u);
  EXPECT_EQ(region->member, (std::vector<std::uint8_t>{1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0}));
  EXPECT_TRUE(region->touches_border);
  // Colour 1 is met from three region pixels, the hole from four.
  std::vector<NeighbourCount> counts = region->neighbours;
  std::sort(counts.begin(), counts.end(),
            [](const NeighbourCount& a, const NeighbourCount& b) { return a.label < b.label; });
  EXPECT_EQ(counts, (std::vector<NeighbourCount>{{-1, 4}, {1, 3}}));
}

// How many pixels of the labels carry `label`.
std::size_t count_of(const LabelMap& labels, std::int16_t label) {
  return static_cast<std::size_t>(std::count(labels.begin(), labels.end(), label));
}

TEST(EditStrokes, RoundCappedSegmentsOfTheHalfWidth) {
  struct Case {
    const char* edit;
    std::vector<std::pair<int, int>> painted;  // empty: compare the count only
    std::size_t count;
  };
  const Case cases[] = {
      // A segment of no length paints the pixels within 0.5 of its point.
      {R"({"cmd":"brush","pts":[10,10,10,10],"wpx":1,"ci":1})", {{10, 10}}, 1},
      // Half widths below 0.5 are raised to 0.5.
      {R"({"cmd":"brush","pts":[10,10,10,10],"wpx":0.2,"ci":1})", {{10, 10}}, 1},
      // Half width 1: the point and its four neighbours (diagonals are
      // at 1.41).
      {R"({"cmd":"brush","pts":[10,10,10,10],"wpx":2,"ci":1})",
       {{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}},
       5},
      // Half width 1.5 along columns 2..12 of row 5: rows 4..6, columns 1..13.
      {R"({"cmd":"brush","pts":[2,5,12,5],"wpx":3,"ci":1})", {}, 39},
      // Two segments share their corner point.
      {R"({"cmd":"brush","pts":[0,0,4,0,4,4],"wpx":1,"ci":1})", {}, 9},
      // Coordinates are 32-bit floats: 10.50000001 becomes 10.5, and the
      // two pixels at 0.5 from it are both painted.
      {R"({"cmd":"brush","pts":[10.50000001,3,10.50000001,3],"wpx":1,"ci":1})",
       {{10, 3}, {11, 3}},
       2},
      // The picture's edge clips the stroke.
      {R"({"cmd":"brush","pts":[0,0,0,0],"wpx":3,"ci":1})", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    LabelMap labels(20 * 20, 0);
    ASSERT_TRUE(run_edit_operation(labels, 20, 20, edit_of(c.edit), -1, CancelFlag()));
    EXPECT_EQ(count_of(labels, 1), c.count);
    for (auto [x, y] : c.painted) EXPECT_EQ(labels[y * 20 + x], 1) << x << "," << y;
  }
}

TEST(EditStrokes, CutlineWritesTheCutLabel) {
  struct Case {
    const char* edit;
    std::int16_t background;
    std::int16_t written;
  };
  const Case cases[] = {
      {R"({"cmd":"cutline","pts":[0,1,5,1],"wpx":1,"cut":true})", 0, -1},
      {R"({"cmd":"cutline","pts":[0,1,5,1],"wpx":1,"cut":false})", 0, 0},
      {R"({"cmd":"cutline","pts":[0,1,5,1],"wpx":1})", 2, 2},
      // Without a background colour, a cut line is transparent either way.
      {R"({"cmd":"cutline","pts":[0,1,5,1],"wpx":1,"cut":false})", -1, -1},
      {R"({"cmd":"frame","box":[0,1,6,2],"shape":"rect","mode":"remove"})", -1, -1},
      {R"({"cmd":"frame","box":[0,1,6,2],"shape":"rect","mode":"remove"})", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    const Outcome outcome = run_on(testing::filled_art(6, 3, '1'), c.edit, c.background);
    const LabelMap labels = labels_from_art(outcome.art);
    EXPECT_EQ(count_of(labels, c.written), 6u);
    EXPECT_EQ(count_of(labels, 1), 12u);
    EXPECT_EQ(outcome.art[1], std::string(6, testing::char_of(c.written)));
  }
}

TEST(EditFrame, BoxesShapesAndModes) {
  auto framed = [](const std::string& edit) {
    LabelMap labels(30 * 30, 1);
    EXPECT_TRUE(run_edit_operation(labels, 30, 30, edit_of(edit), 0, CancelFlag()));
    return labels;
  };
  // Narrower than one pixel: nothing changes.
  EXPECT_EQ(
      count_of(framed(R"({"cmd":"frame","box":[0,0,0.5,30],"shape":"rect","mode":"keep"})"), 0),
      0u);
  // "keep" on a rectangle: every pixel outside columns and rows 10..19
  // (pixel 20 has its centre at 20.5, outside the box).
  const LabelMap kept =
      framed(R"({"cmd":"frame","box":[10,10,20,20],"shape":"rect","mode":"keep"})");
  EXPECT_EQ(count_of(kept, 1), 100u);
  for (int y = 10; y < 20; ++y) {
    for (int x = 10; x < 20; ++x) EXPECT_EQ(kept[y * 30 + x], 1);
  }
  // Either corner order gives the same box.
  EXPECT_EQ(framed(R"({"cmd":"frame","box":[20,20,10,10],"shape":"rect","mode":"keep"})"), kept);
  EXPECT_EQ(framed(R"({"cmd":"frame","box":[10,20,20,10],"shape":"rect","mode":"keep"})"), kept);
  // An ellipse leaves the box's corners, and "remove" and "keep" split the
  // picture between them.
  const LabelMap removed =
      framed(R"({"cmd":"frame","box":[0,0,30,30],"shape":"ellipse","mode":"remove"})");
  const LabelMap outside =
      framed(R"({"cmd":"frame","box":[0,0,30,30],"shape":"ellipse","mode":"keep"})");
  EXPECT_EQ(removed[0], 1);
  EXPECT_EQ(removed[29], 1);
  EXPECT_EQ(removed[15 * 30 + 15], 0);
  EXPECT_EQ(removed[15 * 30], 0);  // centre (0.5, 15.5) lies inside the disc
  EXPECT_EQ(outside[0], 0);
  for (std::size_t i = 0; i < removed.size(); ++i) EXPECT_NE(removed[i], outside[i]) << i;
  // The ellipse is the disc of radius 15 at (15, 15), tested at centres.
  std::size_t inside = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const double dx = (x + 0.5 - 15) / 15, dy = (y + 0.5 - 15) / 15;
      inside += dx * dx + dy * dy <= 1;
    }
  }
  EXPECT_EQ(count_of(removed, 0), inside);
}

// 20 x 20: a square of colour 0 (columns and rows 5..14) with a one-pixel
// transparent ring (the edge of 8..11) around an inner square of colour 1,
// on a transparent background wider than the closing radius.
Art ring_gap_picture() {
  Art art = testing::filled_art(20, 20, '.');
  for (int y = 5; y <= 14; ++y) {
    for (int x = 5; x <= 14; ++x) {
      const bool in_ring_square = y >= 8 && y <= 11 && x >= 8 && x <= 11;
      const bool inner = y >= 9 && y <= 10 && x >= 9 && x <= 10;
      art[y][x] = inner ? '1' : in_ring_square ? '.' : '0';
    }
  }
  return art;
}

TEST(EditPatchAll, ClosesTheRingGapAndLeavesTheOutside) {
  const Art before = ring_gap_picture();
  const Outcome outcome = run_on(before, R"({"cmd":"patchall"})");
  ASSERT_EQ(outcome.failure, "");
  Art expected = before;
  // The wave leaves every opaque pixel in row-major order, so a ring pixel
  // takes the colour of whichever of its neighbours comes first in that
  // order: the outer colour above and to the left, the inner one on the
  // ring's right and bottom sides; the two lower corners touch the inner
  // square only diagonally and take the outer colour.
  for (int x = 8; x <= 11; ++x) expected[8][x] = '0';
  for (int y = 9; y <= 10; ++y) expected[y][8] = '0', expected[y][11] = '1';
  for (int x = 9; x <= 10; ++x) expected[11][x] = '1';
  expected[11][8] = '0';
  expected[11][11] = '0';
  EXPECT_EQ(outcome.art, expected);
}

TEST(EditPatchAll, RadiusDecidesWhichGapsClose) {
  const struct {
    std::optional<double> rad;
    double radius;
  } radii[] = {{std::nullopt, 3}, {0.0, 3}, {0.4, 1}, {1.5, 2}, {2.4, 2}, {7, 7}};
  for (const auto& r : radii) EXPECT_EQ(patch_all_radius(r.rad), r.radius);

  // A hole of 3 x 3 pixels: radius 1 closes only its corners (the centre
  // is 2 from the nearest opaque pixel), radius 3 all of it.
  Art hole = testing::filled_art(11, 11, '0');
  for (int y = 4; y <= 6; ++y) hole[y].replace(4, 3, "...");
  Art corners_closed = testing::filled_art(11, 11, '0');
  corners_closed[4][5] = corners_closed[6][5] = '.';
  corners_closed[5].replace(4, 3, "...");
  EXPECT_EQ(run_on(hole, R"({"cmd":"patchall","rad":1})").art, corners_closed);
  EXPECT_EQ(run_on(hole, R"({"cmd":"patchall","rad":0.4})").art, corners_closed);
  EXPECT_EQ(run_on(hole, R"({"cmd":"patchall"})").art, testing::filled_art(11, 11, '0'));
  // Opaque pictures and fully transparent ones stay as they are.
  const Art opaque = testing::filled_art(8, 8, '2');
  EXPECT_EQ(run_on(opaque, R"({"cmd":"patchall"})").art, opaque);
  const Art clear = testing::filled_art(8, 8, '.');
  EXPECT_EQ(run_on(clear, R"({"cmd":"patchall"})").art, clear);
}

TEST(EditOperations, StopWhenCancelled) {
  CancelFlag cancel;
  cancel.cancel();
  const char* edits[] = {
      R"({"cmd":"paint","x":0,"y":0,"ci":1})",
      R"({"cmd":"brush","pts":[0,0,3,3],"wpx":1,"ci":1})",
      R"({"cmd":"frame","box":[0,0,3,3],"shape":"rect","mode":"keep"})",
      R"({"cmd":"patchall"})",
  };
  for (const char* edit : edits) {
    LabelMap labels(64, 0);
    auto status = run_edit_operation(labels, 8, 8, edit_of(edit), -1, cancel);
    ASSERT_FALSE(status) << edit;
    EXPECT_EQ(status.error(), "Đã hủy dựng Maker.");
  }
}

}  // namespace
}  // namespace brelvo::maker
