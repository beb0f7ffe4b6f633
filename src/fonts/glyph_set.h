// The glyph-set loader of the character products: one filled `Glyph` per
// distinct visible character of a text, in millimetres, scaled so that the
// font's capital letters are `size` millimetres tall, cleaned by a non-zero
// fill (overlapping contours merged, holes found), every coordinate on the
// 0.0001 mm grid, each glyph centred on its own bounding box. Outer
// contours are counter-clockwise, holes clockwise (y up). Bounded to 200
// characters, 80,000 points per glyph outline and 80,000 filled points per
// call; the job's cancel flag is polled throughout. Native only (the fill
// runs through the planar-region binding).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"

namespace brelvo::fonts {

inline constexpr std::size_t kMinGlyphSetFontBytes = 12;
inline constexpr std::size_t kMaxGlyphSetFontBytes = 67'108'864;
inline constexpr std::size_t kMaxGlyphSetCharacters = 200;
inline constexpr double kMinGlyphSetSize = 3;
inline constexpr double kMaxGlyphSetSize = 40;
inline constexpr std::uint64_t kMaxGlyphSetPoints = 80'000;

inline constexpr std::string_view kGlyphSetCancelledText = "Đã huỷ đọc font.";
inline constexpr std::string_view kGlyphSetInvalidInputText =
    "Thông số font hoặc bộ ký tự không hợp lệ.";
inline constexpr std::string_view kGlyphSetNotAFontText = "Không đọc được font TTF/OTF.";
inline constexpr std::string_view kGlyphSetUnsupportedPrefix = "Font không hỗ trợ ký tự: ";
inline constexpr std::string_view kGlyphSetNoOutlinePrefix = "Ký tự không có đường bao: ";
inline constexpr std::string_view kGlyphSetGlyphLimitText = "Đường bao font vượt 80.000 điểm.";
inline constexpr std::string_view kGlyphSetTotalLimitText = "Bộ ký tự vượt 80.000 điểm đường bao.";
inline constexpr std::string_view kGlyphSetEmptyText = "Bộ ký tự không có nội dung.";

// snap(v) = floor(v × 10,000 + 0.5) / 10,000.
double snap_to_grid(double value);

// The glyphs of `text` (first face of `font`), or a Vietnamese failure text.
Expected<std::vector<Glyph>, std::string> load_font_face(std::span<const std::uint8_t> font,
                                                         std::string_view text, double size,
                                                         const CancelFlag& cancel);

}  // namespace brelvo::fonts
