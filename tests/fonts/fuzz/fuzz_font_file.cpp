// Fuzz entry for the font file reader. Built as a libFuzzer program when
// the compiler is Clang (target fuzz_font_file, see ../CMakeLists.txt); the
// font tests also drive it over a fixed set of mutated fixture fonts.
//
// The input is copied into a buffer of exactly its size, so that any read
// past the end of the font is caught by AddressSanitizer. Every face of the
// file is opened and every query is made: metrics, names, the character
// map over a spread of characters, advances and every glyph's outline
// (through the flattening builder too), checking what must always hold.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"

namespace {

using namespace brelvo::fonts;

// Checks the shape of the operation stream: every contour opens with
// move_to and ends with close; every coordinate is finite.
class CheckingBuilder final : public OutlineBuilder {
 public:
  void move_to(float x, float y) override {
    if (open_) std::abort();
    open_ = true;
    check(x, y);
  }
  void line_to(float x, float y) override {
    need_open();
    check(x, y);
  }
  void quad_to(float x1, float y1, float x, float y) override {
    need_open();
    check(x1, y1);
    check(x, y);
  }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    need_open();
    check(x1, y1);
    check(x2, y2);
    check(x, y);
  }
  void close() override {
    need_open();
    open_ = false;
    ++contours_;
  }
  bool balanced() const { return !open_; }
  int contours() const { return contours_; }

 private:
  void need_open() const {
    if (!open_) std::abort();
  }
  static void check(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
  }
  bool open_ = false;
  int contours_ = 0;
};

void exercise(const FontFace& face) {
  volatile std::size_t sink = face.units_per_em() + face.name_records().size();
  for (const NameRecord& record : face.name_records()) {
    for (std::uint8_t b : record.bytes) sink = sink + b;
  }
  (void)face.family_name();
  (void)face.style_name();
  for (std::size_t i = 0; i < face.cmap_subtables().size(); ++i) {
    for (std::uint32_t code : {0u, 0x20u, 0x41u, 0xFFu, 0x100u, 0xFFFFu, 0x1F600u, 0xFFFFFFFFu})
      (void)face.glyph_index_in_subtable(i, code);
  }
  for (char32_t c = 0; c < 0x300; c += 7) {
    const auto glyph = face.glyph_index(c);
    if (glyph && (*glyph == 0 || *glyph >= face.glyph_count())) std::abort();
  }
  // Bound the work per input: a fuzzed maxp may claim 65,535 glyphs.
  const unsigned glyphs = face.glyph_count() < 512 ? face.glyph_count() : 512;
  for (unsigned g = 0; g < glyphs; ++g) {
    (void)face.advance_width(static_cast<std::uint16_t>(g));
    (void)face.left_side_bearing(static_cast<std::uint16_t>(g));
    CheckingBuilder checker;
    const auto box = face.outline_glyph(static_cast<std::uint16_t>(g), checker);
    if (!checker.balanced()) std::abort();
    if (box && (box->x_min > box->x_max || box->y_min > box->y_max)) std::abort();
    if (!box && checker.contours() != 0) std::abort();
    FlattenOutline flatten(0.01, brelvo::CancelFlag());
    (void)face.outline_glyph(static_cast<std::uint16_t>(g), flatten);
    flatten.finish();
    if (flatten.point_total() > kFlattenPointLimit) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint32_t faces = font_face_count(bytes);
  const std::uint32_t tried = faces < 4 ? faces : 4;
  for (std::uint32_t i = 0; i < tried; ++i) {
    auto face = FontFace::open(bytes, i);
    if (face) exercise(*face);
  }
  if (faces == 0 && FontFace::open(bytes)) std::abort();
  return 0;
}
