#include <gtest/gtest.h>

#include <string>

#include "common/unicode.h"

namespace brelvo::unicode {
namespace {

TEST(Unicode, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t", true},  // Tiếng Việt
      {"\xF0\x9F\x98\x80", true},                  // U+1F600
      {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF
      {"\xEF\xBB\xBF", true},                      // U+FEFF
      {std::string("a\0b", 3), true},
      {"\x80", false},              // lone continuation
      {"\xC3", false},              // truncated
      {"\xE1\xBA", false},          // truncated
      {"\xC0\xAF", false},          // overlong "/"
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE1\xBAz", false},  // bad third byte
      {"\xF0\x9F\x98z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// Runs of ASCII are passed eight bytes at a time: a bad or truncated
// sequence is still found at every offset, and good ones pass there.
TEST(Unicode, Utf8ValidityAtEveryOffsetOfLongTexts) {
  const std::string ascii = "0123456789abcdefghij";
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string head = ascii.substr(0, at);
    const std::string tail = ascii.substr(at);
    EXPECT_TRUE(is_valid_utf8(head + "\xE1\xBA\xBF" + tail)) << at;
    EXPECT_FALSE(is_valid_utf8(head + "\x80" + tail)) << at;
    EXPECT_FALSE(is_valid_utf8(head + "\xED\xA0\x80" + tail)) << at;
    EXPECT_FALSE(is_valid_utf8(ascii + head + "\xE1\xBA")) << at;
  }
}

TEST(Unicode, DecodeAndEncodeAgree) {
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u1EBF', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    append_utf8(text, c);
    std::size_t pos = 0;
    auto decoded = next_code_point(text, pos);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c);
    EXPECT_EQ(pos, text.size());
  }
  std::string surrogate;
  append_utf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\xEF\xBF\xBD");

  std::size_t pos = 1;
  EXPECT_FALSE(next_code_point("a\x80", pos));
  EXPECT_EQ(pos, 1u);
}

TEST(Unicode, WhiteSpaceIsExactlyTheWhiteSpaceProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t not_white[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x7F,   0x84,  0x86,
                                0x180E, 0x1FFF, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x3001};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<int>(c);
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<int>(c);
}

TEST(Unicode, Trim) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {"\t\n\v\f\r abc\r\n", "abc"},
      {"a b", "a b"},
      {"  a \n b  ", "a \n b"},
      {"\xC2\x85"
       "abc"
       "\xC2\xA0",
       "abc"},  // U+0085, U+00A0
      {"\xE3\x80\x80"
       "abc"
       "\xE2\x80\xAF\xE2\x81\x9F",
       "abc"},  // U+3000 / U+202F U+205F
      {"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", "x"},
      {"\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "abc"},  // U+FEFF is kept
      {"\xE2\x80\x8B"
       "abc",
       "\xE2\x80\x8B"
       "abc"},                             // U+200B is kept
      {" \xE1\xBA\xBF ", "\xE1\xBA\xBF"},  // ế
      {"   ", ""},
      {"\xE3\x80\x80", ""},
      {" \x80 ", "\x80"},  // ill-formed stays
      {"\xC2 ", "\xC2"},   // truncated lead at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
  EXPECT_TRUE(is_blank(" \t\xE3\x80\x80"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" \xEF\xBB\xBF "));
}

TEST(Unicode, Counts) {
  struct Case {
    std::string text;
    std::size_t code_points;
    std::size_t utf16_units;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"\xE1\xBA\xBF", 1, 1},       // ế
      {"e\xCC\x82\xCC\x81", 3, 3},  // e + two combining marks
      {"\xF0\x9F\x98\x80", 1, 2},   // emoji outside the BMP
      {"a\xF0\x9F\x98\x80"
       "b",
       3, 4},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2, 4},  // thumbs up + skin tone
      {"\xEF\xBF\xBF", 1, 1},                      // U+FFFF is in the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_code_points(c.text), c.code_points) << c.text;
    EXPECT_EQ(count_utf16_units(c.text), c.utf16_units) << c.text;
  }
}

TEST(Unicode, Nfc) {
  struct Case {
    std::string text;
    std::string nfc;
  };
  const Case cases[] = {
      {"", ""},
      {"ascii only", "ascii only"},
      {"e\xCC\x82\xCC\x81", "\xE1\xBA\xBF"},        // e + circumflex + acute -> ế
      {"Vie\xCC\xA3\xCC\x82t", "Vi\xE1\xBB\x87t"},  // marks in canonical-reordered order
      {"\xE1\xBA\xBF", "\xE1\xBA\xBF"},             // already composed
      {"\xE2\x84\xAB", "\xC3\x85"},                 // ANGSTROM SIGN -> Å (singleton)
      {"\xE1\xBA\x9B\xCC\xA3", "\xE1\xBA\x9B\xCC\xA3"},
      {"\xEF\xBC\xA1", "\xEF\xBC\xA1"},  // compatibility forms are kept (not NFKC)
      {std::string("a\0e\xCC\x81", 5), std::string("a\0\xC3\xA9", 4)},
  };
  for (const auto& c : cases) {
    auto nfc = to_nfc(c.text);
    ASSERT_TRUE(nfc) << nfc.error();
    EXPECT_EQ(*nfc, c.nfc) << c.text;
  }
  EXPECT_FALSE(to_nfc("bad \xC0\xAF"));
}

TEST(Unicode, NfcBeforeCountingShortensDecomposedText) {
  std::string decomposed;
  for (int i = 0; i < 80; ++i) decomposed += "e\xCC\x82\xCC\x81";
  EXPECT_EQ(count_code_points(decomposed), 240u);
  EXPECT_EQ(count_code_points(*to_nfc(decomposed)), 80u);
}

}  // namespace
}  // namespace brelvo::unicode
