// Checks the `settings` of a timetable request against the catalogue: the
// value is walked side by side with the default board, which fixes every
// setting that exists and its kind; numbers are bounded by the rules'
// "ranges" (widened to include the default), texts by their length,
// control characters, colour form and the rules' "enums". The first fault
// answers "UNKNOWN_TIMETABLE_FIELD: ", "MISSING_TIMETABLE_FIELD: " or
// "INVALID_TIMETABLE: " followed by the setting's path
// (settings.tieuDe.nen.rong, settings.buoi[].soTiet, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::timetable {

inline constexpr std::size_t kMaxListElements = 100;
inline constexpr std::size_t kMaxTextCharacters = 400;
inline constexpr double kMaxNumberMagnitude = 400;

// `rules` is the parsed {"ranges", "enums"} of the catalogue.
Status validate_timetable_settings(const json::Json& value, const json::Json& defaults,
                                   const std::string& path, const json::Json& rules);

// The path without its leading "settings." (every repetition) and without
// any "[]": settings.buoi[].soTiet gives buoi.soTiet.
std::string timetable_rule_key(std::string_view path);

// "#" and six characters 0-9, a-f, A-F.
bool is_hex_colour(std::string_view text);

// The first entry of `fonts` whose "ma" is a text equal to `code`.
std::optional<json::Json> find_timetable_font(const json::Json& fonts, std::string_view code);

// True when some entry's "ma" equals `value` in kind and content.
bool timetable_font_listed(const json::Json& fonts, const json::Json& value);

}  // namespace brelvo::timetable
