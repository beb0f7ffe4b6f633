// RFC 3339 date-time texts: a parser into fields and the two checks the
// stored documents use, the UTC form ending in "Z" (projects) and the form
// with any offset (design records). Portable C++20.
//
// Accepted shape: YYYY-MM-DD, a separator "T", "t" or " ", hh:mm:ss, an
// optional fraction ("." and one or more digits), then "Z", "z" or
// "+hh:mm" / "-hh:mm". The date must exist in the Gregorian calendar
// (February 29 only in leap years); hours 00-23, minutes 00-59, seconds
// 00-60 (60 being the leap second the RFC grammar allows); offset hours
// 00-23 and minutes 00-59.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::datetime {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;  // the fraction, cut after nine digits
  int offset_minutes = 0;        // east of UTC; 0 for "Z" and "z"
  bool zulu = false;             // the offset was written "Z" or "z"
};

Expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// Any offset: "Z", "z" or a numeric one.
bool is_rfc3339(std::string_view text);

// The UTC form whose last character is an upper-case "Z".
bool is_rfc3339_utc(std::string_view text);

bool is_leap_year(int year);
int days_in_month(int year, int month);

}  // namespace brelvo::datetime
