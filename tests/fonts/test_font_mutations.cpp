// Damaged fonts through the fuzz entry (fuzz/fuzz_font_file.cpp): every
// prefix of the fixture fonts and a fixed set of mutations of them. The
// entry aborts on a broken promise of the reader (an unbalanced or
// non-finite outline, a glyph id out of range, too many points);
// AddressSanitizer catches stray reads in the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "font_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace brelvo::fonts {
namespace {

using testing::fixture;

const std::vector<std::string> kSeeds = {"tiny.ttf",         "tiny-cff.otf",      "collection.ttc",
                                         "cmap-formats.ttf", "cmap-12-first.ttf", "names-odd.ttf"};

TEST(FontMutations, EveryPrefixOfTheFixtures) {
  for (const char* name : {"tiny.ttf", "tiny-cff.otf", "tiny-cid.otf", "collection.ttc"}) {
    const std::vector<std::uint8_t> whole = fixture(name);
    ASSERT_FALSE(whole.empty()) << name;
    for (std::size_t length = 0; length < whole.size(); ++length)
      LLVMFuzzerTestOneInput(whole.data(), length);
  }
}

TEST(FontMutations, MutatedFixturesKeepTheReadersPromises) {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& name : kSeeds) seeds.push_back(fixture(name));
  std::mt19937 random(20261216);
  const std::uint16_t extremes[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE};
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::uint8_t> font = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits && font.size() > 4; ++e) {
      const std::size_t at = random() % (font.size() - 3);
      switch (random() % 5) {
        case 0:  // one byte
          font[at] = static_cast<std::uint8_t>(random());
          break;
        case 1: {  // a 16-bit count, offset or coordinate at an even place
          const std::uint16_t value = extremes[random() % std::size(extremes)];
          const std::size_t even = at & ~std::size_t{1};
          font[even] = static_cast<std::uint8_t>(value >> 8);
          font[even + 1] = static_cast<std::uint8_t>(value);
          break;
        }
        case 2:  // a 32-bit offset moved a little
          font[at & ~std::size_t{3}] ^= static_cast<std::uint8_t>(1u << (random() % 8));
          break;
        case 3:  // a run copied from elsewhere in the file
        {
          const std::size_t from = random() % (font.size() - 3);
          const std::size_t length =
              std::min<std::size_t>(1 + random() % 32, font.size() - std::max(at, from));
          for (std::size_t i = 0; i < length; ++i) font[at + i] = font[from + i];
          break;
        }
        case 4:  // cut short
          font.resize(at + 4);
          break;
      }
    }
    LLVMFuzzerTestOneInput(font.data(), font.size());
  }
}

}  // namespace
}  // namespace brelvo::fonts
