// Our font reader against FreeType on the fixture fonts and on every
// TrueType/OpenType file of Debian's DejaVu and Noto packages: units per
// em, ascender and descender, the glyph of every character FreeType's
// Unicode map lists, advances, and per glyph the number of contours and
// their on-curve points (implied midpoints included). Big fonts are sampled
// so that the suite stays quick.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "font_test_support.h"

namespace brelvo::fonts {
namespace {

namespace fs = std::filesystem;
using testing::fixture_path;
using testing::read_file;

struct Point {
  double x = 0;
  double y = 0;
};
using Contours = std::vector<std::vector<Point>>;

// Contours as lists of segment end points, without the closing points back
// at the start (FreeType always draws that side, even from the start point
// itself; we draw it only when the pen is elsewhere). `min_x` is the
// smallest x of every point, control points included.
class EndPoints final : public OutlineBuilder {
 public:
  void move_to(float x, float y) override {
    contours.push_back({{x, y}});
    see(x);
  }
  void line_to(float x, float y) override { add(x, y); }
  void quad_to(float x1, float, float x, float y) override {
    see(x1);
    add(x, y);
  }
  void curve_to(float x1, float, float x2, float, float x, float y) override {
    see(x1);
    see(x2);
    add(x, y);
  }
  void close() override { drop_closing_point(contours.back()); }

  static void add_to(std::vector<Point>& contour, double x, double y) { contour.push_back({x, y}); }
  // Within half a unit: a midpoint next to the start that FreeType's
  // truncation puts on the start itself goes too.
  static void drop_closing_point(std::vector<Point>& contour) {
    while (contour.size() > 1 && std::fabs(contour.back().x - contour.front().x) <= 0.5 &&
           std::fabs(contour.back().y - contour.front().y) <= 0.5)
      contour.pop_back();
  }

  Contours contours;
  double min_x = 1e9;

