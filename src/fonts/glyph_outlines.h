// Font-side building blocks shared by the glyph-set loader, the maker text
// and the font sample: `FlattenOutline` (an outline builder that cuts
// curves into straight pieces according to their printed length, bounded to
// 80,000 points and stopped by the job's cancel flag), the Unicode glyph
// lookup `glyph_index_for_char`, the signed area of a contour,
// `collect_nonzero_area_contours`, the text tests `has_control_chars` and
// `contains_whitespace`, and two fixed error texts. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "fonts/font_file.h"
#include "records/character_records.h"

namespace brelvo::fonts {

// Points of one glyph outline: 64-bit floats, y up (font units inside
// `FlattenOutline`).
using OutlinePoint = GlyphPoint;
using OutlineContour = Ring;

inline constexpr std::uint64_t kFlattenPointLimit = 80'000;

// Turns an outline into contours of straight edges. The points keep the
// font's coordinates; `scale` (millimetres per font unit) only chooses how
// finely curves are cut (about the square root of their length in units of
// 0.08 mm, 2 to 64 pieces). Once the point limit is reached or the cancel
// flag is set, `stopped()` turns true and no further point is kept.
class FlattenOutline final : public OutlineBuilder {
 public:
  FlattenOutline(double scale, CancelFlag cancel);

  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
  void close() override;

  // Ends the contour being drawn: kept with 3 or more points, else dropped.
  // The caller calls it once after the outline call.
  void finish();

  const std::vector<OutlineContour>& contours() const { return contours_; }
  std::vector<OutlineContour> take_contours() { return std::move(contours_); }
  bool stopped() const { return stopped_; }
  std::uint64_t point_total() const { return point_total_; }

 private:
  void append(double x, double y);
  std::uint32_t curve_pieces(double length) const;

  std::vector<OutlineContour> contours_;
  OutlineContour current_;
  CancelFlag cancel_;
  double scale_ = 0;
  OutlinePoint point_;
  std::uint64_t point_total_ = 0;
  bool stopped_ = false;
};

// The glyph of a character through the font's Unicode character-map
// subtables, in the font's order; glyph 0 is never answered (see
// `FontFace::glyph_index`).
std::optional<uint16_t> glyph_index_for_char(const FontFace& face, char32_t character);

// ½ Σ (x_i·y_(i+1) − x_(i+1)·y_i) over the closed contour: positive when
// counter-clockwise with y up; 0 for fewer than 2 points.
double signed_area(const OutlineContour& contour);

// A region (with no holes) of each contour whose signed area is at least
// 0.0001, in order.
std::vector<Region> collect_nonzero_area_contours(const std::vector<OutlineContour>& contours);

// A character below U+0020 other than line feed, or one in U+007F..U+009F.
// Ill-formed UTF-8 bytes are not control characters.
bool has_control_chars(std::string_view text);
// A Unicode White_Space character (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool contains_whitespace(std::string_view text);

std::string_view font_pack_invalid_error();     // kFontPackInvalidText (font_pack_text.h)
std::string_view invalid_hole_outline_error();  // "Đường bao lỗ font không hợp lệ."

}  // namespace brelvo::fonts
