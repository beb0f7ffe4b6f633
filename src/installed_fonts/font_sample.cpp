/*
 * Draws a fixed sample text as an SVG picture. Each glyph's outline is written by SvgPathWriter as
 * path data in font units and shifted by the pen position, while the same loop widens the bounds
 * that become the view box. Path data keeps the font's upward y, and one group around the whole
 * body flips it. Size limits on each glyph and on the body end the work early with an error.
 */
#include "installed_fonts/font_sample.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/unicode.h"
#include "fonts/glyph_outlines.h"
#include "installed_fonts/installed_fonts.h"

namespace brelvo::installed_fonts {
namespace {

std::string path_element(float pen, const std::string& path) {
  return "<path transform=\"translate(" + format_svg_number(pen) + " 0)\" d=\"" + path + "\"/>";
}

}  // namespace

std::string format_svg_number(float value) {
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buffer[64];
  // The longest float needs a sign, 39 digits, a point and two decimals, 43 characters in all, so
  // 64 are enough. As an example of a tie, 0.125 gives 0.12.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                              std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return "0.00";  // finite floats always fit
  return std::string(buffer, result.ptr);
}

// All numbers are tested before the letter is written, so `text` never ends in half a command.
// Once `overflow` is set, by a non-finite number or by length, later commands are ignored.
void SvgPathWriter::command(char letter, std::initializer_list<float> numbers) {
  if (overflow) return;
  for (float n : numbers) {
    if (!std::isfinite(n)) {
      overflow = true;
      return;
    }
  }
  text += letter;
  for (float n : numbers) {
    text += format_svg_number(n);
    text += ' ';
  }
  if (text.size() > kMaxGlyphPathBytes) overflow = true;
}

void SvgPathWriter::move_to(float x, float y) {
  command('M', {x, y});
}
void SvgPathWriter::line_to(float x, float y) {
  command('L', {x, y});
}
void SvgPathWriter::quad_to(float x1, float y1, float x, float y) {
  command('Q', {x1, y1, x, y});
}
void SvgPathWriter::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  command('C', {x1, y1, x2, y2, x, y});
}
void SvgPathWriter::close() {
  command('Z', {});
}

Expected<std::string, std::string> font_sample_svg(std::span<const std::uint8_t> bytes) {
  auto face = fonts::FontFace::open(bytes, 0);
  if (!face) return unexpected(font_unavailable_error());
  const std::uint32_t upem = face->units_per_em();
  const std::uint32_t half = upem / 2;
  float top = face->ascender(), bottom = face->descender();
  float left = 0, right = 0, pen = 0;
  std::string body;
  std::size_t pos = 0;
  while (auto character = unicode::next_code_point(kSampleText, pos)) {
    // A character the font lacks is drawn as glyph 0 instead of failing the sample.
    const std::uint16_t glyph = fonts::glyph_index_for_char(*face, *character).value_or(0);
    SvgPathWriter writer;
    if (auto box = face->outline_glyph(glyph, writer)) {
      if (writer.overflow) return unexpected(std::string(kSampleTooLargeText));
      body += path_element(pen, writer.text);
      if (body.size() > kMaxSampleBodyBytes) return unexpected(std::string(kSampleTooLargeText));
      top = std::max(top, static_cast<float>(box->y_max));
      bottom = std::min(bottom, static_cast<float>(box->y_min));
      right = std::max(right, static_cast<float>(box->x_max) + pen);
      left = std::min(left, static_cast<float>(box->x_min) + pen);
    }
    auto advance = face->advance_width(glyph);
    // Without a known advance the pen moves half an em. A glyph without an outline still moves it,
    // which leaves the gap for a space.
    pen += advance ? static_cast<float>(*advance) : static_cast<float>(half);
  }
  if (body.empty()) return unexpected(std::string(kSampleEmptyText));

  const float margin = static_cast<float>(upem) * 0.025f;
  const float x = left - margin;
  // The flip makes the top edge the smallest y. With 1,000 units per em, top 900 and bottom -200,
  // the margin is 25, y is -925 and the height 1,150.
  const float y = -top - margin;
  const float width = (std::max(right, pen) - left) + 2 * margin;
  const float height = (top - bottom) + 2 * margin;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
  svg += format_svg_number(x) + " " + format_svg_number(y) + " " + format_svg_number(width) + " " +
         format_svg_number(height);
  svg += "\" role=\"img\" aria-label=\"";
  svg += kSampleText;
  svg += "\"><g fill=\"";
  svg += kSampleFill;
  svg += "\" transform=\"scale(1 -1)\">";
  svg += body;
  svg += "</g></svg>";
  return svg;
}

Expected<std::string, std::string> installed_font_sample(std::string_view id) {
  BRELVO_TRY(auto bytes, read_installed_font(id));
  return font_sample_svg(bytes);
}

}  // namespace brelvo::installed_fonts
