// The font of a full maker build: the font key, when bytes are needed,
// installed fonts by id, and pack fonts read from a real font pack file
// and kept in the font cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/json.h"
#include "native_maker/maker_fonts.h"
#include "storage/font_pack.h"

namespace brelvo {
namespace {

namespace fs = std::filesystem;

MakerRequest request_with(std::string mode, json::Json text, json::JsonMap values = {}) {
  MakerRequest request;
  request.mode = std::move(mode);
  if (!text.is_null()) request.text = std::move(text);
  request.values = std::move(values);
  return request;
}

TEST(MakerFontRules, NameTheFontAndTellWhenItsBytesAreNeeded) {
  auto keychain = request_with("keychain", nullptr);
  EXPECT_EQ(maker_font_key(keychain), "BeVietnamProBold");
  EXPECT_FALSE(*maker_font_needed(keychain));
  EXPECT_FALSE(*maker_font_needed(request_with("keychain", {{"s", " \t "}})));
  EXPECT_TRUE(*maker_font_needed(request_with("keychain", {{"s", "A"}})));
  EXPECT_EQ(maker_font_key(request_with("keychain", {{"s", "A"}, {"font", ""}})), "");
  EXPECT_EQ(maker_font_key(request_with("keychain", {{"font", 5}})), "BeVietnamProBold");

  auto charm = [](json::Json keys_on, json::Json letters) {
    return request_with("charmclick", nullptr, {{"ccPhim", keys_on}, {"ccChu", letters}});
  };
  EXPECT_TRUE(*maker_font_needed(charm(true, "AB")));
  EXPECT_FALSE(*maker_font_needed(charm(true, "")));
  EXPECT_FALSE(maker_font_needed(charm("true", "AB")).value_or(false));
  EXPECT_FALSE(*maker_font_needed(charm(false, "AB")));
}

TEST(MakerFontRules, SystemIdsAndPackMemberNames) {
  const std::string digits(64, 'a');
  EXPECT_TRUE(is_system_font_id("system:" + digits));
  EXPECT_FALSE(is_system_font_id("system:" + digits.substr(1)));
  EXPECT_FALSE(is_system_font_id("system:A" + digits.substr(1)));
  EXPECT_EQ(pack_member_name("KanitBlack.TTF"), "KanitBlack.TTF");
  EXPECT_EQ(pack_member_name("KanitBlack"), "KanitBlack.ttf");
  EXPECT_EQ(pack_member_name("a.otf"), "a.otf");
}

// A font pack with the given members, each holding its name's bytes.
std::vector<std::uint8_t> font_pack(const std::vector<std::string>& names,
                                    const std::string& suffix) {
  json::Json table = json::Json::array();
  std::string data;
  for (const auto& name : names) {
    table.push_back(
        {{"name", name}, {"offset", data.size()}, {"length", name.size() + suffix.size()}});
    data += name + suffix;
  }
  std::string header = json::dump(table);
  std::vector<std::uint8_t> pack(font_pack::kMagic.begin(), font_pack::kMagic.end());
  auto n = static_cast<std::uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) pack.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  pack.insert(pack.end(), header.begin(), header.end());
  pack.insert(pack.end(), data.begin(), data.end());
  return pack;
}

class PackFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brelvo-fonts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    environment_.resource_folder = [this]() -> Expected<fs::path> { return folder_; };
    environment_.read_installed_font =
        [this](std::string_view id) -> Expected<std::vector<std::uint8_t>> {
      ++installed_reads_;
      return std::vector<std::uint8_t>(id.begin(), id.end());
    };
    write_pack({"BeVietnamProBold.ttf", "KanitBlack.otf", "KanitBlack.TTF"});
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_pack(const std::vector<std::string>& names, const std::string& suffix = "") {
    auto bytes = font_pack(names, suffix);
    std::ofstream out(folder_ / kCharacterFontPackFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  Expected<MakerFont> resolve(std::string_view font, std::string_view owner = "owner") {
    return resolve_maker_font(request_with("keychain", {{"s", "A"}, {"font", font}}), owner, cache_,
                              environment_);
  }
  std::string bytes_of(const MakerFont& font) {
    return std::string(font.bytes->view().begin(), font.bytes->view().end());
  }

  fs::path folder_;
  MakerEnvironment environment_;
  runtime::PoisonableMutex<MakerFontCache> cache_;
  int installed_reads_ = 0;
};

TEST_F(PackFonts, ReadsMembersByTheNameRulesAndKeepsTheLastOne) {
  auto font = resolve("BeVietnamProBold");
  ASSERT_TRUE(font) << font.error();
  EXPECT_EQ(bytes_of(*font), "BeVietnamProBold.ttf");
  {
    auto locked = cache_.lock();
    ASSERT_TRUE((*locked)->entry);
    EXPECT_TRUE((*locked)->entry->key.starts_with("owner:"));
  }
  EXPECT_EQ(bytes_of(*resolve("KanitBlack")), "KanitBlack.otf");
  EXPECT_EQ(bytes_of(*resolve("KanitBlack.TTF")), "KanitBlack.TTF");
  auto missing = resolve("Kanit.ttf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Không tìm thấy font Kanit.ttf.otf trong gói tài nguyên.");
  // The failure left the last entry in place.
  EXPECT_TRUE((*cache_.lock())->entry->key.ends_with(":KanitBlack.TTF"));
}

TEST_F(PackFonts, RefusesKeysThatLeaveThePack) {
  const std::vector<std::string> keys = {
      "a..b", "a/b", "a\\b", "a\nb", "", std::string(161, 'k'), "a\xC2\x85"};
  for (const std::string& key : keys) {
    auto font = resolve(key);
    ASSERT_FALSE(font) << key;
    EXPECT_EQ(font.error(), "UNSUPPORTED_FONT") << key;
  }
  auto long_key = resolve(std::string(160, 'k'));
  ASSERT_FALSE(long_key);
  EXPECT_NE(long_key.error(), "UNSUPPORTED_FONT");
}

TEST_F(PackFonts, AChangedPackIsReadAgain) {
  ASSERT_TRUE(resolve("BeVietnamProBold"));
  write_pack({"BeVietnamProBold.ttf", "Other.ttf"}, "-2");
  auto again = resolve("BeVietnamProBold");
  ASSERT_TRUE(again);
  EXPECT_EQ(bytes_of(*again), "BeVietnamProBold.ttf-2");
  ASSERT_TRUE(resolve("Other"));
  fs::remove(folder_ / kCharacterFontPackFile);
  EXPECT_FALSE(resolve("Other"));
}

TEST_F(PackFonts, InstalledFontsAreReadEveryTimeAndNeverCached) {
  const std::string id = "system:" + std::string(64, 'b');
  ASSERT_TRUE(resolve(id));
  ASSERT_TRUE(resolve(id));
  EXPECT_EQ(installed_reads_, 2);
  EXPECT_FALSE((*cache_.lock())->entry);
}

TEST_F(PackFonts, APoisonedCacheIsReported) {
  {
    auto locked = cache_.lock();
    locked->poison();
  }
  auto font = resolve("BeVietnamProBold");
  ASSERT_FALSE(font);
  EXPECT_EQ(font.error(), "Cache font không khả dụng.");
}

}  // namespace
}  // namespace brelvo
