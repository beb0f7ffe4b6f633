/*
 * Checks which error validate_keycap_input gives for each kind of bad input, and which one wins
 * when several apply. Each case in the table changes a fresh copy of valid_input, so a failure
 * comes from that change alone. The limits are tested from both sides, the last value that passes
 * and the first that fails. The order that shows is settings and glyph count first, then the
 * glyphs one after another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "common/unicode.h"
#include "keycap/keycap_validation.h"
#include "mesh_check.h"

namespace brelvo::keycap {
namespace {

// One glyph with a single four-point ring; the cases on point totals rely on that 4.
KeycapInput valid_input() {
  KeycapInput input;
  input.parameters = {"kham", 1, 200, 2, "#ffffff", "#000000"};
  input.glyphs.push_back({"A", {{testing::square_ring(0, 0, 2), {}}}});
  return input;
}

Glyph glyph_named(std::string name) {
  return {std::move(name), {{testing::square_ring(0, 0, 2), {}}}};
}

// All points lie on the x axis with x from 0 to 6. Such a ring has no area, yet it passes:
// validation looks at the number of points and their range, not at the shape.
Ring ring_of(std::size_t points) {
  Ring ring;
  for (std::size_t i = 0; i < points; ++i) ring.push_back({static_cast<double>(i % 7), 0});
  return ring;
}

// what only labels failures; change edits the input in place.
struct Case {
  const char* what;
  std::function<void(KeycapInput&)> change;
  const char* answer;  // nullptr: passes
};

TEST(ValidateKeycapInput, AnswersTheFirstFailureOfEachKind) {
  // Comparisons such as < and > are false for NaN, so a check written as "too small or too large"
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Kept as plain pointers so that nullptr in the same column can mean a pass.
  const char* settings = kKeycapSettingsInvalid.data();
  const char* names = kGlyphSetInvalid.data();
  const char* outlines = kTooManyOutlines.data();
  const char* ring = kOutlineInvalid.data();
  const std::vector<Case> cases = {
      {"as made", [](KeycapInput&) {}, nullptr},
      {"mode noi", [](KeycapInput& in) { in.parameters.mode = "noi"; }, nullptr},
      {"mode Kham", [](KeycapInput& in) { in.parameters.mode = "Kham"; }, settings},
      {"mode kham+space", [](KeycapInput& in) { in.parameters.mode = "kham "; }, settings},
      {"height 0.2", [](KeycapInput& in) { in.parameters.height = 0.2; }, nullptr},
      {"height 5", [](KeycapInput& in) { in.parameters.height = 5; }, nullptr},
      {"height 0.19", [](KeycapInput& in) { in.parameters.height = 0.19; }, settings},
      {"height 5.01", [](KeycapInput& in) { in.parameters.height = 5.01; }, settings},
      {"height NaN", [=](KeycapInput& in) { in.parameters.height = nan; }, settings},
      {"bed 80", [](KeycapInput& in) { in.parameters.bed = 80; }, nullptr},
      {"bed 400", [](KeycapInput& in) { in.parameters.bed = 400; }, nullptr},
      {"bed 79.9", [](KeycapInput& in) { in.parameters.bed = 79.9; }, settings},
      {"bed inf", [=](KeycapInput& in) { in.parameters.bed = inf; }, settings},
      {"gap 0", [](KeycapInput& in) { in.parameters.gap = 0; }, nullptr},
      {"gap 20", [](KeycapInput& in) { in.parameters.gap = 20; }, nullptr},
      {"gap -0.0001", [](KeycapInput& in) { in.parameters.gap = -0.0001; }, settings},
      {"colour mixed case", [](KeycapInput& in) { in.parameters.baseColor = "#A1b2C3"; }, nullptr},
      {"colour short", [](KeycapInput& in) { in.parameters.baseColor = "#abc"; }, settings},
      {"colour no #", [](KeycapInput& in) { in.parameters.textColor = "a1b2c3f"; }, settings},
      {"colour + space", [](KeycapInput& in) { in.parameters.textColor = "#a1b2c3 "; }, settings},
      {"no glyph", [](KeycapInput& in) { in.glyphs.clear(); }, settings},
      {"200 glyphs",
       [](KeycapInput& in) {
         // The names must differ, or the duplicate check would answer; glyphs without regions are
         // allowed, so the limit on the count is tested alone. The case with 201 repeats one name
         // and still gets the settings error, so the count is checked before the names.
         in.glyphs.clear();
         for (char32_t c = 0x4E00; in.glyphs.size() < 200; ++c) {
           std::string name;
           unicode::append_utf8(name, c);
           in.glyphs.push_back({name, {}});
         }
       },
       nullptr},
      {"201 glyphs", [](KeycapInput& in) { in.glyphs.resize(201, glyph_named("B")); }, settings},
      {"bad settings before bad glyph",
       [](KeycapInput& in) {
         // Both the gap and the name are bad; the settings are checked before any glyph.
         in.parameters.gap = 21;
         in.glyphs[0].name = "";
       },
       settings},
      {"three-byte name", [](KeycapInput& in) { in.glyphs[0].name = "Ấ"; }, nullptr},
      {"two characters", [](KeycapInput& in) { in.glyphs[0].name = "AB"; }, names},
      {"empty name", [](KeycapInput& in) { in.glyphs[0].name = ""; }, names},
      {"space name", [](KeycapInput& in) { in.glyphs[0].name = " "; }, names},
      {"no-break space", [](KeycapInput& in) { in.glyphs[0].name = "\u00A0"; }, names},
      {"ill-formed name", [](KeycapInput& in) { in.glyphs[0].name = "\xC3"; }, names},
      {"duplicate", [](KeycapInput& in) { in.glyphs.push_back(glyph_named("A")); }, names},
      {"no region", [](KeycapInput& in) { in.glyphs[0].regions.clear(); }, nullptr},
      {"500 regions",
       [](KeycapInput& in) { in.glyphs[0].regions.resize(500, in.glyphs[0].regions[0]); }, nullptr},
      {"501 regions",
       [](KeycapInput& in) { in.glyphs[0].regions.resize(501, in.glyphs[0].regions[0]); }, names},
      {"500 holes", [](KeycapInput& in) { in.glyphs[0].regions[0].holes.resize(500, ring_of(3)); },
       nullptr},
      {"501 holes before a short outer",
       [](KeycapInput& in) {
         // The short ring alone would give the ring error, so the number of holes is checked
         // before the points.
         in.glyphs[0].regions[0].outer.resize(2);
         in.glyphs[0].regions[0].holes.resize(501, ring_of(3));
       },
       outlines},
      {"two-point ring", [](KeycapInput& in) { in.glyphs[0].regions[0].outer.resize(2); }, ring},
      {"two-point hole",
       [](KeycapInput& in) { in.glyphs[0].regions[0].holes.push_back(ring_of(2)); }, ring},
      {"x 200.0001",
       [](KeycapInput& in) {
         // Just past the limit of 200 on a coordinate; the limit itself passes, as (-200, 200)
         // shows.
         in.glyphs[0].regions[0].outer[1] = {200.0001, 0};
       },
       ring},
      {"y NaN", [=](KeycapInput& in) { in.glyphs[0].regions[0].outer[2].y = nan; }, ring},
      {"(-200, 200)",
       [](KeycapInput& in) {
         in.glyphs[0].regions[0].outer[1] = {-200, 200};
       },
       nullptr},
      {"80,000 points",
       [](KeycapInput& in) {
         // 4 outer points + 39,996 in the hole + 40,000 in the second glyph make exactly 80,000.
         // Holes count, and the total runs across glyphs.
         in.glyphs[0].regions[0].holes.push_back(ring_of(40'000 - 4));
         in.glyphs.push_back({"B", {{ring_of(40'000), {}}}});
       },
       nullptr},
      {"80,001 points across glyphs",
       [](KeycapInput& in) {
         // One point more than above, which gives the ring error, not the one for too many
         // outlines.
         in.glyphs[0].regions[0].holes.push_back(ring_of(40'000 - 4));
         in.glyphs.push_back({"B", {{ring_of(40'001), {}}}});
       },
       ring},
      {"bad ring before a later bad name",
       [](KeycapInput& in) {
         // The first glyph's rings are checked before the second glyph's name, so glyphs are
         // handled one by one and not in a pass over all names first.
         in.glyphs[0].regions[0].outer.resize(2);
         in.glyphs.push_back(glyph_named("AB"));
       },
       ring},
      {"bad name before a later bad ring",
       [](KeycapInput& in) {
         in.glyphs[0].name = "AB";
         in.glyphs.push_back({"B", {{ring_of(2), {}}}});
       },
       names},
  };
  for (const auto& c : cases) {
    // Made anew each time, so that no case sees the changes of an earlier one.
    KeycapInput input = valid_input();
    c.change(input);
    auto result = validate_keycap_input(input);
    if (c.answer == nullptr) {
      // The message after << is evaluated only when the check fails, so error() is not called on a
      // valid result.
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.answer) << c.what;
    }
  }
}

TEST(IsHexColor, WantsAHashAndSixAsciiHexDigits) {
  EXPECT_TRUE(is_hex_color("#0aF9c3"));
  // The last text holds a full-width digit one, three bytes in UTF-8, which must not count as a
  // digit. Its literal is split because a \x escape takes in every hex digit that follows.
  for (const char* text : {"", "#", "#12345", "#1234567", "#12345g", "012345", "#12 345",
                           "#\xEF\xBC\x91"
                           "2345"}) {
    EXPECT_FALSE(is_hex_color(text)) << text;
  }
}

}  // namespace
}  // namespace brelvo::keycap
