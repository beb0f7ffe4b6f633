// Internal to the font file reader: the outline readers of the two glyph
// formats, which see `FontFace`'s parsed tables, and the box rounding they
// share. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>

#include "fonts/font_bytes.h"
#include "fonts/font_file.h"

namespace brelvo::fonts {

class FaceReader {
 public:
  // `glyf`/`loca` outline of one glyph (truetype_outlines.cpp).
  static std::optional<GlyphBox> outline_truetype(const FontFace& face, uint16_t glyph,
                                                  OutlineBuilder& builder);
  // Reads the `CFF ` table's header, top dictionary, private dictionaries
  // and indexes into `face.cff_` (cff_outlines.cpp); false when damaged.
  static bool read_cff(FontFace& face, detail::ByteView font, FontFace::TableRange table);
  // Type 2 charstring outline of one glyph (cff_outlines.cpp).
  static std::optional<GlyphBox> outline_cff(const FontFace& face, uint16_t glyph,
                                             OutlineBuilder& builder);
};

// The smallest whole-unit box around [x_min, x_max] × [y_min, y_max],
// clamped to 16 bits. The values are finite.
GlyphBox round_box_outwards(double x_min, double y_min, double x_max, double y_max);

}  // namespace brelvo::fonts