 private:
  void see(double x) { min_x = std::min(min_x, x); }
  void add(double x, double y) {
    see(x);
    add_to(contours.back(), x, y);
  }
};

Contours freetype_contours(FT_Outline& outline) {
  Contours contours;
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<Contours*>(user)->push_back({{double(to->x), double(to->y)}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    EndPoints::add_to(static_cast<Contours*>(user)->back(), double(to->x), double(to->y));
    return 0;
  };
  funcs.conic_to = [](const FT_Vector*, const FT_Vector* to, void* user) {
    EndPoints::add_to(static_cast<Contours*>(user)->back(), double(to->x), double(to->y));
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) {
    EndPoints::add_to(static_cast<Contours*>(user)->back(), double(to->x), double(to->y));
    return 0;
  };
  EXPECT_EQ(FT_Outline_Decompose(&outline, &funcs, &contours), 0);
  for (auto& contour : contours) EndPoints::drop_closing_point(contour);
  return contours;
}

class FreeType {
 public:
  FreeType() { FT_Init_FreeType(&library_); }
  ~FreeType() { FT_Done_FreeType(library_); }
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

struct Tally {
  std::size_t glyphs = 0;
  std::size_t characters = 0;
};

// FreeType's integer midpoints are truncated (half a unit), and scaled
// components and CFF coordinates are rounded to whole units there (half a
// unit, and half a unit again in the sideways shift measured from them).
constexpr double kTolerance = 1.5;

bool same_contours(const Contours& ours, const Contours& theirs, std::string& why) {
  if (ours.size() != theirs.size()) {
    why = "contours " + std::to_string(ours.size()) + " vs " + std::to_string(theirs.size());
    return false;
  }
  for (std::size_t c = 0; c < ours.size(); ++c) {
    if (ours[c].size() != theirs[c].size()) {
      why = "contour " + std::to_string(c) + ": points " + std::to_string(ours[c].size()) + " vs " +
            std::to_string(theirs[c].size());
      return false;
    }
    for (std::size_t i = 0; i < ours[c].size(); ++i) {
      if (std::fabs(ours[c][i].x - theirs[c][i].x) > kTolerance ||
          std::fabs(ours[c][i].y - theirs[c][i].y) > kTolerance) {
        why = "contour " + std::to_string(c) + " point " + std::to_string(i) + ": (" +
              std::to_string(ours[c][i].x) + ", " + std::to_string(ours[c][i].y) + ") vs (" +
              std::to_string(theirs[c][i].x) + ", " + std::to_string(theirs[c][i].y) + ")";
        return false;
      }
    }
  }
  return true;
}

// Compares one font file; with `sample` > 0 only about that many glyphs,
// evenly spread and starting at a place that moves with `seed`.
// Glyphs that FreeType can't load must have no outline with us either;
// `beyond_limits` lists glyphs that FreeType loads but that lie past our
// reader's limits on purpose (deeper composites).
void compare_font(const FreeType& freetype, const fs::path& path, unsigned sample, Tally& tally,
                  const std::vector<unsigned>& beyond_limits = {}, unsigned seed = 0) {
  SCOPED_TRACE(path.string());
  const std::vector<std::uint8_t> bytes = read_file(path);
  ASSERT_FALSE(bytes.empty());
  FT_Face ft = nullptr;
  ASSERT_EQ(
      FT_New_Memory_Face(freetype.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft),
      0);
  auto face = FontFace::open(bytes);
  ASSERT_TRUE(face) << font_failure_name(face.error());

  EXPECT_EQ(face->units_per_em(), ft->units_per_EM);
  EXPECT_EQ(face->ascender(), ft->ascender);
  EXPECT_EQ(face->descender(), ft->descender);
  EXPECT_EQ(face->glyph_count(), ft->num_glyphs);

  if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) == 0) {
    FT_UInt glyph = 0;
    int mismatches = 0;
    for (FT_ULong c = FT_Get_First_Char(ft, &glyph); glyph != 0;
         c = FT_Get_Next_Char(ft, c, &glyph)) {
      ++tally.characters;
      const auto ours = face->glyph_index(static_cast<char32_t>(c));
      if ((!ours || *ours != glyph) && ++mismatches <= 5)
        ADD_FAILURE() << "U+" << std::hex << c << ": " << std::dec << (ours ? int(*ours) : -1)
                      << " vs " << glyph;
    }
  }

  const unsigned step = sample == 0 ? 1 : std::max(1u, face->glyph_count() / sample);
  int mismatches = 0;
  for (unsigned g = seed % step; g < face->glyph_count(); g += step) {
    ++tally.glyphs;
    const auto id = static_cast<std::uint16_t>(g);
    FT_Fixed advance = 0;
    ASSERT_EQ(FT_Get_Advance(ft, g, FT_LOAD_NO_SCALE, &advance), 0);
    EXPECT_EQ(face->advance_width(id).value_or(0), advance) << "glyph " << g;

    EndPoints ours;
    const auto box = face->outline_glyph(id, ours);
    if (std::find(beyond_limits.begin(), beyond_limits.end(), g) != beyond_limits.end()) {
      EXPECT_FALSE(box) << "glyph " << g;
      continue;
    }
    if (FT_Load_Glyph(ft, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
      EXPECT_FALSE(box) << "glyph " << g;
      continue;
    }
    const Contours theirs = freetype_contours(ft->glyph->outline);
    // FreeType moves a TrueType outline sideways by the difference between
    // the glyph header's left edge and the left side bearing; we keep the
    // font's coordinates. Both boxes are the points' control boxes.
    if (box && face->outline_kind() == OutlineKind::kTrueType) {
      FT_BBox cbox;
      FT_Outline_Get_CBox(&ft->glyph->outline, &cbox);
      const double shift = static_cast<double>(cbox.xMin) - std::round(ours.min_x);
      for (auto& contour : ours.contours)
        for (Point& p : contour) p.x += shift;
    }
    EXPECT_EQ(box.has_value(), !theirs.empty()) << "glyph " << g;
    std::string why;
    if (!same_contours(ours.contours, theirs, why) && ++mismatches <= 5)
      ADD_FAILURE() << "glyph " << g << ": " << why;
  }
  FT_Done_Face(ft);
}

std::vector<fs::path> font_files(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".ttf" || ext == ".otf")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FreeTypeOracle, FixtureFontsAgree) {
  const FreeType freetype;
  Tally tally;
  // deep8 and deep9 of the TrueType fixtures nest composites 9 and 10 deep.
  const std::vector<unsigned> too_deep = {20, 21};
  for (const char* name : {"tiny.ttf", "os2-v1.ttf", "cmap-unicode.ttf"}) {
    compare_font(freetype, fixture_path(name), 0, tally, too_deep);
  }
  for (const char* name : {"tiny-cff.otf", "tiny-cid.otf", "tiny-cid-fdselect0.otf"})
    compare_font(freetype, fixture_path(name), 0, tally);
  EXPECT_GT(tally.glyphs, 30u);
}

// Every glyph and character of DejaVu Sans, about 1,000 glyphs of each
// other DejaVu face.
TEST(FreeTypeOracle, DejaVuFontsAgree) {
  const FreeType freetype;
  const auto files = font_files("/usr/share/fonts/truetype/dejavu");
  ASSERT_FALSE(files.empty()) << "fonts-dejavu-core is missing (scripts/setup installs it)";
  Tally tally;
  unsigned seed = 0;
  for (const auto& file : files) {
    const bool whole = file.filename() == "DejaVuSans.ttf";
    compare_font(freetype, file, whole ? 0 : 1000, tally, {}, seed++);
  }
  EXPECT_GT(tally.glyphs, 20000u);
  EXPECT_GT(tally.characters, 20000u);
}

TEST(FreeTypeOracle, NotoFontsAgreeOnSampledGlyphs) {
  const FreeType freetype;
  const auto files = font_files("/usr/share/fonts/truetype/noto");
  ASSERT_FALSE(files.empty()) << "fonts-noto-core is missing (scripts/setup installs it)";
  Tally tally;
  unsigned seed = 0;
  for (const auto& file : files) compare_font(freetype, file, 100, tally, {}, seed++);
  EXPECT_GT(tally.glyphs, 20000u);
  EXPECT_GT(tally.characters, 20000u);
}

}  // namespace
}  // namespace brelvo::fonts
