/*
 * Writes one flat byte stream with no padding or field names, so its meaning rests on the order of
 * the calls: metrics, character map, then each glyph in turn. Numbers go through Writer and
 * drawing calls through DumpBuilder into the same buffer. A change of order or width here makes
 * new records differ from earlier ones.
 */
#include "fonts/outline_dump.h"

#include <bit>
#include <cstring>

#include "fonts/font_file.h"
#include "fonts/glyph_outlines.h"

namespace brelvo::fonts {

namespace {

// Millimetres per font unit of the flattening: a 10 mm em at 1000 units.
constexpr double kFlattenScale = 0.01;

// Numbers are written low byte first by shifting, whatever the machine's byte order: 0x01020304
// becomes 04 03 02 01. Floats are stored by their bits, so 0 and -0 differ.
class Writer {
 public:
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

  std::vector<std::uint8_t> bytes;
};

class DumpBuilder final : public OutlineBuilder {
 public:
  explicit DumpBuilder(Writer& out) : out_(out) {}
  void move_to(float x, float y) override { op('M', {x, y}); }
  void line_to(float x, float y) override { op('L', {x, y}); }
  void quad_to(float x1, float y1, float x, float y) override { op('Q', {x1, y1, x, y}); }
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
    op('C', {x1, y1, x2, y2, x, y});
  }
  void close() override { out_.u8('Z'); }

 private:
  void op(char verb, std::initializer_list<float> values) {
    out_.u8(static_cast<std::uint8_t>(verb));
    for (float v : values) out_.f32(v);
  }
  Writer& out_;
};

void dump_box(Writer& out, const std::optional<GlyphBox>& box) {
  out.u8(box ? 1 : 0);
  if (!box) return;
  out.i32(box->x_min);
  out.i32(box->y_min);
  out.i32(box->x_max);
  out.i32(box->y_max);
}

}  // namespace

std::vector<std::uint8_t> dump_font_outlines(std::span<const std::uint8_t> font) {
  Writer out;
  auto face = FontFace::open(font);
  if (!face) {
    out.u8(0);
    out.u32(static_cast<std::uint32_t>(face.error()));
    return std::move(out.bytes);
  }
  out.u8(1);
  const FaceMetrics& m = face->metrics();
  out.u32(m.units_per_em);
  out.i32(m.ascender);
  out.i32(m.descender);
  out.i32(m.line_gap);
  // Cap height in a font is a signed 16-bit number; -32769 lies just below that range and so marks
  // a missing one.
  out.i32(m.cap_height.value_or(-32769));
  out.u32(m.glyph_count);
  // Unmapped characters are recorded as 0, the same as those mapped to glyph 0.
  for (char32_t c = 0; c < 0x10000; ++c) out.u32(face->glyph_index(c).value_or(0));

  for (std::uint32_t g = 0; g < m.glyph_count; ++g) {
    const auto glyph = static_cast<std::uint16_t>(g);
    out.u32(face->advance_width(glyph).value_or(0xFFFFFFFFu));
    DumpBuilder ops(out);
    // The argument is evaluated first, so the drawing operations land before the box. They carry
    // no count: the box's leading 0 or 1 can't be a verb letter and so ends them.
    dump_box(out, face->outline_glyph(glyph, ops));
    FlattenOutline flatten(kFlattenScale, CancelFlag());
    (void)face->outline_glyph(glyph, flatten);
    flatten.finish();
    out.u32(static_cast<std::uint32_t>(flatten.contours().size()));
    for (const OutlineContour& contour : flatten.contours()) {
      out.u32(static_cast<std::uint32_t>(contour.size()));
      for (const OutlinePoint& p : contour) {
        out.f64(p.x);
        out.f64(p.y);
      }
    }
  }
  return std::move(out.bytes);
}

}  // namespace brelvo::fonts
