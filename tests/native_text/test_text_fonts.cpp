// The fonts of a text build: pack members by name, installed fonts by id,
// the texts of a missing font, a damaged pack and a vanished font, and a
// name keychain in every catalogue font through the real text program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "installed_fonts/installed_fonts.h"
#include "native_text/text_build.h"
#include "native_text/text_catalog.h"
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
  EXPECT_EQ(load_text_font("KhongCo.ttf", pack->bytes).error(),
            font_pack::not_found_text("KhongCo.ttf"));
  std::vector<std::uint8_t> damaged(pack->bytes.begin(), pack->bytes.begin() + 64);
  EXPECT_EQ(load_text_font("BeVietnamProBold.ttf", damaged).error(), font_pack::kInvalidPackText);
}

TEST(TextFonts, AnInstalledFontThatIsGoneAnswersTheRegistryText) {
  std::string id = "system:" + std::string(64, '0');
  EXPECT_EQ(load_text_font(id, {}).error(), installed_fonts::font_unavailable_error());
}

// One host builds them all, as a user trying fonts one after another would
// have it; the pack is read from the build's resource folder as the program
// reads it. One letter with a mark keeps the 139 builds cheap: decorative
// fonts with thousands of points per glyph take seconds for a whole word.
// The program's side is not instrumented, so under the sanitizers this
// would only repeat it more slowly.
TEST(TextFonts, EveryCatalogueFontBuildsANameKeychain) {
#if BRELVO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the same builds as the release run";
#endif
  auto catalog = text_catalog::parse_catalog(text_catalog::catalog_text());
  ASSERT_TRUE(catalog.has_value());
  const auto& fonts = (*catalog)["fonts"];
  ASSERT_EQ(fonts.size(), 139u);
  auto cache = std::make_shared<runtime::PoisonableMutex<TextCache>>();
  const std::filesystem::path resources = std::filesystem::path(BRELVO_BINARY_DIR) / "resources";
  CancelFlag cancel;
  std::uint64_t revision = 0;
  for (const auto& font : fonts) {
    const std::string name = font["value"].get<std::string>();
    TextRequest request{json::Json{{"chu", "à"}, {"font", name}, {"product", "moc-khoa"}},
                        ++revision};
    auto built = run_text_build(resources, "fonts", "job", request, cancel, cache);
    if (!built && built.error() == kTextProgramMissing) GTEST_SKIP() << built.error();
    ASSERT_TRUE(built.has_value()) << name << ": " << built.error();
    std::size_t triangles = 0;
    for (const auto& part : (*built)["parts"]) triangles += part["triangles"].size() / 9;
    EXPECT_GT(triangles, 50u) << name;
  }
}

}  // namespace
}  // namespace brelvo::native_text
