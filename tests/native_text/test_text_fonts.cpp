// The fonts of a text build: pack members by name, installed fonts by id,
// and the texts of a missing font, a damaged pack and a vanished font.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed_fonts/installed_fonts.h"
#include "native_text/text_build.h"
#include "resources/font_pack_file.h"
#include "storage/font_pack.h"

namespace brelvo::native_text {
namespace {

TEST(TextFonts, PackMembersAndTheirFailures) {
  auto pack =
      resources::read_font_pack_file(std::filesystem::path(BRELVO_BINARY_DIR) / "resources");
  ASSERT_TRUE(pack.has_value()) << pack.error();
  auto font = load_text_font("BeVietnamProBold.ttf", pack->bytes);
  ASSERT_TRUE(font.has_value()) << font.error();
  EXPECT_EQ(font->name, "BeVietnamProBold.ttf");
  EXPECT_EQ(font->bytes,
            std::vector<std::uint8_t>(
                font_pack::read_font_pack(pack->bytes, "BeVietnamProBold.ttf")->begin(),
                font_pack::read_font_pack(pack->bytes, "BeVietnamProBold.ttf")->end()));
  EXPECT_EQ(load_text_font("Agbalumo.ttf", pack->bytes).error(),
            font_pack::not_found_text("Agbalumo.ttf"));
  std::vector<std::uint8_t> damaged(pack->bytes.begin(), pack->bytes.begin() + 64);
  EXPECT_EQ(load_text_font("BeVietnamProBold.ttf", damaged).error(), font_pack::kInvalidPackText);
}

TEST(TextFonts, AnInstalledFontThatIsGoneAnswersTheRegistryText) {
  std::string id = "system:" + std::string(64, '0');
  EXPECT_EQ(load_text_font(id, {}).error(), installed_fonts::font_unavailable_error());
}

}  // namespace
}  // namespace brelvo::native_text
