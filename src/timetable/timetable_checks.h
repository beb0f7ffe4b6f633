// Whether a timetable request can be built at all, checked in a fixed
// order before any job is registered: the catalogues parse, the settings
// pass the catalogue, the board rules hold (three day parts, days,
// periods, subject cards, thickness, cell size, placements), the printer
// and the fonts are known, the placed stickers' meshes are sound and
// within 20,000 triangles, and the laid-out board is at most 400 mm each
// way. The first broken rule answers its code.
#pragma once

#include <string>

#include "common/expected.h"
#include "records/product_records.h"
#include "timetable/timetable_layout.h"

namespace brelvo::timetable {

inline constexpr std::size_t kMaxStickerPlacements = 20;
inline constexpr std::size_t kMaxStickerCodeCharacters = 100;
inline constexpr std::size_t kMaxStickerParts = 32;
inline constexpr std::size_t kMaxStickerTriangles = 20'000;
inline constexpr double kMaxBoardMillimetres = 400;

// The layout of a request that passes; the caller keeps only the fact.
Expected<TimetableLayout, std::string> parse_timetable_request(const TimetableRequest& request);

// The five font settings in the order they are checked and loaded.
inline constexpr std::string_view kFontSettings[5][2] = {
    {"ngay", ""}, {"tieuDe", ""}, {"monHoc", ""}, {"khungTen", "the"}, {"nhanBuoi", ""}};
// The font setting `index` of `settings`, null when missing on the way.
json::Json font_setting(const json::Json& settings, std::size_t index);

}  // namespace brelvo::timetable
