#include "fonts/font_file.h"

namespace brelvo::fonts {

std::string_view font_failure_name(FontFailure failure) {
  switch (failure) {
    case FontFailure::kNotAFont:
      return "not a font file";
    case FontFailure::kNoSuchFace:
      return "no such face in the collection";
    case FontFailure::kDamagedTable:
      return "damaged table";
    case FontFailure::kMissingTable:
      return "required table missing";
    case FontFailure::kNoGlyphOutlines:
      return "no glyf or CFF outlines";
  }
  return "unknown failure";
}

uint32_t font_face_count(std::span<const uint8_t>) {
  return 0;
}

Expected<FontFace, FontFailure> FontFace::open(std::span<const uint8_t>, uint32_t) {
  return unexpected(FontFailure::kNotAFont);
}

bool FontFace::has_table(std::string_view) const {
  return false;
}
std::optional<std::string> FontFace::name_text(uint16_t) const {
  return std::nullopt;
}
std::optional<std::string> FontFace::family_name() const {
  return std::nullopt;
}
std::optional<std::string> FontFace::style_name() const {
  return std::nullopt;
}
std::optional<std::string> FontFace::full_name() const {
  return std::nullopt;
}
std::optional<uint16_t> FontFace::glyph_index(char32_t) const {
  return std::nullopt;
}
std::optional<uint16_t> FontFace::glyph_index_in_subtable(std::size_t, uint32_t) const {
  return std::nullopt;
}
std::optional<uint16_t> FontFace::advance_width(uint16_t) const {
  return std::nullopt;
}
std::optional<int16_t> FontFace::left_side_bearing(uint16_t) const {
  return std::nullopt;
}
std::optional<GlyphBox> FontFace::outline_glyph(uint16_t, OutlineBuilder&) const {
  return std::nullopt;
}

}  // namespace brelvo::fonts
