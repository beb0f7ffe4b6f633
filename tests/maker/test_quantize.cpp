// Colour quantisation: the generator, the colour arithmetic, denoising and
// the palette rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "maker/colour_math.h"
#include "maker/quantize.h"

namespace brelvo::maker {
namespace {

// Pixels are stored row by row, four bytes each, with no padding between rows. set() checks no
// bounds and never grows the buffer, so rgba must already hold width * height * 4 bytes and x and
// y must lie inside the picture.
struct Picture {
  std::uint64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  void set(std::uint64_t x, std::uint64_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
           std::uint8_t a = 255) {
    // In an 8-pixel-wide picture, pixel (3, 5) starts at byte (5 * 8 + 3) * 4 = 172.
    std::uint8_t* p = rgba.data() + (y * width + x) * 4;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  }
};

Picture flat(std::uint64_t width, std::uint64_t height, std::uint8_t r, std::uint8_t g,
             std::uint8_t b, std::uint8_t a = 255) {
  Picture p{width, height, std::vector<std::uint8_t>(width * height * 4)};
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) p.set(x, y, r, g, b, a);
  }
  return p;
}

// Smooth gradients with noise and a few shapes: many distinct colours.
Picture photo_like(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  Picture p = flat(width, height, 0, 0, 0);
  // The standard fixes the raw output of std::mt19937 for a given seed, so the picture is the same
  // with every library. The standard distributions give no such guarantee.
  std::mt19937 random(seed);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      // One draw from -8 to 8 is shared by all three channels of a pixel. The cast comes before
      // the subtraction because the unsigned remainder would wrap below zero.
      const int noise = static_cast<int>(random() % 17) - 8;
      auto channel = [&](double v) {
        // Without the clamp, 0 with noise -8 would become 248 in a byte, and 255 with noise 8
        // would become 7.
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise, 0, 255));
      };
      const double dx = static_cast<double>(x) - width / 2.0,
                   dy = static_cast<double>(y) - height / 3.0;
      // Comparing squares gives a disc of radius width / 4. At 160 by 120 its centre is (80, 40)
      // and its radius 40.
      const bool disc = dx * dx + dy * dy < (width * width) / 16.0;
      p.set(x, y, channel(disc ? 220 : 255.0 * x / width), channel(disc ? 40 : 255.0 * y / height),
            channel(disc ? 60 : 128));
    }
  }
  return p;
}

// The defaults run one denoising pass. Tests that need exact pixel counts or means pass zeros for
// the last three arguments, so that these steps leave the pixels as they were drawn.
QuantizeParams params(std::uint64_t k = 4, std::uint64_t denoise = 1, std::uint64_t smooth = 3,
                      double min_area = 5) {
  return QuantizeParams{k, denoise, smooth, min_area, 1.05, 0.91};
}

// Runs with a fresh flag that nobody raises, so a failed result here comes from the picture or the
// parameters and not from cancellation.
Expected<QuantizeResult> quantize(const Picture& p, const QuantizeParams& q) {
  return quantize_colours(p.rgba, p.width, p.height, q, CancelFlag());
}

TEST(QuantizeRandom, FirstStatesAreRoundedInDoublePrecision) {
  QuantizeRandom random;
  // The state is read before any draw, so this pins the seed itself and the loop below pins the
  // steps that follow from it.
  EXPECT_EQ(random.state(), 1'048'490'368u);
  const std::uint64_t expected[] = {2'131'149'824u, 1'033'479'168u, 1'650'656'256u, 660'661'248u};
  for (std::uint64_t state : expected) {
    // next() has to run before the state is read: it advances the state first and then returns
    // that new state divided by 2^31 - 1.
    const double draw = random.next();
    EXPECT_EQ(random.state(), state);
    EXPECT_EQ(draw, static_cast<double>(state) / 2147483647.0);
  }
  // Exact integer arithmetic would have given another first state.
  EXPECT_NE(2'131'149'824u, (1'048'490'368ull * 1'103'515'245ull + 12'345ull) & 0x7FFFFFFF);
  // The product is about 1.157e18, just above 2^60, where neighbouring doubles are 256 apart. The
  // exact low bits 2,131,149,753 therefore move up by 71 to 2,131,149,824, a multiple of 256.
  EXPECT_EQ(2'131'149'753u, (1'048'490'368ull * 1'103'515'245ull + 12'345ull) & 0x7FFFFFFF);
}

