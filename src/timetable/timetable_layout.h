// The board's outer size from the settings of a timetable request: the
// width W (day columns of subject cells between the side margins, the
// day-part label column widening the left margin) and the height H (top
// margin, day labels, the rows of every printed day part with separator
// gaps between parts, bottom margin), summed in a fixed order so that the
// geometry program finds the same figures to the last bit. It also refuses
// cells whose corner radius does not fit them.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::timetable {

struct TimetableLayout {
  double W = 0;  // millimetres
  double H = 0;
};

// "Cần bật ít nhất một buổi."
inline constexpr std::string_view kNoDayPart = "Cần bật ít nhất một buổi.";

// A pure function of `settings` (validated settings; any other value
// reads its missing numbers as 0).
Expected<TimetableLayout, std::string> layout_timetable(const json::Json& settings);

// The member's number as a 64-bit float, 0 when `value` is no object or
// the member is absent or no number.
double number_member(const json::Json& value, std::string_view name);

// The shortest text that reads back to `value`, never with an exponent,
// without a fraction when whole ("31", "10.5").
std::string format_layout_number(double value);

}  // namespace brelvo::timetable
