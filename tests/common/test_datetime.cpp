/*
 * Checks RFC 3339 parsing at two levels: a table of texts goes through the two yes-or-no checks,
 * and a few texts are parsed to compare each field. The table covers calendar, clock, offset and
 * shape errors one at a time, so a failing row points at the rule that broke. The stricter UTC
 * check accepts a subset of what the general one accepts.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"

namespace brelvo::datetime {
namespace {

// A row with utc set needs any_offset set as well. The reverse does not hold: "+00:00" is a zero
// offset but is not written with "Z".
struct Case {
  const char* text;
  bool any_offset;  // is_rfc3339
  bool utc;         // is_rfc3339_utc
};

const Case kCases[] = {
    {"2025-03-01T08:30:00Z", true, true},
    {"2025-03-01 08:30:00Z", true, true},
    {"2025-03-01t08:30:00Z", true, true},
    {"2025-03-01T08:30:00.123Z", true, true},
    {"2025-03-01T08:30:00.1Z", true, true},
    {"2025-03-01T08:30:00.123456789123Z", true, true},
    {"2025-03-01T08:30:00z", true, false},  // lower-case z: RFC 3339, but not the "Z" form
    {"2025-03-01T08:30:00+07:00", true, false},
    {"2025-03-01T08:30:00-07:30", true, false},
    {"2025-03-01T08:30:00+00:00", true, false},
    {"2025-03-01T08:30:00-00:00", true, false},
    {"2025-03-01T08:30:00.5+23:59", true, false},
    {"0000-01-01T00:00:00Z", true, true},
    {"9999-12-31T23:59:59Z", true, true},
    // Calendar.
    {"2024-02-29T12:00:00Z", true, true},  // leap year
    {"2000-02-29T12:00:00Z", true, true},  // divisible by 400
    {"2023-02-29T12:00:00Z", false, false},
    {"1900-02-29T12:00:00Z", false, false},  // divisible by 100 only
    {"2024-02-30T12:00:00Z", false, false},
    {"2025-04-31T12:00:00Z", false, false},
    {"2025-12-31T12:00:00Z", true, true},
    {"2025-13-01T12:00:00Z", false, false},
    {"2025-00-01T12:00:00Z", false, false},
    {"2025-01-00T12:00:00Z", false, false},
    {"2025-01-32T12:00:00Z", false, false},
    // Clock.
    {"2025-03-01T24:00:00Z", false, false},
    {"2025-03-01T23:60:00Z", false, false},
    {"2025-03-01T23:59:60Z", true, true},  // leap second
    {"2025-03-01T23:59:61Z", false, false},
    {"2025-03-01T23:59:59.Z", false, false},  // fraction without digits
    {"2025-03-01T23:59:59,5Z", false, false},
    // Offsets.
    {"2025-03-01T08:30:00+24:00", false, false},
    {"2025-03-01T08:30:00+07:60", false, false},
    {"2025-03-01T08:30:00+0700", false, false},
    {"2025-03-01T08:30:00+07", false, false},
    {"2025-03-01T08:30:00", false, false},  // offset required
    {"2025-03-01T08:30:00ZZ", false, false},
    {"2025-03-01T08:30:00Z ", false, false},
    // Shape.
    {"", false, false},
    {"Z", false, false},
    {"2025-03-01", false, false},
    {"2025-3-01T08:30:00Z", false, false},
    {"25-03-01T08:30:00Z", false, false},
    {"+2025-03-01T08:30:00Z", false, false},
    {"12025-03-01T08:30:00Z", false, false},
    {"2025-03-01T8:30:00Z", false, false},
    {"2025-03-01T08:30Z", false, false},
    {"2025-03-01_08:30:00Z", false, false},
    {"2025-03-01  08:30:00Z", false, false},
    {" 2025-03-01T08:30:00Z", false, false},
    {"2025/03/01T08:30:00Z", false, false},
    {"2025-03-01T08:30:0aZ", false, false},
    {"2025-03-01T08:30:00.12a3Z", false, false},
};

TEST(DateTime, Rfc3339Forms) {
  for (const auto& c : kCases) {
    EXPECT_EQ(is_rfc3339(c.text), c.any_offset) << c.text;
    EXPECT_EQ(is_rfc3339_utc(c.text), c.utc) << c.text;
  }
}

TEST(DateTime, ParsesFields) {
  // Combines a lower-case separator, a leap day, second 60 and a negative offset. In UTC this is
  // 05:29:60, so second 60 is not tied to the end of a UTC day.
  auto parsed = parse_rfc3339("2024-02-29t23:59:60.0123-05:30");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->year, 2024);
  EXPECT_EQ(parsed->month, 2);
  EXPECT_EQ(parsed->day, 29);
  EXPECT_EQ(parsed->hour, 23);
  EXPECT_EQ(parsed->minute, 59);
  EXPECT_EQ(parsed->second, 60);
  // The fraction is scaled by its digit count: .0123 s is 12,300,000 ns, so the leading zero must
  // count.
  EXPECT_EQ(parsed->nanosecond, 12'300'000u);
  // The sign covers hours and minutes together: -(5 * 60 + 30) = -330. Negating the hours alone
  // would give -270.
  EXPECT_EQ(parsed->offset_minutes, -330);
  EXPECT_FALSE(parsed->zulu);

  auto utc = parse_rfc3339("2025-03-01T08:30:00.1234567891Z");
  ASSERT_TRUE(utc);
  // Ten digits are accepted but nanoseconds hold nine, so the last 1 is dropped. Rounding would
  // give the same value here.
  EXPECT_EQ(utc->nanosecond, 123'456'789u);
  EXPECT_EQ(utc->offset_minutes, 0);
  EXPECT_TRUE(utc->zulu);
}

TEST(DateTime, DaysInMonth) {
  EXPECT_EQ(days_in_month(2024, 2), 29);
  // 2100 is divisible by 100 but not by 400, so it has no leap day; 2400 has one.
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2400, 2), 29);
  EXPECT_EQ(days_in_month(2025, 9), 30);
  // A month outside the calendar yields 0 days, so no day number can pass a check against it.
  EXPECT_EQ(days_in_month(2025, 13), 0);
}

}  // namespace
}  // namespace brelvo::datetime