TEST(QuantizeColourMath, LinearisationTableFollowsTheFormula) {
  const auto& table = srgb_linear_table();
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    // Values 0 to 10 take the linear branch (10 / 255 is about 0.0392) and 11 is the first to use
    // the power (about 0.0431). The comparison is exact, so the table must be worked out in double
    // and narrowed to float once, at the end.
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    EXPECT_EQ(table[v], static_cast<float>(linear)) << v;
  }
}

TEST(QuantizeColourMath, CubeRootIsWithinOneUnitInTheLastPlace) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.2);
  for (int i = 0; i < 200000; ++i) {
    // The first half covers 0 to 1.2. The second half scales such values by powers of two from
    // -300 to 299, which exercises the handling of very small and very large exponents.
    const double x = i < 100000 ? unit(random)
                                : std::ldexp(unit(random), static_cast<int>(random() % 600) - 300);
    // The C library's own cube root may be a unit or more off; compare with
    // the extended-precision one rounded to double.
    const double ours = portable_cbrt(x);
    const double reference = static_cast<double>(std::cbrt(static_cast<long double>(x)));
    // For non-negative doubles, consecutive values have consecutive bit patterns, so the
    // difference of the patterns as integers counts the representable steps between the two roots.
    const auto distance =
        std::bit_cast<std::int64_t>(ours) - std::bit_cast<std::int64_t>(reference);
    ASSERT_LE(std::llabs(distance), 1) << x;
  }
  // One unit of error is allowed above, but perfect cubes and zero must come out exactly.
  EXPECT_EQ(portable_cbrt(8.0), 2.0);
  EXPECT_EQ(portable_cbrt(0.125), 0.5);
  EXPECT_EQ(portable_cbrt(27.0), 3.0);
  EXPECT_EQ(portable_cbrt(0.0), 0.0);
}

TEST(QuantizeColourMath, LabOfWhiteAndBlack) {
  const Lab white = srgb_to_lab(255, 255, 255);
  EXPECT_NEAR(white.L, 100.0f, 1e-3f);
  EXPECT_NEAR(white.a, 0.0f, 1e-2f);
  EXPECT_NEAR(white.b, 0.0f, 1e-2f);
  const Lab black = srgb_to_lab(0, 0, 0);
  EXPECT_NEAR(black.L, 0.0f, 1e-4f);
  // White and black would pass even if two channels were swapped, because they are neutral. A
  // saturated colour tells the channels apart.
  const Lab red = srgb_to_lab(255, 0, 0);
  EXPECT_NEAR(red.L, 53.24f, 0.01f);
  EXPECT_NEAR(red.a, 80.09f, 0.01f);
  EXPECT_NEAR(red.b, 67.20f, 0.01f);
}

