// The preview picture of an installed font: the sample text "Aa Bb ·
// Tiếng Việt 123" drawn in the font as one small SVG document (paths in
// font units, flipped by the group's transform), bounded in size whatever
// the font holds. `SvgPathWriter` is the outline builder that writes one
// glyph's path text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "fonts/font_file.h"

namespace brelvo::installed_fonts {

inline constexpr std::string_view kSampleText = "Aa Bb · Tiếng Việt 123";
inline constexpr std::string_view kSampleFill = "#141b28";
inline constexpr std::size_t kMaxSampleBodyBytes = 261'120;
inline constexpr std::size_t kMaxGlyphPathBytes = 262'144;

inline constexpr std::string_view kSampleTooLargeText = "Mẫu font vượt giới hạn.";
inline constexpr std::string_view kSampleEmptyText = "Font không có đường bao để xem trước.";

// The exact value rounded to two decimals, ties to even: 0.125 -> "0.12",
// -2.5 -> "-2.50".
std::string format_svg_number(float value);

// Writes "M x y L x y Q ... C ... Z" path text (each number followed by one
// space). A non-finite coordinate, or text past 262,144 bytes, sets
// `overflow`, after which nothing more is written.
class SvgPathWriter final : public fonts::OutlineBuilder {
 public:
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
  void close() override;

  std::string text;
  bool overflow = false;

 private:
  void command(char letter, std::initializer_list<float> numbers);
};

// The sample document of the font with these bytes (face 0).
Expected<std::string, std::string> font_sample_svg(std::span<const std::uint8_t> bytes);

// The sample of the installed font with this id (read through the registry).
Expected<std::string, std::string> installed_font_sample(std::string_view id);

}  // namespace brelvo::installed_fonts
