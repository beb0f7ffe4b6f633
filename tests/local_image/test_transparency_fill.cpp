/*
 * Checks that pixels too faint to count as opaque take the colour of the nearest opaque pixel,
 * with the old alphas moved to a second, grey picture. When there is nothing to fill or no opaque
 * pixel to fill from, the input comes back unchanged and without that second picture. The last
 * test checks the one-dimensional distance transform separately, including which index wins a tie.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "local_image/transparency_fill.h"

namespace brelvo::local_image {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pixels(std::initializer_list<std::array<std::uint8_t, 4>> list) {
  Bytes out;
  for (const auto& p : list) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Three reasons to skip the fill: no visible pixel, no faint pixel, and no pixel to take a colour
// from. Alphas 1 and 127 both count as faint, but they are not zero, so the last case is not all
// transparent.
TEST(TransparencyFill, ShortcutsCopyTheInputAndBuildNoAlphaPicture) {
  struct Case {
    Bytes rgba;
    bool all_transparent;
  };
  const Case cases[] = {
      {pixels({{1, 2, 3, 0}, {4, 5, 6, 0}}), true},
      {pixels({{1, 2, 3, 255}, {4, 5, 6, 255}}), false},
      {pixels({{1, 2, 3, 1}, {4, 5, 6, 127}}), false},
  };
  for (const Case& c : cases) {
    FilledPicture filled = fill_transparent_pixels(2, 1, c.rgba);
    EXPECT_EQ(filled.colour, c.rgba);
    EXPECT_FALSE(filled.alpha.has_value());
    EXPECT_EQ(filled.all_transparent, c.all_transparent);
  }
}

TEST(TransparencyFill, TiesGoToTheLeftColumnAndTheUpperRow) {
  const Bytes rgba = pixels({{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}});
  const Bytes colour = pixels({{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}});
  // The alpha picture stores each old alpha as grey and is itself opaque.
  const Bytes alpha = pixels({{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}});
  // The same three pixels are read as a row and then as a column. The middle one is at distance 1
  // from both ends, and the red one, left or upper, wins.
  for (auto [w, h] : {std::pair{3, 1}, std::pair{1, 3}}) {
    FilledPicture filled = fill_transparent_pixels(w, h, rgba);
    EXPECT_EQ(filled.colour, colour) << w << "x" << h;
    ASSERT_TRUE(filled.alpha.has_value());
    EXPECT_EQ(*filled.alpha, alpha);
    EXPECT_FALSE(filled.all_transparent);
  }
}

TEST(TransparencyFill, HalfTransparentPixelTakesItsNearestOpaqueColour) {
  // 3 x 3: opaque green left column, opaque blue right column except a
  // pixel of alpha 100 in the middle of the right column.
  Bytes rgba;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      if (x == 0) rgba.insert(rgba.end(), {0, 200, 0, 255});
      if (x == 1) rgba.insert(rgba.end(), {9, 9, 9, 0});
      if (x == 2)
        rgba.insert(rgba.end(), {0, 0, 200, static_cast<std::uint8_t>(y == 1 ? 100 : 255)});
    }
  }
  FilledPicture filled = fill_transparent_pixels(3, 3, rgba);
  ASSERT_TRUE(filled.alpha.has_value());
  // Row 1, column 2 of a picture 3 wide: byte 20.
  const std::size_t middle_right = (1 * 3 + 2) * 4;
  // Nearest opaque pixels are the blue ones above and below (distance 1).
  EXPECT_EQ(Bytes(filled.colour.begin() + middle_right, filled.colour.begin() + middle_right + 4),
            (Bytes{0, 0, 200, 255}));
  // The colour picture is made opaque, so the old alpha of 100 survives only here.
  EXPECT_EQ((*filled.alpha)[middle_right], 100);
  // The middle column is one away from both sides: the left one wins.
  EXPECT_EQ(filled.colour[(1 * 3 + 1) * 4 + 1], 200);
}

// One source at column 33, row 417 must reach all corners, the farthest 606 columns and 417 rows
// away. Its alpha of 200 is enough to be a source, and it too comes out as 255.
TEST(TransparencyFill, SingleOpaquePixelColoursTheWholePicture) {
  const std::uint64_t side = 640;
  Bytes rgba(side * side * 4, 0);
  const std::size_t seed = (417 * side + 33) * 4;
  rgba[seed] = 10;
  rgba[seed + 1] = 20;
  rgba[seed + 2] = 30;
  rgba[seed + 3] = 200;
  FilledPicture filled = fill_transparent_pixels(side, side, rgba);
  for (std::size_t k = 0; k < side * side; ++k) {
    ASSERT_EQ(filled.colour[k * 4], 10) << k;
    ASSERT_EQ(filled.colour[k * 4 + 1], 20) << k;
    ASSERT_EQ(filled.colour[k * 4 + 2], 30) << k;
    ASSERT_EQ(filled.colour[k * 4 + 3], 255) << k;
  }
}

// An entry's result is the smallest f[j] plus the squared distance to j; 0 marks a source and 1e20
// a place without one. Position 6 is two away from the source at 4, hence 4.
TEST(DistanceTransform, ExactSquaredDistancesAndLowerIndexOnTies) {
  const std::vector<double> f{1e20, 0, 1e20, 1e20, 0, 1e20, 1e20};
  NearestDistances d = distance_transform_nearest(f);
  EXPECT_EQ(d.distances, (std::vector<double>{1, 0, 1, 1, 0, 1, 4}));
  // Position 2 and 3: 2 is nearer to 1, 3 nearer to 4; none is a tie.
  EXPECT_EQ(d.nearest, (std::vector<std::uint64_t>{1, 1, 1, 4, 4, 4, 4}));
  // Position 1 is equally far from 0 and 2, so the lower index wins.
  NearestDistances tie = distance_transform_nearest(std::vector<double>{0, 1e20, 0});
  EXPECT_EQ(tie.nearest, (std::vector<std::uint64_t>{0, 0, 2}));
  // A starting value other than 0 is carried into the distance: 5 + 0.
  NearestDistances one = distance_transform_nearest(std::vector<double>{5});
  EXPECT_EQ(one.distances, (std::vector<double>{5}));
  EXPECT_EQ(one.nearest, (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace brelvo::local_image