// A cell's answer must be the brute-force nearest centre of each of its
// colours. Centre sets: k-means-like spreads, duplicates (a tie that no
// cell may settle), two centres a hair apart and centres between
// neighbouring colours. Every 11th cell is checked whole, every other
// cell at its two extreme corners.
TEST(QuantizeColourMath, CellAnswersAreEachColoursNearestCentre) {
  std::mt19937 random(11);
  // Unpacks 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99, as the narrowing casts drop the higher
  // bits.
  const auto lab_of = [](std::uint32_t rgb) {
    return srgb_to_lab(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                       static_cast<std::uint8_t>(rgb));
  };
  // The order matters: sets 0 to 2 are the random spreads, and the check on the number of decided
  // cells applies to those indices only. New special sets belong at the end.
  std::vector<std::vector<Lab>> sets;
  for (std::size_t count : {2, 4, 16}) {
    std::vector<Lab> centres;
    for (std::size_t c = 0; c < count; ++c) centres.push_back(lab_of(random() & 0xFFFFFF));
    sets.push_back(centres);
  }
  sets.push_back({lab_of(0x336699), lab_of(0xCC3311), lab_of(0x336699), lab_of(0x20F040)});
  Lab near = lab_of(0x808080);
  // Floats near this lightness, about 53.6, are roughly 4e-6 apart, so adding 1e-5 still gives a
  // different centre.
  near.L += 1e-5f;
  sets.push_back({lab_of(0x808080), near, lab_of(0x102030)});
  sets.push_back({lab_of(0x7F7F7F), lab_of(0x808080), lab_of(0x7F8080), lab_of(0xFFFFFF)});
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const std::vector<Lab>& centres = sets[s];
    NearestCentreCells cells(centres);
    std::size_t decided = 0;
    // A cell keeps the top six bits of each channel, which makes 2^18 cells of 4 * 4 * 4 = 64
    // colours each.
    for (std::uint32_t cell = 0; cell < (1u << 18); ++cell) {
      // Rebuilds the lowest colour of the cell. Cell 4161 is 1 * 4096 + 1 * 64 + 1 and gives (4,
      // 4, 4). The largest base is 252, so adding up to 3 below stays within a byte.
      const auto r = static_cast<std::uint8_t>((cell >> 12) << 2),
                 g = static_cast<std::uint8_t>(((cell >> 6) & 63) << 2),
                 b = static_cast<std::uint8_t>((cell & 63) << 2);
      const std::uint8_t answer = cells(r, g, b);
      // A mixed cell makes no claim about its colours, so there is nothing to compare. The count
      // of decided cells guards against a table that passes by answering mixed everywhere.
      if (answer == NearestCentreCells::kMixed) continue;
      ++decided;
      const int step = cell % 11 == 0 ? 1 : 3;
      for (int dr = 0; dr < 4; dr += step) {
        for (int dg = 0; dg < 4; dg += step) {
          for (int db = 0; db < 4; db += step) {
            // With step 3 the loops reach all eight corners. This keeps only (0, 0, 0) and (3, 3,
            // 3).
            if (step == 3 && (dr != dg || dg != db)) continue;
            const Lab colour =
                srgb_to_lab(static_cast<std::uint8_t>(r + dr), static_cast<std::uint8_t>(g + dg),
                            static_cast<std::uint8_t>(b + db));
            ASSERT_EQ(answer, nearest_lab_centre(colour, centres))
                << "set " << s << " colour " << int(r + dr) << "," << int(g + dg) << ","
                << int(b + db);
          }
        }
      }
    }
    // Most cells of spread centres are settled without converting a colour.
    if (s < 3) {
      EXPECT_GT(decided, (1u << 18) / 2) << "set " << s;
    }
  }
}

