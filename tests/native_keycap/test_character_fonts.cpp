// Where a character product's font comes from: the custom font, an
// installed font, or the pack member named after the font key; the texts
// of each failure, and what the builder is then handed.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "installed_fonts/installed_fonts.h"
#include "keycap_rig.h"
#include "native_keycap/character_product.h"
#include "records/character_records.h"
#include "storage/font_pack.h"

namespace brelvo {
namespace {

using json::Json;
using testing::FontTree;
using testing::KeycapRig;

constexpr const char* kBuilt =
    "ok {\"parts\":[],\"objects\":[],\"measurements\":"
    "{\"rong\":0.0,\"cao\":0.0,\"day\":0.0},\"warnings\":[]}";

std::string glyphs_text(const std::vector<Glyph>& glyphs) {
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& glyph : glyphs) write_record(out, glyph);
  out.end_array();
  return text;
}

class CharacterFonts : public KeycapRig {
 protected:
  void SetUp() override {
    KeycapRig::SetUp();
    record_builds();
  }
  std::string build(Json request_value, std::string product = "keycap") {
    return call("build_local_character_product", product_args(std::move(request_value), product));
  }
  // The glyphs the keycap builder was last handed.
  std::string last_glyphs() {
    auto s = seen();
    return s.keycap ? glyphs_text(s.keycap->glyphs) : "none";
  }
};

TEST_F(CharacterFonts, PackMembersAreNamedAfterTheFontKey) {
  ASSERT_EQ(build(request("AB", "Sample")), kBuilt);
  const std::string sample = last_glyphs();
  EXPECT_NE(sample.find("\"name\":\"B\""), std::string::npos) << sample;
  struct Case {
    std::string font;
    std::string answer;
  };
  auto missing = [](const std::string& member) { return font_pack::not_found_text(member); };
  const std::vector<Case> cases = {
      {"Sample.ttf", kBuilt},
      {"Cff.otf", kBuilt},
      // Any letter case counts as an ending; the name is then used as it is.
      {"Sample.TTF", missing("Sample.TTF")},
      {"sample", missing("sample.ttf")},
      {"Cff", missing("Cff.ttf")},
      {"Sample.woff", missing("Sample.woff.ttf")},
      {"", missing(".ttf")},
      // Upper-case digits are no installed-font id: looked up in the pack.
      {"system:" + std::string(64, 'A'), missing("system:" + std::string(64, 'A') + ".ttf")},
  };
  for (const auto& c : cases) EXPECT_EQ(build(request("AB", c.font)), c.answer) << c.font;
  ASSERT_EQ(build(request("AB", "Sample.ttf")), kBuilt);
  EXPECT_EQ(last_glyphs(), sample);
}

TEST_F(CharacterFonts, TheWholePackIsTheBufferAndAFaultyPackIsNamed) {
  CharacterRequest r;
  r.font = "Cff.otf";
  auto font = read_character_font(r, folder_);
  ASSERT_TRUE(font) << font.error();
  const auto pack = testing::fixture_bytes("sample-cff.otf");
  EXPECT_EQ(font->face.size(), pack.size());
  // The member is used where it lies in the pack, not copied.
  EXPECT_GE(font->face.data(), font->buffer.data());
  EXPECT_LE(font->face.data() + font->face.size(), font->buffer.data() + font->buffer.size());
  EXPECT_GT(font->buffer.size(), font->face.size());
  font->buffer.wipe();
  for (std::uint8_t byte : font->buffer.view()) ASSERT_EQ(byte, 0);

  write_pack("KVTFONT1 not a pack");
  EXPECT_EQ(build(request()), std::string(font_pack::kInvalidPackText));
  std::filesystem::remove(folder_ / std::string(resources::kCharactersFontPackFile));
  EXPECT_EQ(build(request()), std::string(resources::kFontPackMissingText));
  EXPECT_TRUE(slot_empty());
}

TEST_F(CharacterFonts, ACustomFontIsUsedInsteadOfTheKey) {
  FontTree no_installed_fonts;
  const auto bytes = testing::fixture_bytes("sample.ttf");
  const std::string data = base64::encode(bytes);
  ASSERT_EQ(build(request("AB", "Sample")), kBuilt);
  const std::string from_pack = last_glyphs();
  // An installed-font id that names no font is not read at all.
  Json custom = request("AB", "system:" + std::string(64, 'a'));
  custom["fontData"] = data;
  ASSERT_EQ(build(custom), kBuilt);
  EXPECT_EQ(last_glyphs(), from_pack);

  const std::string unpadded = data.substr(0, data.find_last_not_of('=') + 1);
  ASSERT_NE(unpadded, data) << "the fixture's Base64 must end in padding";
  std::string broken = data;
  broken.insert(76, "\n");
  for (const std::string& text : {unpadded, broken, std::string("A==="), std::string("AB=="),
                                  std::string("QUI=QUI="), std::string("Zm9v YmFy")}) {
    custom["fontData"] = text;
    EXPECT_EQ(build(custom), std::string(kCustomFontInvalid)) << text;
  }
  // 1,398,104 characters: with "==" exactly 1 MB, without it 2 bytes more.
  std::string largest(kMaxCharacterFontDataBytes - 2, 'A');
  custom["fontData"] = largest + "==";
  EXPECT_EQ(build(custom), "Không đọc được font TTF/OTF.");
  custom["fontData"] = largest + "AA";
  EXPECT_EQ(build(custom), std::string(kCustomFontSize));
  // "" is no custom font: the key is used.
  custom["fontData"] = "";
  EXPECT_EQ(build(custom), "Font máy tính không còn khả dụng. Hãy tải lại danh sách font.");
}

TEST_F(CharacterFonts, AnInstalledFontIsReadByItsId) {
  FontTree tree;
  tree.add(tree.system1(), "sample.ttf", "sample.ttf");
  const std::string id = installed_fonts::font_id_digest(testing::fixture_bytes("sample.ttf"));
  ASSERT_TRUE(installed_fonts::is_system_font_id(id)) << id;
  ASSERT_EQ(build(request("AB", id)), kBuilt);
  const std::string installed = last_glyphs();
  ASSERT_EQ(build(request("AB", "Sample")), kBuilt);
  EXPECT_EQ(last_glyphs(), installed);
  EXPECT_EQ(build(request("AB", "system:" + std::string(64, 'b'))),
            "Font máy tính không còn khả dụng. Hãy tải lại danh sách font.");
}

TEST_F(CharacterFonts, TheBuilderGetsTheRequestsParametersAndTheGlyphs) {
  Json charm = request("ABA", "Sample", 12);
  charm["charm"] = {{"dang", "tron"}, {"lo", {{"d", 6}}}};
  ASSERT_EQ(build(charm, "charm"), kBuilt);
  auto s = seen();
  ASSERT_TRUE(s.charm.has_value());
  const CharmParameters& p = s.charm->parameters;
  EXPECT_EQ(p.mode, "noi");
  EXPECT_EQ(p.height, 1.5);
  EXPECT_EQ(p.bed, 200.0);
  EXPECT_EQ(p.gap, 2.0);
  EXPECT_EQ(p.baseColor, "#ffffff");
  EXPECT_EQ(p.textColor, "#000000");
  EXPECT_EQ(p.size, 12.0);
  EXPECT_EQ(p.charm.dang, "tron");
  EXPECT_EQ(p.charm.lo.d, 6.0);
  EXPECT_EQ(p.charm.lo.vat, 0.6);
  ASSERT_EQ(s.charm->glyphs.size(), 2u);  // one per distinct letter
  EXPECT_EQ(s.charm->glyphs[0].name, "A");

  // For a keycap the charm changes nothing; the size acts through the glyphs.
  ASSERT_EQ(build(request("AB", "Sample", 12)), kBuilt);
  const std::string plain = last_glyphs();
  KeycapParameters kp = seen().keycap->parameters;
  EXPECT_EQ(kp.mode, "noi");
  EXPECT_EQ(kp.textColor, "#000000");
  ASSERT_EQ(build(charm), kBuilt);
  EXPECT_EQ(last_glyphs(), plain);
  ASSERT_EQ(build(request("AB", "Sample", 20)), kBuilt);
  EXPECT_NE(last_glyphs(), plain);
}

TEST_F(CharacterFonts, TheGlyphLoadersTextsPassThrough) {
  EXPECT_EQ(build(request("  ", "Sample")), "Bộ ký tự không có nội dung.");
  CharacterRequest r;
  r.text = "AB";
  r.font = "Sample";
  r.size = 8;
  CancelFlag cancelled;
  cancelled.cancel();
  auto outcome =
      build_character_product_blocking("keycap", r, folder_, cancelled, nullptr, state_->builders);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Đã huỷ đọc font.");
  EXPECT_EQ(seen().calls, 0);
}

}  // namespace
}  // namespace brelvo
