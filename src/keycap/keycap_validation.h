// The check of a whole keycap input before any geometry is made: the
// settings, the two colours, the glyph set and every outline point, with
// fixed ranges and counts that keep the triangulation and the plate layout
// within bounds. The charm builder runs it on its common settings too.
// Portable C++20.
#pragma once

#include <string_view>

#include "common/expected.h"
#include "records/character_records.h"

namespace brelvo::keycap {

inline constexpr std::string_view kKeycapSettingsInvalid = "Thông số Keycap không hợp lệ.";
inline constexpr std::string_view kGlyphSetInvalid = "Bộ ký tự không hợp lệ.";
inline constexpr std::string_view kTooManyOutlines = "Quá nhiều đường bao.";
inline constexpr std::string_view kOutlineInvalid = "Đường bao ký tự không hợp lệ.";

inline constexpr std::size_t kMaxGlyphs = 200;
inline constexpr std::size_t kMaxRegionsPerGlyph = 500;
inline constexpr std::size_t kMaxHolesPerRegion = 500;
inline constexpr std::size_t kMinRingPoints = 3;
inline constexpr std::uint64_t kMaxOutlinePoints = 80'000;
inline constexpr double kMaxCoordinate = 200;

// "#" and six ASCII hexadecimal digits, nothing more.
bool is_hex_color(std::string_view text);

// Nothing, or the first failing text; the checks run in a fixed order and
// each glyph is checked whole before the next one's name.
Status validate_keycap_input(const KeycapInput& input);

}  // namespace brelvo::keycap