TEST(QuantizeDenoise, MatchesABruteForceMedian) {
  // The unequal sides, 37 and 23, would expose a mix-up of width and height.
  const Picture p = photo_like(37, 23, 3);
  auto once = median_denoise(p.rgba, p.width, p.height, 1, CancelFlag());
  ASSERT_TRUE(once);
  for (std::uint64_t y = 0; y < p.height; ++y) {
    for (std::uint64_t x = 0; x < p.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const std::size_t at = (y * p.width + x) * 4 + c;
        // Border pixels and the alpha channel must be copied unchanged, so the input byte stands
        // unless the condition below replaces it.
        std::uint8_t expected = p.rgba[at];
        if (c < 3 && x > 0 && y > 0 && x + 1 < p.width && y + 1 < p.height) {
          std::vector<std::uint8_t> block;
          for (int by = -1; by <= 1; ++by) {
            for (int bx = -1; bx <= 1; ++bx)
              block.push_back(p.rgba[((y + by) * p.width + x + bx) * 4 + c]);
          }
          // Index 4 is the fifth smallest of nine values, the median. Each channel is ranked on
          // its own, so the three results may come from different pixels.
          std::nth_element(block.begin(), block.begin() + 4, block.end());
          expected = block[4];
        }
        ASSERT_EQ((*once)[at], expected) << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(QuantizeDenoise, ASpeckVanishesAndTheBorderStays) {
  Picture p = flat(8, 8, 10, 20, 30);
  // The block around the speck holds eight values of 10 and one of 250, so its median is 10. The
  // speck at (0, 3) lies on the border, which has no full block.
  p.set(4, 4, 250, 250, 250);
  p.set(0, 3, 250, 250, 250);
  auto cleaned = median_denoise(p.rgba, 8, 8, 1, CancelFlag());
  ASSERT_TRUE(cleaned);
  EXPECT_EQ((*cleaned)[(4 * 8 + 4) * 4], 10);
  EXPECT_EQ((*cleaned)[(3 * 8 + 0) * 4], 250);
  auto untouched = median_denoise(p.rgba, 8, 8, 0, CancelFlag());
  EXPECT_EQ(*untouched, p.rgba);
}

TEST(QuantizeColours, EmptyPicturesFail) {
  // Alpha 127 still counts as transparent, while the next test shows 128 counting as opaque.
  for (std::uint8_t alpha : {0, 127}) {
    auto result = quantize(flat(8, 8, 200, 10, 10, alpha), params());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "EMPTY_IMAGE");
  }
}

TEST(QuantizeColours, OneOpaquePixel) {
  Picture p = flat(8, 8, 0, 0, 0, 127);
  p.set(3, 5, 12, 34, 56, 128);
  // Without denoising: the median would take the colour of the (black)
  // transparent neighbours.
  auto result = quantize(p, params(16, 0));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->palette.size(), 1u);
  // The hex text is the same colour as the three numbers: 12, 34 and 56 are 0c, 22 and 38.
  EXPECT_EQ(result->palette[0], (PaletteEntry{"#0c2238", 1, 12, 34, 56}));
  EXPECT_TRUE(result->transparent);
  // 0xFFFF stands for no background entry, and label -1 marks a transparent pixel.
  EXPECT_EQ(result->background, 0xFFFF);
  for (std::size_t i = 0; i < result->labels.size(); ++i) {
    EXPECT_EQ(result->labels[i], i == 5 * 8 + 3 ? 0 : -1);
  }
}

TEST(QuantizeColours, OneFlatColour) {
  auto result = quantize(flat(20, 10, 26, 43, 60), params(8));
  ASSERT_TRUE(result);
  // A larger requested number of colours must not split one flat colour: all 20 * 10 = 200 pixels
  // fall into one entry.
  ASSERT_EQ(result->palette.size(), 1u);
  EXPECT_EQ(result->palette[0], (PaletteEntry{"#1a2b3c", 200, 26, 43, 60}));
  EXPECT_EQ(result->background, 0);
  EXPECT_FALSE(result->transparent);
}

TEST(QuantizeColours, TwoColoursGiveTwoEntriesWhateverK) {
  Picture p = flat(16, 16, 240, 240, 240);
  for (std::uint64_t y = 4; y < 12; ++y) {
    for (std::uint64_t x = 4; x < 12; ++x) p.set(x, y, 200, 30, 30);
  }
  for (std::uint64_t k = 2; k <= 16; ++k) {
    auto result = quantize(p, params(k));
    ASSERT_TRUE(result) << k;
    ASSERT_EQ(result->palette.size(), 2u) << k;
    std::uint64_t total = 0;
    for (const auto& entry : result->palette) total += entry.count;
    // The split is not pinned, because one median pass already turns the square's corners grey:
    // the block around (4, 4) has four red and five grey pixels. The total must still be 16 * 16.
    EXPECT_EQ(total, 256u);
    // The border colour is the background.
    EXPECT_EQ(result->palette[result->background].hex, "#f0f0f0") << k;
  }
}

TEST(QuantizeColours, NearIdenticalColoursMerge) {
  auto split_picture = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Picture p = flat(8, 8, 100, 100, 100);
    for (std::uint64_t y = 0; y < 8; ++y) {
      for (std::uint64_t x = 4; x < 8; ++x) p.set(x, y, r, g, b);
    }
    return p;
  };
  // The halves differ by 2, 1 and 2, which is close enough to merge. Each half has 32 pixels, so
  // red averages (100 + 102) / 2 = 101.
  auto close = quantize(split_picture(102, 99, 102), params(2, 0, 0, 0));
  ASSERT_TRUE(close);
  ASSERT_EQ(close->palette.size(), 1u);
  // Channel means of the two halves, 99.5 rounding away from zero.
  EXPECT_EQ(close->palette[0], (PaletteEntry{"#656465", 64, 101, 100, 101}));
  // A difference of 3 in a single channel keeps the colours apart, although the merged pair above
  // differs by 5 in total. The limit therefore applies per channel and not to the sum.
  for (auto apart : {std::array<std::uint8_t, 3>{103, 100, 100}, {100, 97, 100}, {100, 100, 103}}) {
    auto result = quantize(split_picture(apart[0], apart[1], apart[2]), params(2, 0, 0, 0));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->palette.size(), 2u);
  }
}

