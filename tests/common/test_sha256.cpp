#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sha256.h"

namespace brelvo::sha256 {
namespace {

struct Vector {
  std::string input;
  const char* hex;
};

// FIPS 180-2 examples and the empty input.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
};

TEST(Sha256, KnownDigests) {
  for (const auto& v : kVectors) {
    auto hex = hex_digest(v.input);
    ASSERT_TRUE(hex) << hex.error();
    EXPECT_EQ(*hex, v.hex);
    auto bytes = digest(v.input);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(to_hex(*bytes), v.hex);
  }
}

TEST(Sha256, IncrementalMatchesOneShotAtEveryCut) {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  const std::string whole = *hex_digest(data);
  for (std::size_t cut : {0u, 1u, 63u, 64u, 65u, 999u, 1000u}) {
    Hasher hasher;
    hasher.update(std::string_view(data).substr(0, cut));
    hasher.update(std::string_view(data).substr(cut));
    auto result = hasher.finish();
    ASSERT_TRUE(result);
    EXPECT_EQ(to_hex(*result), whole) << cut;
  }
}

TEST(Sha256, MillionAs) {
  Hasher hasher;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) hasher.update(chunk);
  auto result = hasher.finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(to_hex(*result), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishTwiceIsAFailureNotAStaleDigest) {
  Hasher hasher;
  hasher.update("abc");
  ASSERT_TRUE(hasher.finish());
  EXPECT_FALSE(hasher.finish());

  Hasher moved_from;
  Hasher taker = std::move(moved_from);
  taker.update("abc");
  EXPECT_EQ(to_hex(*taker.finish()), kVectors[1].hex);
}

TEST(Sha256, HashesBinaryBytes) {
  const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x80, 0x7F};
  EXPECT_EQ(*hex_digest(bytes), *hex_digest(std::string_view("\x00\xFF\x80\x7F", 4)));
  EXPECT_EQ(to_hex(std::vector<std::uint8_t>{0x0A, 0xBC}), "0abc");
}

}  // namespace
}  // namespace brelvo::sha256
