// The built-in timetable catalogue, compiled into the program from
// timetable_catalog.json: `TimetableDefaults` (the default board under
// "defaults" and the board font list under "fonts") and `TimetableRanges`
// (number rules under "ranges", allowed texts under "enums"). Each check
// parses what it needs anew; nothing parsed outlives the check.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::timetable {

inline constexpr std::string_view kInvalidCatalog = "INVALID_TIMETABLE_CATALOG";
inline constexpr std::string_view kInvalidRules = "INVALID_TIMETABLE_RULES";

// The embedded JSON text.
std::string_view timetable_catalog_text();

// {"defaults", "fonts"} of the catalogue; "INVALID_TIMETABLE_CATALOG" when
// the text does not parse or lacks either member.
Expected<json::Json, std::string> parse_timetable_defaults();
// {"ranges", "enums"}; "INVALID_TIMETABLE_RULES" likewise.
Expected<json::Json, std::string> parse_timetable_rules();

// Both from one parse of the text, for the request check: a text that does
// not parse, or lacks the defaults or the font list, answers
// "INVALID_TIMETABLE_CATALOG"; one that lacks the rules
// "INVALID_TIMETABLE_RULES".
struct TimetableCatalog {
  json::Json defaults;  // {"defaults", "fonts"}
  json::Json rules;     // {"ranges", "enums"}
};
Expected<TimetableCatalog, std::string> parse_timetable_catalog();

}  // namespace brelvo::timetable
