/*
 * Runs whole builds through build_keycap_blocking and checks what comes back: objects and parts,
 * legend heights, and the errors for cancelled, invalid, oversized and too dense input. Input
 * comes from input_of, with a bed of 256 and a gap of 2 unless a test changes them. Triangles are
 * flat lists of nine floats, x, y, z per corner, which z_range and triangles_of index directly.
 * The ceiling test measures one keycap first and derives its glyph counts from that.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/unicode.h"
#include "keycap/keycap_builder.h"
#include "keycap/keycap_validation.h"
#include "keycap/plate_layout.h"
#include "mesh_check.h"

namespace brelvo::keycap {
namespace {

using testing::letter_o;

KeycapInput input_of(std::string mode, double height, std::vector<Glyph> glyphs) {
  return {{std::move(mode), height, 256, 2, "#102030", "#f0e0d0"}, std::move(glyphs)};
}

// z is every third float: 2, 5, 8 and so on. An empty list returns {1e9, -1e9}, low above high, so
// it cannot pass for a real range.
std::pair<float, float> z_range(const std::vector<float>& triangles) {
  float low = 1e9f, high = -1e9f;
  for (std::size_t i = 2; i < triangles.size(); i += 3) {
    low = std::min(low, triangles[i]);
    high = std::max(high, triangles[i]);
  }
  return {low, high};
}

TEST(BuildKeycap, MakesOneObjectPerGlyphWithItsBodyBeforeItsLegend) {
  auto result = build_keycap_blocking(
      input_of("kham", 5,
               {{"O", {letter_o()}}, {"Ấ", {}}, {"I", {{testing::square_ring(0, 0, 1), {}}}}}),
      CancelFlag());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->objects.size(), 3u);
  const auto& o = result->objects[0];
  EXPECT_EQ(o.name, "O");
  ASSERT_EQ(o.parts.size(), 2u);
  EXPECT_EQ(o.parts[0].name, "Thân O");
  EXPECT_EQ(o.parts[0].color, "#102030");
  EXPECT_EQ(o.parts[1].name, "Chữ O");
  EXPECT_EQ(o.parts[1].color, "#f0e0d0");
  // Pockets 1.2 mm deep at height 5: the legend fills z 4.8 to 6.
  EXPECT_EQ(z_range(o.parts[1].triangles), std::make_pair(4.8f, 6.0f));
  EXPECT_EQ(testing::open_edges(o.parts[0].triangles), 0u);
  const auto& empty = result->objects[1];
  EXPECT_EQ(empty.name, "Ấ");
  ASSERT_EQ(empty.parts.size(), 1u);
  EXPECT_EQ(empty.parts[0].name, "Thân Ấ");
  // 1,530 triangles for the body without its top, plus 52 - 2 = 50 for a plain top over the
  // 52-point outline.
  EXPECT_EQ(empty.parts[0].triangles.size() / 9, 1580u);
  EXPECT_EQ(result->objects[2].name, "I");
  // The flat list holds the parts of all objects: 2 + 1 + 2.
  EXPECT_EQ(result->parts.size(), 5u);
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_FLOAT_EQ(result->measurements.day, 6);
}

TEST(BuildKeycap, LegendMeasuresFollowTheMode) {
  const struct {
    const char* mode;
    double height;
    float low, high;
  } cases[] = {
      {"kham", 0.2, 5.8f, 6}, {"kham", 1.2, 4.8f, 6}, {"noi", 5, 6, 11}, {"noi", 0.2, 6, 6.2f}};
  for (const auto& c : cases) {
    auto result =
        build_keycap_blocking(input_of(c.mode, c.height, {{"O", {letter_o()}}}), CancelFlag());
    ASSERT_TRUE(result) << result.error();
    const auto [low, high] = z_range(result->objects[0].parts[1].triangles);
    EXPECT_FLOAT_EQ(low, c.low) << c.mode << c.height;
    EXPECT_FLOAT_EQ(high, c.high) << c.mode << c.height;
    if (std::string(c.mode) == "noi") {
      EXPECT_FLOAT_EQ(result->measurements.day, c.high);
    }
  }
}

TEST(BuildKeycap, ACancelBeforeTheStartWinsOverInvalidInput) {
  CancelFlag cancel;
  cancel.cancel();
  // Mode, height and glyph list are all invalid, so only a cancel check that runs before
  // validation can give this answer.
  auto result = build_keycap_blocking(input_of("KHAM", 99, {}), cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kKeycapCancelled);
  auto invalid = build_keycap_blocking(input_of("KHAM", 1, {{"A", {}}}), CancelFlag());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), kKeycapSettingsInvalid);
}

TEST(BuildKeycap, AKeycapTooLargeForTheBedFails) {
  KeycapInput input = input_of("noi", 1, {{"A", {}}});
  input.parameters.bed = 80;
  // A legend reaching 40 mm out makes the keycap 50.6 mm deep: still fits.
  input.glyphs[0].regions.push_back({{{-1, -1}, {1, -1}, {0, 40}}, {}});
  EXPECT_TRUE(build_keycap_blocking(input, CancelFlag()));
  // Now 70 + 10.6 = 80.6 mm deep, more than the 70 mm that a bed of 80 leaves with 5 mm free at
  // each edge.
  input.glyphs[0].regions[0].outer[2] = {0, 70};
  auto result = build_keycap_blocking(input, CancelFlag());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kObjectTooLarge);
}

// A square plate pierced by 133 small triangles: 403 points that make
// some 5,300 triangles in mode "kham", so that 80,000 points can reach the
// ceiling.
Glyph pierced_glyph(std::string name) {
  Region region{testing::square_ring(0, 0, 9), {}};
  for (int i = 0; i < 133; ++i) {
    // Fourteen holes to a row, 1.2 apart and 0.6 wide. The small shifts keep neighbours from
    // lining up exactly, yet leave at least 0.56 between them, so no holes touch.
    const double x = -8.2 + (i % 14) * 1.2 + 0.01 * (i % 5),
                 y = -8.2 + (i / 14) * 1.2 + 0.013 * (i % 3);
    region.holes.push_back({{x, y}, {x + 0.3, y + 0.7}, {x + 0.6, y + 0.05}});
  }
  return {std::move(name), {region}};
}

// Each glyph takes the next code point as its name, because validation refuses duplicate names.
std::vector<Glyph> pierced_glyphs(std::size_t count) {
  std::vector<Glyph> glyphs;
  for (char32_t c = 0x4E00; glyphs.size() < count; ++c) {
    std::string name;
    unicode::append_utf8(name, c);
    glyphs.push_back(pierced_glyph(name));
  }
  return glyphs;
}

std::uint64_t triangles_of(const CharacterResult& result) {
  std::uint64_t total = 0;
  for (const auto& part : result.parts) total += part.triangles.size() / 9;
  return total;
}

TEST(BuildKeycap, TheTriangleCeilingFailsAtTheKeycapThatCrossesIt) {
  auto one = build_keycap_blocking(input_of("kham", 1, pierced_glyphs(1)), CancelFlag());
  ASSERT_TRUE(one) << one.error();
  // By the counts the legend tests use: body 1,530, top 56, islands 133, walls 806 and floor 667,
  // then 806 + 2 * 667 for the legend, 5,332 in all.
  const std::uint64_t per_keycap = triangles_of(*one);
  ASSERT_GT(per_keycap, 5000u);
  const std::size_t fitting = kMaxBuildTriangles / per_keycap;
  // 80,000 / 403 is 198 in whole numbers, so at most 197 glyphs with 79,391 points are built. Past
  // that, the limit on points would answer before the triangle ceiling.
  ASSERT_LT(fitting + 1, 80'000u / 403);

  auto under = build_keycap_blocking(input_of("kham", 1, pierced_glyphs(fitting)), CancelFlag());
  ASSERT_TRUE(under) << under.error();
  EXPECT_EQ(triangles_of(*under), fitting * per_keycap);
  auto over = build_keycap_blocking(input_of("kham", 1, pierced_glyphs(fitting + 1)), CancelFlag());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kTooManyTriangles);
}

}  // namespace
}  // namespace brelvo::keycap
