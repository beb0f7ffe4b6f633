// The font file reader on the fixture fonts (tests/fonts/fixtures, made by
// make_fixtures.py): opening and refusing faces, metrics, names, the
// character map's subtables and their order, advances, TrueType simple and
// composite glyphs, CFF charstrings with subroutines, and the limits that
// keep a hostile file from running away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "font_test_support.h"
#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"

namespace brelvo::fonts {
namespace {

using testing::fixture;
using testing::RecordingBuilder;

// Glyph ids of tiny.ttf (the order of make_fixtures.py).
enum TinyGlyph : uint16_t {
  kNotdef = 0,
  kSpace = 1,
  kA = 2,
  kH = 3,
  kO = 4,
  kAcute = 5,
  kPlus = 6,
  kAacute = 7,
  kOscaled = 8,
  kOtwobytwo = 9,
  kNested = 10,
  kMatched = 11,
  kDeep0 = 12,
  kLoop = 22,
};
// Extra glyphs of tiny-cff.otf, after the seven simple ones.
enum CffGlyph : uint16_t { kCffSub = 7, kCffSelfCall = 8, kCffFlex = 9 };

FontFace open_fixture(const std::vector<uint8_t>& bytes) {
  auto face = FontFace::open(bytes);
  EXPECT_TRUE(face) << font_failure_name(face.error());
  return std::move(face).value();
}

std::string outline_text(const FontFace& face, uint16_t glyph) {
  RecordingBuilder builder;
  const auto box = face.outline_glyph(glyph, builder);
  if (!box) return builder.ops.empty() ? "none" : "none but " + builder.text();
  return builder.text();
}

TEST(FontFile, OpensFacesAndReadsTheirMetrics) {
  const auto tiny = fixture("tiny.ttf");
  const FontFace face = open_fixture(tiny);
  EXPECT_EQ(face.outline_kind(), OutlineKind::kTrueType);
  EXPECT_EQ(face.units_per_em(), 1000);
  EXPECT_EQ(face.ascender(), 800);
  EXPECT_EQ(face.descender(), -200);
  EXPECT_EQ(face.line_gap(), 90);
  EXPECT_EQ(face.cap_height(), std::optional<int16_t>(700));
  EXPECT_EQ(face.metrics().x_height, std::optional<int16_t>(500));
  EXPECT_EQ(face.glyph_count(), 23);
  EXPECT_TRUE(face.has_table("glyf"));
  EXPECT_FALSE(face.has_table("CFF "));
  EXPECT_EQ(face.bytes().data(), tiny.data());

  const auto v1 = fixture("os2-v1.ttf");
  EXPECT_EQ(open_fixture(v1).cap_height(), std::nullopt);

  const auto cff = fixture("tiny-cff.otf");
  const FontFace cff_face = open_fixture(cff);
  EXPECT_EQ(cff_face.outline_kind(), OutlineKind::kCff);
  EXPECT_EQ(cff_face.glyph_count(), 10);
  EXPECT_EQ(cff_face.cap_height(), std::optional<int16_t>(700));
}

TEST(FontFile, RefusesWhatIsNoFontOrHasNoOutlines) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    FontFailure failure;
  };
  const auto tiny = fixture("tiny.ttf");
  const Case cases[] = {
      {"empty", {}, FontFailure::kNotAFont},
      {"three bytes", {0, 1, 0}, FontFailure::kNotAFont},
      {"text",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'},
       FontFailure::kNotAFont},
      {"WOFF", {'w', 'O', 'F', 'F', 0, 1, 0, 0, 0, 0, 0, 0}, FontFailure::kNotAFont},
      {"header only", {0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0}, FontFailure::kDamagedTable},
      // A collection whose offsets run past the end is no collection, even
      // where its first offset could be read.
      {"collection cut short",
       {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       FontFailure::kNotAFont},
      {"no tables", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, FontFailure::kMissingTable},
      {"tiny cut short", std::vector<uint8_t>(tiny.begin(), tiny.begin() + 200),
       FontFailure::kDamagedTable},
      {"only CFF2 outlines", fixture("tiny-cff2.otf"), FontFailure::kNoGlyphOutlines},
      {"collection face 2", fixture("collection.ttc"), FontFailure::kNoSuchFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t index = std::string(c.name) == "collection face 2" ? 2 : 0;
    auto face = FontFace::open(c.bytes, index);
    ASSERT_FALSE(face);
    EXPECT_EQ(face.error(), c.failure) << font_failure_name(face.error());
  }
}

TEST(FontFile, OpensEachFaceOfACollection) {
  const auto ttc = fixture("collection.ttc");
  EXPECT_EQ(font_face_count(ttc), 2u);
  EXPECT_EQ(font_face_count(fixture("tiny.ttf")), 1u);
  EXPECT_EQ(font_face_count(std::vector<uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 9}), 0u);
  auto first = FontFace::open(ttc, 0);
  auto second = FontFace::open(ttc, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->outline_kind(), OutlineKind::kTrueType);
  EXPECT_EQ(second->outline_kind(), OutlineKind::kCff);
  EXPECT_EQ(outline_text(*first, kA), outline_text(*second, kA));
  EXPECT_FALSE(FontFace::open(fixture("tiny.ttf"), 1));
}

TEST(FontFile, NamesInTableOrder) {
  struct Case {
    const char* font;
    std::optional<std::string> family;
    std::optional<std::string> style;
  };
  const Case cases[] = {
      {"tiny.ttf", "Brelvo Tiny", "Regular"},
      // Typographic family and subfamily (16, 17) come before 1 and 2.
      {"names-typographic.ttf", "Brelvo Tiny", "Display Bold"},
      // Macintosh records are never read.
      {"names-mac-only.ttf", std::nullopt, std::nullopt},
      // An odd-length and an unpaired-surrogate record are passed over; a
      // Windows record with encoding 10 is never read.
      {"names-odd.ttf", "Brelvo Windows", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const auto bytes = fixture(c.font);
    const FontFace face = open_fixture(bytes);
    EXPECT_EQ(face.family_name(), c.family);
    EXPECT_EQ(face.style_name(), c.style);
    EXPECT_FALSE(face.name_records().empty());
  }
  const auto tiny = fixture("tiny.ttf");
  const FontFace face = open_fixture(tiny);
  EXPECT_EQ(face.full_name(), "Brelvo Tiny Regular");
  // Records keep the table's order and point into the font's bytes.
  const auto& records = face.name_records();
  for (std::size_t i = 1; i < records.size(); ++i)
    EXPECT_LE(records[i - 1].platform_id, records[i].platform_id);
  EXPECT_EQ(records.front().platform_id, 1);  // the Macintosh copies come first here
  EXPECT_GE(records.front().bytes.data(), tiny.data());
  EXPECT_LE(records.front().bytes.data() + records.front().bytes.size(), tiny.data() + tiny.size());
}

TEST(FontFile, CharacterMapSubtablesInTheFontsOrder) {
  struct Case {
    const char* font;
    char32_t character;
    std::optional<uint16_t> glyph;
  };
  const Case cases[] = {
      {"tiny.ttf", U'A', kA},
      {"tiny.ttf", U'\u00C1', kAacute},
      {"tiny.ttf", U'\U0001F600', kO},  // only in the 3/10 format 12 subtable
      {"tiny.ttf", U'Z', std::nullopt},
      {"tiny.ttf", U'\uE001', kLoop},
      // The first subtable that maps the character decides.
      {"cmap-12-first.ttf", U'A', kO},
      {"cmap-4-first.ttf", U'A', kA},
      {"cmap-12-first.ttf", U'H', kH},
      {"cmap-unicode.ttf", U'A', kA},
      {"cmap-mac.ttf", U'A', std::nullopt},
      // 3/10 format 4 is not read; 0/3 format 6, 3/1 format 0 and 3/10
      // format 13 are.
      {"cmap-formats.ttf", U'H', kH},
      {"cmap-formats.ttf", U'B', kO},
      {"cmap-formats.ttf", U'C', kH},
      {"cmap-formats.ttf", U'D', std::nullopt},
      {"cmap-formats.ttf", U'+', kPlus},
      {"cmap-formats.ttf", U'\uE100', kPlus},
      {"cmap-formats.ttf", U'\uE1FF', kPlus},
      {"cmap-formats.ttf", U'\uE200', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " U+" + std::to_string(static_cast<uint32_t>(c.character)));
    const auto bytes = fixture(c.font);
    const FontFace face = open_fixture(bytes);
    EXPECT_EQ(face.glyph_index(c.character), c.glyph);
    EXPECT_EQ(glyph_index_for_char(face, c.character), c.glyph);
  }

  const auto formats = fixture("cmap-formats.ttf");
  const FontFace face = open_fixture(formats);
  const auto& subtables = face.cmap_subtables();
  ASSERT_EQ(subtables.size(), 4u);
  EXPECT_EQ(subtables[0].format, 4);
  EXPECT_FALSE(subtables[0].maps_unicode);
  EXPECT_EQ(subtables[1].format, 6);
  EXPECT_TRUE(subtables[1].maps_unicode);
  EXPECT_EQ(face.glyph_index_in_subtable(0, U'H'), std::optional<uint16_t>(kO));

  // A Macintosh subtable is still readable on request.
  const auto mac = fixture("cmap-mac.ttf");
  const FontFace mac_face = open_fixture(mac);
  ASSERT_EQ(mac_face.cmap_subtables().size(), 1u);
  EXPECT_FALSE(mac_face.cmap_subtables()[0].maps_unicode);
  EXPECT_EQ(mac_face.glyph_index_in_subtable(0, 'A'), std::optional<uint16_t>(kA));
}

TEST(FontFile, Advances) {
  const auto tiny = fixture("tiny.ttf");
  const FontFace face = open_fixture(tiny);
  EXPECT_EQ(face.advance_width(kSpace), std::optional<uint16_t>(250));
  EXPECT_EQ(face.advance_width(kA), std::optional<uint16_t>(600));
  EXPECT_EQ(face.left_side_bearing(kH), std::optional<int16_t>(50));
  EXPECT_EQ(face.advance_width(23), std::nullopt);
}

TEST(FontFile, TrueTypeOutlines) {
  const auto tiny = fixture("tiny.ttf");
  const FontFace face = open_fixture(tiny);
  struct Case {
    uint16_t glyph;
    const char* outline;
  };
  const Case cases[] = {
      {kA, "M0 0 L300 700 L600 0 L0 0 Z M200 100 L400 100 L300 400 L200 100 Z"},
      {kSpace, "none"},
      // Off-curve points only: the start is the midpoint of the first and
      // last; an inner contour that starts off-curve starts at its last.
      {kO,
       "M300 0 Q600 0 600 350 Q600 700 300 700 Q0 700 0 350 Q0 0 300 0 Z "
       "M300 100 Q100 100 100 350 Q100 600 300 600 Q500 600 500 350 Q500 100 300 100 Z"},
      // Components: moved, scaled about the origin then moved, and placed by
      // matching the acute's point 1 to the A's apex.
      {kAacute,
       "M0 0 L300 700 L600 0 L0 0 Z M200 100 L400 100 L300 400 L200 100 Z "
       "M220 770 L370 920 L420 870 L220 770 Z"},
      {kOscaled,
       "M300 175 Q450 175 450 350 Q450 525 300 525 Q150 525 150 350 Q150 175 300 175 Z "
       "M300 225 Q200 225 200 350 Q200 475 300 475 Q400 475 400 350 Q400 225 300 225 Z"},
      {kMatched,
       "M0 0 L300 700 L600 0 L0 0 Z M200 100 L400 100 L300 400 L200 100 Z "
       "M150 550 L300 700 L350 650 L150 550 Z"},
      // Ten composites deep is past the limit; a glyph that names itself too.
      {kDeep0 + 9, "none"},
      {kLoop, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    EXPECT_EQ(outline_text(face, c.glyph), c.outline);
  }
}

TEST(FontFile, CffOutlines) {
  const auto cff = fixture("tiny-cff.otf");
  const FontFace face = open_fixture(cff);
  struct Case {
    uint16_t glyph;
    const char* outline;
  };
  const Case cases[] = {
      // The same straight contours as the TrueType face.
      {kA, "M0 0 L300 700 L600 0 L0 0 Z M200 100 L400 100 L300 400 L200 100 Z"},
      {kSpace, "none"},
      // Three sides from a local subroutine, the fourth from a global one
      // called inside it, behind a hint mask; the last side reaches the
      // start, so no closing side is added.
      {kCffSub, "M100 100 L500 100 L500 500 L100 500 L100 100 Z"},
      // A subroutine that calls itself ends at the depth limit.
      {kCffSelfCall, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    EXPECT_EQ(outline_text(face, c.glyph), c.outline);
  }
  RecordingBuilder o;
  const auto box = face.outline_glyph(kO, o);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (GlyphBox{0, 0, 600, 700}));
  EXPECT_EQ(o.ops.front().verb, 'M');
  EXPECT_EQ(
      std::count_if(o.ops.begin(), o.ops.end(), [](const auto& op) { return op.verb == 'C'; }), 8);
}

// CID-keyed faces: each glyph runs the local subroutines of the font
// dictionary that FDSelect (format 3 or 0) gives it.
TEST(FontFile, CidKeyedCffOutlines) {
  for (const char* name : {"tiny-cid.otf", "tiny-cid-fdselect0.otf"}) {
    SCOPED_TRACE(name);
    const auto bytes = fixture(name);
    const FontFace face = open_fixture(bytes);
    EXPECT_EQ(face.glyph_index(U'B'), std::optional<uint16_t>(2));
    EXPECT_EQ(outline_text(face, 1), outline_text(open_fixture(fixture("tiny-cff.otf")), kA));
    EXPECT_EQ(outline_text(face, 2), "M100 100 L500 100 L500 500 L100 500 L100 100 Z");
    EXPECT_EQ(outline_text(face, 3), "M100 100 L500 100 L300 400 L100 100 Z");
  }
}

TEST(FontFile, BoundingBoxesHoldEveryPoint) {
  const auto tiny = fixture("tiny.ttf");
  const FontFace face = open_fixture(tiny);
  RecordingBuilder builder;
  EXPECT_EQ(face.outline_glyph(kA, builder), (GlyphBox{0, 0, 600, 700}));
  // Off-curve points count: the O's control points reach the box corners.
  EXPECT_EQ(face.outline_glyph(kO, builder), (GlyphBox{0, 0, 600, 700}));
  // A rotated component has fractional points: the box is rounded outwards.
  const auto rotated = face.outline_glyph(kOtwobytwo, builder);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(face.outline_glyph(kSpace, builder), std::nullopt);
  EXPECT_EQ(face.outline_glyph(face.glyph_count(), builder), std::nullopt);
}

// Glyphs whose loca entries point past glyf or backwards, and a simple
// glyph whose point count runs past its data, have no outline; the face
// still answers for its other glyphs.
TEST(FontFile, DamagedGlyphsHaveNoOutline) {
  std::vector<uint8_t> bytes = fixture("tiny.ttf");
  const FontFace original = open_fixture(bytes);
  const std::string a_before = outline_text(original, kA);
  const auto table = [&](const char* name) {
    const std::size_t count = (bytes[4] << 8) | bytes[5];
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 12 + i * 16;
      if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == name)
        return std::size_t{(std::size_t{bytes[at + 8]} << 24) | (std::size_t{bytes[at + 9]} << 16) |
                           (std::size_t{bytes[at + 10]} << 8) | bytes[at + 11]};
    }
    return std::size_t{0};
  };
  const std::size_t loca = table("loca");
  const std::size_t glyf = table("glyf");
  ASSERT_NE(loca, 0u);
  // Short offsets (the fixture is small).
  ASSERT_EQ(bytes[50 + table("head")] * 256 + bytes[51 + table("head")], 0);
  // O's last contour end raised past its points.
  const std::size_t o_start = 2 * ((bytes[loca + kO * 2] << 8) | bytes[loca + kO * 2 + 1]);
  bytes[glyf + o_start + 12] = 0x7F;
  // The loca entry between Otwobytwo and nested moved far out: the first
  // now runs past glyf, the second ends before it starts.
  bytes[loca + (kOtwobytwo + 1) * 2] = 0xFF;
  const FontFace damaged = open_fixture(bytes);
  EXPECT_EQ(outline_text(damaged, kO), "none");
  EXPECT_EQ(outline_text(damaged, kOtwobytwo), "none");
  EXPECT_EQ(outline_text(damaged, kNested), "none");
  EXPECT_EQ(outline_text(damaged, kA), a_before);
}

}  // namespace
}  // namespace brelvo::fonts
