// The native maker text check.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/json.h"
#include "maker/text_check.h"

namespace brelvo::maker {
namespace {

// The smallest option with both members that text with letters needs; the tests add others to it.
json::Json text_option(const std::string& s) {
  return json::Json{{"s", s}, {"font", "BeVietnamProBold"}};
}

// Repeats whole strings, so a unit may be one character of several bytes or a letter with its
// combining marks.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(MakerTextSupportedNatively, LengthInUtf16Units) {
  EXPECT_TRUE(maker_text_supported_natively(text_option(repeat("a", 200))));
  EXPECT_FALSE(maker_text_supported_natively(text_option(repeat("a", 201))));
  // This character lies outside the basic plane and takes two UTF-16 units: 100 of them make 200,
  // and 101 make 202.
  EXPECT_TRUE(maker_text_supported_natively(text_option(repeat("\xF0\x9F\x98\x80", 100))));
  EXPECT_FALSE(maker_text_supported_natively(text_option(repeat("\xF0\x9F\x98\x80", 101))));
  // Precomposed "ệ" counts one unit; "e" with two combining marks counts three.
  EXPECT_TRUE(maker_text_supported_natively(text_option(repeat("\xE1\xBB\x87", 200))));
  // 67 x 3 = 201 is over the limit and 66 x 3 = 198 is under it, so the marks are counted as
  // written and not composed first.
  EXPECT_FALSE(maker_text_supported_natively(text_option(repeat("e\xCC\xA3\xCC\x82", 67))));
  EXPECT_TRUE(maker_text_supported_natively(text_option(repeat("e\xCC\xA3\xCC\x82", 66))));
}

// Blank text passes without a font and even with a curve that is refused for real text, so
// blankness is decided first.
TEST(MakerTextSupportedNatively, BlankTextNeedsNothingElse) {
  EXPECT_TRUE(maker_text_supported_natively(json::Json{{"s", "   "}}));
  EXPECT_TRUE(maker_text_supported_natively(json::Json{{"s", ""}, {"curve", 3}}));
  EXPECT_TRUE(maker_text_supported_natively(json::Json{{"s", "\t\xE3\x80\x80"}}));  // U+3000
}

TEST(MakerTextSupportedNatively, RefusedShapes) {
  EXPECT_FALSE(maker_text_supported_natively(json::Json{{"font", "BeVietnamProBold"}}));
  EXPECT_FALSE(maker_text_supported_natively(json::Json{{"s", 5}, {"font", "BeVietnamProBold"}}));
  EXPECT_FALSE(maker_text_supported_natively(json::Json("abc")));
  EXPECT_FALSE(maker_text_supported_natively(json::Json::array({"abc"})));
  // The name must match exactly, including its case.
  for (const char* font : {"BeVietnamPro", "bevietnamprobold"}) {
    EXPECT_FALSE(maker_text_supported_natively(json::Json{{"s", "Hi"}, {"font", font}})) << font;
  }
  EXPECT_FALSE(maker_text_supported_natively(json::Json{{"s", "Hi"}}));
}

TEST(MakerTextSupportedNatively, OptionMembers) {
  struct Case {
    const char* key;
    json::Json value;
    bool supported;
  };
  // Curve, offsets and smoothing must be zero if they are numbers, and -0.0 counts as zero. Values
  // of another type pass here, such as the text "2" or true, as do a numeric unit and a null side;
  // layout_maker_text refuses the latter two itself.
  const std::vector<Case> cases = {
      {"unit", "mm", true},     {"unit", "pt", true},       {"unit", "cm", false},
      {"unit", 5, true},        {"side", "top", true},      {"side", "left", true},
      {"side", "bottom", true}, {"side", "right", true},    {"side", "center", false},
      {"side", nullptr, true},  {"curve", 0, true},         {"curve", 0.0, true},
      {"curve", -0.0, true},    {"curve", 0.5, false},      {"offX", -1, false},
      {"offY", 2u, false},      {"plateSmooth", "2", true}, {"plateSmooth", 1, false},
      {"curve", true, true},
  };
  for (const Case& c : cases) {
    json::Json option = text_option("Hello");
    option[c.key] = c.value;
    EXPECT_EQ(maker_text_supported_natively(option), c.supported) << c.key << " " << c.value;
  }
}

// A listed field fails the check only if it is a number other than zero. Text, absent fields and
// fields outside the list are ignored, so an empty list gives true.
TEST(AllFieldsZero, NumbersOnly) {
  const std::array<std::string_view, 2> keys{"a", "b"};
  EXPECT_TRUE(all_fields_zero(json::Json{{"a", 0}, {"b", "x"}}, keys));
  EXPECT_FALSE(all_fields_zero(json::Json{{"a", 0}, {"b", 0.25}}, keys));
  EXPECT_TRUE(all_fields_zero(json::Json{{"c", 7}}, keys));
  EXPECT_TRUE(all_fields_zero(json::Json{{"a", 7}}, {}));
}

}  // namespace
}  // namespace brelvo::maker
