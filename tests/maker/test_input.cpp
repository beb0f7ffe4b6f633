// Decoding of the request picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "maker/input.h"

namespace brelvo::maker {
namespace {

// The count is of raw bytes before encoding, so a test can state the decoded length it wants.
std::string zero_text(std::size_t bytes) {
  return base64::encode(std::string(bytes, '\0'));
}

// Success becomes "ok", so one string comparison covers both outcomes.
std::string failure(std::uint64_t width, std::uint64_t height, const std::string& rgba) {
  auto decoded = decode_maker_image(width, height, rgba);
  return decoded ? "ok" : decoded.error();
}

TEST(MakerPictureDecoding, SidesAndLengths) {
  // 256 bytes are 85 triples and one byte over: 86 groups of four characters, 344 in all.
  EXPECT_EQ(zero_text(256).size(), 344u);
  auto small = decode_maker_image(8, 8, zero_text(256));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), 256u);

  // 7 * 8 * 4 is 224, so the length agrees with the sides and only the side of 7 can be refused.
  EXPECT_EQ(failure(7, 8, zero_text(224)), "INVALID_MAKER_IMAGE");
  EXPECT_EQ(failure(8, 7, zero_text(224)), "INVALID_MAKER_IMAGE");
  EXPECT_EQ(failure(1281, 8, zero_text(1281 * 8 * 4)), "INVALID_MAKER_IMAGE");
  // Zero bytes would match a 0 x 0 picture, so the refusal has to come from the sides.
  EXPECT_EQ(failure(0, 0, ""), "INVALID_MAKER_IMAGE");
  EXPECT_EQ(failure(8, 8, zero_text(255)), "INVALID_IMAGE_LENGTH");
  EXPECT_EQ(failure(8, 8, zero_text(260)), "INVALID_IMAGE_LENGTH");
  // Empty text counts as valid Base64 of no bytes, hence the length error.
  EXPECT_EQ(failure(8, 8, ""), "INVALID_IMAGE_LENGTH");
}

TEST(MakerPictureDecoding, LargestPicture) {
  const std::string text = zero_text(1280 * 1280 * 4);
  // 6,553,600 bytes take 2,184,534 groups of four, which stays under the 8,800,000 character limit
  // tested below.
  EXPECT_EQ(text.size(), 8'738'136u);
  auto decoded = decode_maker_image(1280, 1280, text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 1280u * 1280 * 4);
}

TEST(MakerPictureDecoding, OnlyCanonicalStandardBase64) {
  std::string bytes(256, '\0');
  // Steps of 7 modulo 256 reach every byte value once. The first byte, 250, has 62 in its top six
  // bits, which encodes as '+'.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 250);
  const std::string good = base64::encode(bytes);
  ASSERT_EQ(failure(8, 8, good), "ok");
  // Without one of these characters url_safe would equal good and decode.
  ASSERT_NE(good.find_first_of("+/"), std::string::npos);

  std::string with_break = good;
  with_break.insert(76, "\n");
  std::string unpadded = good;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  std::string url_safe = good;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  std::string dirty_tail = good;  // "AA==" -> "AB==": unused bits set
  // The last character before "==" carries two data bits and four unused ones; 'B' is 1, which
  // sets an unused bit.
  dirty_tail[dirty_tail.size() - 3] = 'B';
  for (const std::string& bad :
       {with_break, unpadded, url_safe, dirty_tail, "data:image/png;base64," + good, " " + good}) {
    EXPECT_EQ(failure(8, 8, bad), "INVALID_MAKER_IMAGE") << bad.substr(0, 40);
  }
}

TEST(MakerPictureDecoding, OverlongTextIsRefusedBeforeDecoding) {
  // Valid Base64 (zero bytes), the shortest text past the limit that is
  // valid at all: only the length check can refuse it with this text
  // (decoded, it would fail with "INVALID_IMAGE_LENGTH").
  const std::string huge(8'800'004, 'A');
  ASSERT_TRUE(base64::decode(huge));
  EXPECT_EQ(failure(1280, 1280, huge), "INVALID_MAKER_IMAGE");
  // This decodes to 6,600,000 bytes, not 6,553,600, so the length error shows that text at the
  // limit is still decoded.
  const std::string at_limit(8'800'000, 'A');
  EXPECT_EQ(failure(1280, 1280, at_limit), "INVALID_IMAGE_LENGTH");
}

TEST(MakerPictureDecoding, ReadsARequestsImage) {
  struct Image {
    std::uint64_t width, height;
    std::string rgba;
  };
  struct Request {
    Image image;
  };
  // The types are local to this test, so the overload must accept any request shaped like this
  // one.
  Request request{{8, 8, zero_text(256)}};
  EXPECT_TRUE(decode_maker_image(request));
}

}  // namespace
}  // namespace brelvo::maker
