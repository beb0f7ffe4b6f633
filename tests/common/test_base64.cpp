/*
 * Checks the Base64 encoder and its strict decoder against each other and against fixed texts.
 * Encoding is compared byte for byte, and decoding has to return the same bytes or a failure that
 * says what was wrong. Each byte string has exactly one accepted spelling here, so missing
 * padding, whitespace and leftover bits are refused, not repaired.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"

namespace brelvo::base64 {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

struct RoundTrip {
  std::string bytes;
  std::string text;
};

// RFC 4648 section 10 test vectors.
const RoundTrip kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(encode(v.bytes), v.text);
    auto decoded = decode(v.text);
    ASSERT_TRUE(decoded) << v.text << ": " << decoded.error();
    EXPECT_EQ(as_text(*decoded), v.bytes);
    // The size is worked out from the text with its padding: "Zm8=" has four characters and one
    // padding character, which leaves two bytes.
    EXPECT_EQ(decoded_size(v.text), v.bytes.size());
  }
}

TEST(Base64, RoundTripsEveryByteValueAndEveryTailLength) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  // The lengths 250 to 256 give each remainder modulo 3, so the texts end with no, one or two
  // padding characters. The last round holds all 256 byte values.
  for (std::size_t cut = 250; cut <= 256; ++cut) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + cut);
    const std::string text = encode(part);
    EXPECT_EQ(text.size(), encoded_size(part.size()));
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, part);
  }
}

TEST(Base64, UsesPlusAndSlashAlphabet) {
  // The 24 bits split into 62, 63, 62, 63, the two values whose characters differ in the URL-safe
  // alphabet.
  const std::vector<std::uint8_t> bytes{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(encode(bytes), "+/+/");
  EXPECT_EQ(*decode("+/+/"), bytes);
}

TEST(Base64, RefusesNonCanonicalText) {
  const char* kBad[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm9vY",     // length not a multiple of 4
      "Zg==Zg==",  // padding in the middle
      "Z===",      // three padding characters
      "====",      // padding only
      "=Zg=",      // padding first
      "Zm9=v",     // character after padding
      "Zm 9v",     // space
      "Zm9v\n",    // line break
      "Zm9v\r\nZm9v", " Zm9v",
      "Zm9-",  // URL-safe alphabet is not accepted
      "Zm9_",         "Zm9*",
      "Zm\xC3\xA9",  // non-ASCII
      "QR==",        // trailing bits set in the one-byte tail
      "Zh==",
      "Zm9=",  // trailing bits set in the two-byte tail
      "Zm8/Zm9=",     "data:image/png;base64,Zm9v",
  };
  for (const char* text : kBad) {
    auto decoded = decode(text);
    EXPECT_FALSE(decoded) << "accepted: " << text;
  }
}

TEST(Base64, AcceptsZeroTrailingBits) {
  // The second Q is 010000: its upper two bits complete the byte 0x41 and its lower four are zero.
  // In "QR==" those four are 0001, hence the refusal above.
  EXPECT_EQ(as_text(*decode("QQ==")), "A");
  EXPECT_EQ(as_text(*decode("QUE=")), "AA");
}

TEST(Base64, RefusesEmbeddedNul) {
  // The explicit length keeps the bytes after the zero. Both lengths are multiples of 4, so the
  // length rule alone cannot refuse them.
  EXPECT_FALSE(decode(std::string("Zm9v\0AAA", 8)));
  EXPECT_FALSE(decode(std::string("Zm\0v", 4)));
}

TEST(Base64, FailureNamesTheOffendingPosition) {
  auto bad_char = decode("Zm9vZm#v");
  ASSERT_FALSE(bad_char);
  EXPECT_NE(bad_char.error().find("offset 6"), std::string::npos) << bad_char.error();

  auto bad_length = decode("Zm9vY");
  ASSERT_FALSE(bad_length);
  EXPECT_NE(bad_length.error().find("multiple of 4"), std::string::npos);

  auto bad_bits = decode("QR==");
  ASSERT_FALSE(bad_bits);
  EXPECT_NE(bad_bits.error().find("trailing bits"), std::string::npos);
}

}  // namespace
}  // namespace brelvo::base64
