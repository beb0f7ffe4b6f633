// The glyph-set loader on the fixture fonts: which glyphs, their scale,
// fill, holes and centring, and every failure text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "fonts/glyph_outlines.h"
#include "fonts/glyph_set.h"

namespace brelvo::fonts {
namespace {

// Reads the file as raw bytes. One that can't be opened gives an empty vector and no error here,
// so a wrong name shows up only at the load.
std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(BRELVO_SOURCE_DIR) + "/tests/installed_fonts/fixtures/" + name,
                   std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The expected heights and widths further down are worked out for the default size of 10.
Expected<std::vector<Glyph>, std::string> load(const std::string& font, std::string_view text,
                                               double size = 10) {
  return load_font_face(fixture(font), text, size, CancelFlag());
}

std::vector<std::string> names(const std::vector<Glyph>& glyphs) {
  std::vector<std::string> out;
  for (const auto& g : glyphs) out.push_back(g.name);
  return out;
}

// Starts inside out, so the first point sets all four sides. A glyph without points keeps the
// infinities and can't pass a check of its width or height.
struct Box {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};
Box box_of(const Glyph& glyph) {
  Box b;
  for (const auto& region : glyph.regions) {
    for (const auto& p : region.outer) {
      b.min_x = std::min(b.min_x, p.x);
      b.max_x = std::max(b.max_x, p.x);
      b.min_y = std::min(b.min_y, p.y);
      b.max_y = std::max(b.max_y, p.y);
    }
  }
  return b;
}

TEST(GlyphSet, OneGlyphPerDistinctVisibleCharacter) {
  struct Case {
    std::string text;
    std::vector<std::string> glyphs;
  };
  // The order counts too: glyphs come in the order of first appearance. The U+FEFF case is split
  // into several literals because a hex escape takes in every hex digit after it: \xBF followed by
  // B would be read as \xBFB.
  const std::vector<Case> cases{
      {"AaA", {"A", "a"}},
      {"A A", {"A"}},
      {"e\xCC\x81 \xC3\xA9", {"\xC3\xA9"}},  // e + U+0301 and é: one glyph, composed
      {"\xC2\x85", {"\xC2\x85"}},            // U+0085 is looked up, not skipped
      {"\xEF\xBB\xBF"
       "B\xE3\x80\x80"
       "b",
       {"B", "b"}},
  };
  for (const Case& c : cases) {
    auto glyphs = load("sample.ttf", c.text);
    ASSERT_TRUE(glyphs.has_value()) << c.text << ": " << glyphs.error();
    EXPECT_EQ(names(*glyphs), c.glyphs) << c.text;
  }
}

TEST(GlyphSet, Failures) {
  struct Case {
    std::string font;
    std::string text;
    double size;
    std::string error;
  };
  const std::string invalid(kGlyphSetInvalidInputText);
  // Sizes from 3 to 40 and texts of 200 letters still pass, so these cases sit just outside; NaN
  // counts as outside too. The soft hyphen is mapped but has nothing to draw. In dense.ttf, Z
  // alone is over the limit for one glyph, while the 40 letters together break the one for the
  // whole set.
  const std::vector<Case> cases{
      {"sample.ttf", " \t\xEF\xBB\xBF", 10, std::string(kGlyphSetEmptyText)},
      {"sample.ttf", "", 10, std::string(kGlyphSetEmptyText)},
      {"sample.ttf", "AZ", 10, "Font không hỗ trợ ký tự: Z"},
      {"names-alpha.ttf", "A\xC2\x85", 10, "Font không hỗ trợ ký tự: \xC2\x85"},
      {"sample.ttf", "A\xC2\xAD", 10, "Ký tự không có đường bao: \xC2\xAD"},
      {"sample.ttf", "A", 2.999, invalid},
      {"sample.ttf", "A", 40.001, invalid},
      {"sample.ttf", "A", std::numeric_limits<double>::quiet_NaN(), invalid},
      {"sample.ttf", std::string(201, 'A'), 10, invalid},
      {"dense.ttf", "Z", 40, std::string(kGlyphSetGlyphLimitText)},
      {"dense.ttf", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 40,
       std::string(kGlyphSetTotalLimitText)},
  };
  for (const Case& c : cases) {
    auto glyphs = load(c.font, c.text, c.size);
    ASSERT_FALSE(glyphs.has_value()) << c.text;
    EXPECT_EQ(glyphs.error(), c.error) << c.font << " " << c.text;
  }
  EXPECT_TRUE(load("sample.ttf", std::string(200, 'A')).has_value());
  EXPECT_TRUE(load("sample.ttf", "A", 3).has_value());
  EXPECT_TRUE(load("sample.ttf", "A", 40).has_value());
  EXPECT_TRUE(load("dense.ttf", "abcdefghijklmnopqrstuvwxyzABC", 40).has_value());

  // 64 bytes are long enough to be tried as a font and then refused as none; 11 bytes are already
  // turned down as invalid input.
  std::vector<std::uint8_t> junk(64, 1);
  EXPECT_EQ(load_font_face(junk, "A", 10, CancelFlag()).error(), kGlyphSetNotAFontText);
  EXPECT_EQ(load_font_face(std::vector<std::uint8_t>(11, 0), "A", 10, CancelFlag()).error(),
            kGlyphSetInvalidInputText);
  // A font that loads elsewhere in this test, padded with zeros to one byte past the limit, so
  // that only its length can be the reason.
  std::vector<std::uint8_t> huge = fixture("sample.ttf");
  huge.resize(kMaxGlyphSetFontBytes + 1);
  EXPECT_EQ(load_font_face(huge, "A", 10, CancelFlag()).error(), kGlyphSetInvalidInputText);
  CancelFlag cancelled;
  cancelled.cancel();
  EXPECT_EQ(load_font_face(fixture("sample.ttf"), "A", 10, cancelled).error(),
            kGlyphSetCancelledText);
}

TEST(GlyphSet, CapitalHeightFallBacks) {
  // A is 700 units tall; the capital height is the OS/2 value (720), else
  // the top of H with its curve (750), else 0.7 em (700).
  const std::pair<const char*, double> cases[] = {
      {"sample.ttf", 700.0 * 10 / 720}, {"hcap.ttf", 700.0 * 10 / 750}, {"nocap.ttf", 10.0}};
  // The heights come to 9.722, 9.333 and 10. Snapping to steps of 0.0001 moves each edge by up to
  // 0.00005, so a height can be off by 0.0001, just within the tolerance.
  for (const auto& [font, height] : cases) {
    auto glyphs = load(font, "A");
    ASSERT_TRUE(glyphs.has_value()) << font;
    Box b = box_of((*glyphs)[0]);
    EXPECT_NEAR(b.max_y - b.min_y, height, 1.5e-4) << font;
  }
  // Without a cap height the em square is 10 / 0.7 mm at size 10: A is 600 units wide.
  Box b = box_of((*load("nocap.ttf", "A"))[0]);
  EXPECT_NEAR(b.max_x - b.min_x, 0.6 * 10 / 0.7, 1.5e-4);
}

TEST(GlyphSet, FillMergesOverlapsAndFindsHoles) {
  auto glyphs = load("sample.ttf", "HOe@");
  ASSERT_TRUE(glyphs.has_value()) << glyphs.error();
  const Glyph& h = (*glyphs)[0];
  ASSERT_EQ(h.regions.size(), 1u);  // three overlapping bars
  EXPECT_TRUE(h.regions[0].holes.empty());
  for (std::size_t i : {1u, 2u}) {
    const Glyph& g = (*glyphs)[i];
    ASSERT_EQ(g.regions.size(), 1u) << g.name;
    ASSERT_EQ(g.regions[0].holes.size(), 1u) << g.name;
    EXPECT_GT(signed_area(g.regions[0].outer), 0) << g.name;
    EXPECT_LT(signed_area(g.regions[0].holes[0]), 0) << g.name;
  }
  // The inner ring's hole lies inside both outers: it joins the smaller one.
  const Glyph& at = (*glyphs)[3];
  ASSERT_EQ(at.regions.size(), 2u);
  for (const Region& r : at.regions) EXPECT_EQ(r.holes.size(), 1u);
  const Region& small = signed_area(at.regions[0].outer) < signed_area(at.regions[1].outer)
                            ? at.regions[0]
                            : at.regions[1];
  // Hole areas are negative, so this says that the hole is smaller than the smaller outer contour:
  // with areas of 10 and -4, -4 > -10 holds. The bigger ring's hole encloses the whole inner ring
  // and would fail.
  EXPECT_GT(signed_area(small.holes[0]), -signed_area(small.outer));
}

TEST(GlyphSet, PointsAreSnappedAndEachGlyphIsCentred) {
  // At 7.3 one font unit is 7.3 / 720 mm, so scaled points fall between the grid steps and need
  // the snapping.
  auto glyphs = load("sample.ttf", "AaB", 7.3);
  ASSERT_TRUE(glyphs.has_value());
  for (const Glyph& g : *glyphs) {
    Box b = box_of(g);
    // The sum of two opposite sides is twice the centre, so 2e-4 lets the centre be one grid step
    // off.
    EXPECT_NEAR(b.min_x + b.max_x, 0, 2e-4) << g.name;
    EXPECT_NEAR(b.min_y + b.max_y, 0, 2e-4) << g.name;
    for (const Region& r : g.regions) {
      for (const auto& p : r.outer) {
        EXPECT_EQ(snap_to_grid(p.x), p.x);
        EXPECT_EQ(snap_to_grid(p.y), p.y);
      }
    }
  }
  EXPECT_EQ(snap_to_grid(0.00005), 0.0001);  // halves go up
  EXPECT_EQ(snap_to_grid(-0.00004), 0.0);
}

}  // namespace
}  // namespace brelvo::fonts
