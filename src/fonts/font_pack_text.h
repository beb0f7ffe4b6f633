// The one failure text of a damaged font pack, answered by the pack reader
// (storage/font_pack.h) and named among the font-side error texts
// (glyph_outlines.h). The packs ship in the program's own folder, so what
// the user can do about a damaged one is to install the program again.
// Portable C++20.
#pragma once

#include <string_view>

namespace brelvo::fonts {

inline constexpr std::string_view kFontPackInvalidText =
    "Gói font không hợp lệ. Hãy cài lại Brelvo.";

}  // namespace brelvo::fonts