TEST(QuantizeColours, BorderColourBecomesTheBackground) {
  Picture p = flat(100, 100, 30, 30, 200);
  for (std::uint64_t i = 0; i < 100; ++i) {
    p.set(i, 0, 250, 250, 0);
    p.set(i, 99, 250, 250, 0);
    p.set(0, i, 250, 250, 0);
    p.set(99, i, 250, 250, 0);
  }
  auto result = quantize(p, params(2, 0, 0, 0));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->palette.size(), 2u);
  EXPECT_EQ(result->palette[result->background].hex, "#fafa00");
  // The frame has 4 * 100 - 4 = 396 pixels against 9,604 inside, so the background is chosen by
  // the border and not by the larger count.
  EXPECT_LT(result->palette[result->background].count, 400u);
}

TEST(QuantizeColours, SameInputSameResult) {
  const Picture p = photo_like(160, 120, 11);
  for (const QuantizeParams& q : {params(), params(16, 2, 0, 20), params(2, 0, 6, 0)}) {
    auto first = quantize(p, q);
    auto second = quantize(p, q);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->labels, second->labels);
    EXPECT_EQ(first->palette, second->palette);
    EXPECT_EQ(first->background, second->background);
    // Every label is in the palette and every count matches the labels.
    std::vector<std::uint64_t> counts(first->palette.size(), 0);
    for (auto label : first->labels) {
      // The picture is fully opaque, so -1 must not appear. The range check also has to come
      // before the label is used as an index.
      ASSERT_GE(label, 0);
      ASSERT_LT(static_cast<std::size_t>(label), counts.size());
      ++counts[label];
    }
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(first->palette[i].count, counts[i]);
    EXPECT_LE(first->palette.size(), q.k);
  }
}

TEST(QuantizeColours, SmallRegionThreshold) {
  // The values fit width * height * (x / 1000)^2, rounded to the nearest integer: 270,400 *
  // 0.000025 = 6.76 gives 7, and 10,000 * 0.000025 = 0.25 gives 0.
  EXPECT_EQ(small_region_threshold(520, 520, 5), 7u);
  EXPECT_EQ(small_region_threshold(520, 520, 20), 108u);
  EXPECT_EQ(small_region_threshold(100, 100, 5), 0u);
  EXPECT_EQ(small_region_threshold(1280, 1280, 100), 16384u);
  EXPECT_EQ(small_region_threshold(8, 8, 0), 0u);
}

TEST(QuantizeColours, PaletteAverages) {
  // The input is three channel sums and a pixel count. Halves round up: 3 / 2, 5 / 2 and 1 / 2
  // become 2, 3 and 1.
  EXPECT_EQ(average_palette_colours({3, 5, 1, 2}), (PaletteEntry{"#020301", 2, 2, 3, 1}));
  // A count of zero must not divide by zero; the sum comes back as it is.
  EXPECT_EQ(average_palette_colours({7, 0, 0, 0}).r, 7);
  EXPECT_EQ(palette_hex(255, 0, 171), "#ff00ab");
}

TEST(QuantizeColours, CancelEndsTheWork) {
  CancelFlag cancel;
  // The flag is raised before the call, on a picture that is otherwise valid, so the error can
  // only come from the cancellation check.
  cancel.cancel();
  const Picture p = flat(8, 8, 1, 2, 3);
  auto result = quantize_colours(p.rgba, 8, 8, params(), cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Đã hủy dựng Maker.");
}

}  // namespace
}  // namespace brelvo::maker
