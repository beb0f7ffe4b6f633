// Keycaps of every Vietnamese letter, outlined from a real font by the
// glyph-set loader, checked closed part by part, their legends sliced plate
// by plate and one whole keycap sliced in PrusaSlicer from the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../support/external_tools.h"
#include "fonts/glyph_set.h"
#include "keycap/keycap_builder.h"
#include "mesh_check.h"

extern char** environ;

namespace brelvo::keycap {
namespace {

namespace fs = std::filesystem;
using ::brelvo::testing::run_tool;
using ::brelvo::testing::write_stl;

constexpr const char* kSlicer = "/usr/bin/prusa-slicer";
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* const kLetterSets[] = {
    "AÀÁẢÃẠĂẰẮẲẴẶÂẦẤẨẪẬBCDĐEÈÉẺẼẸÊỀẾỂỄỆGHIÌÍỈĨỊKLMNOÒÓỎÕỌÔỒỐỔỖỘƠỜỚỞỠỢPQRSTUÙÚỦŨỤƯỪỨỬỮỰVXYỲÝỶỸỴ",
    "aàáảãạăằắẳẵặâầấẩẫậbcdđeèéẻẽẹêềếểễệghiìíỉĩịklmnoòóỏõọôồốổỗộơờớởỡợpqrstuùúủũụưừứửữựvxyỳýỷỹỵ",
};

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeycapSlicing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brelvo-keycaps-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

TEST_F(KeycapSlicing, EveryVietnameseLetterFromARealFontSlices) {
  if (access(kSlicer, X_OK) != 0) GTEST_SKIP() << "prusa-slicer is not installed";
  if (!fs::exists(kFont)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::vector<std::uint8_t> font = read_bytes(kFont);
  const double bed = 200;
  for (const char* letters : kLetterSets) {
    auto glyphs = fonts::load_font_face(font, letters, 7, CancelFlag());
    ASSERT_TRUE(glyphs) << glyphs.error();
    ASSERT_EQ(glyphs->size(), 89u);
    KeycapInput input{{"kham", 0.8, bed, 2, "#1f2937", "#f59e0b"}, std::move(glyphs).value()};
    auto built = build_keycap_blocking(input, CancelFlag());
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built->objects.size(), 89u);

    // Every part is checked closed here; the slicer gets every legend,
    // plate by plate (moved back onto the first plate's square), and the
    // keycap of the most detailed letter whole. The bodies differ only in
    // their tops, so one whole keycap stands for them.
    std::map<std::uint64_t, std::vector<float>> legends;
    const CharacterObject* richest = nullptr;
    for (const auto& object : built->objects) {
      ASSERT_EQ(object.parts.size(), 2u) << object.name;
      for (const auto& part : object.parts) {
        EXPECT_EQ(testing::open_edges(part.triangles), 0u) << part.name;
        EXPECT_GT(testing::signed_volume(part.triangles), 0) << part.name;
      }
      const auto& legend = object.parts[1].triangles;
      auto& floats = legends[object.plate];
      floats.insert(floats.end(), legend.begin(), legend.end());
      if (!richest || legend.size() > richest->parts[1].triangles.size()) richest = &object;
    }
    ASSERT_EQ(legends.size(), 2u);
    std::vector<std::pair<std::string, std::vector<float>>> models;
    for (auto& [plate, floats] : legends) {
      for (std::size_t i = 0; i < floats.size(); i += 3) floats[i] -= float(plate * bed * 1.2);
      models.emplace_back("legends" + std::to_string(plate), std::move(floats));
    }
    std::vector<float> whole = richest->parts[0].triangles;
    whole.insert(whole.end(), richest->parts[1].triangles.begin(),
                 richest->parts[1].triangles.end());
    models.emplace_back("keycap", std::move(whole));
    for (const auto& [name, floats] : models) {
      const fs::path stl = folder_ / (name + ".stl");
      const fs::path gcode = folder_ / (name + ".gcode");
      write_stl(stl, floats);
      const std::string bed_shape = "0x0,200x0,200x200,0x200";
      ASSERT_EQ(run_tool({kSlicer, "--export-gcode", "--bed-shape", bed_shape, "--output",
                          gcode.string(), stl.string()}),
                0)
          << letters << " " << name;
      std::ifstream in(gcode);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_NE(text.find("G1 "), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace brelvo::keycap
