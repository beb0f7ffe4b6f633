/*
 * Reads a date-time text from left to right, checking each field's range on the way. parse_rfc3339
 * hands one position through the date, separator, time and offset readers in that order; a reader
 * that succeeds leaves it just past what it took, and the first false ends the chain. A failure
 * discards the half-filled DateTime, so the readers need not restore anything they changed.
 */
#include "common/datetime.h"

namespace brelvo::datetime {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a run of exactly `count` digits at `pos`, moving past it.
bool read_number(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  // The position never passes the end of the text, so this subtraction cannot wrap around.
  if (text.size() - pos < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
  if (pos >= text.size() || text[pos] != expected) return false;
  ++pos;
  return true;
}

bool read_date(std::string_view text, std::size_t& pos, DateTime& out) {
  // The day is compared with the month's length only after the month is known to be 1 to 12;
  // "2023-02-29" fails because 29 > 28.
  return read_number(text, pos, 4, out.year) && read_char(text, pos, '-') &&
         read_number(text, pos, 2, out.month) && read_char(text, pos, '-') &&
         read_number(text, pos, 2, out.day) && out.month >= 1 && out.month <= 12 && out.day >= 1 &&
         out.day <= days_in_month(out.year, out.month);
}

bool read_separator(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return false;
  const char c = text[pos];
  if (c != 'T' && c != 't' && c != ' ') return false;
  ++pos;
  return true;
}

bool read_fraction(std::string_view text, std::size_t& pos, std::uint32_t& nanosecond) {
  nanosecond = 0;
  if (pos >= text.size() || text[pos] != '.') return true;
  ++pos;
  std::size_t digits = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos, ++digits) {
    // Digits past the ninth are consumed but not added, which keeps the value below 10^9 and
    // within 32 bits.
    if (digits < 9) nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(text[pos] - '0');
  }
  // Scales a short fraction to nanoseconds: ".25" reads as 25 and is multiplied by ten seven
  // times, giving 250000000.
  for (std::size_t d = digits; d < 9; ++d) nanosecond *= 10;
  return digits > 0;
}

bool read_time(std::string_view text, std::size_t& pos, DateTime& out) {
  return read_number(text, pos, 2, out.hour) && read_char(text, pos, ':') &&
         read_number(text, pos, 2, out.minute) && read_char(text, pos, ':') &&
         read_number(text, pos, 2, out.second) && out.hour <= 23 && out.minute <= 59 &&
         out.second <= 60 && read_fraction(text, pos, out.nanosecond);
}

bool read_offset(std::string_view text, std::size_t& pos, DateTime& out) {
  if (pos >= text.size()) return false;
  const char sign = text[pos++];
  if (sign == 'Z' || sign == 'z') {
    out.zulu = true;
    out.offset_minutes = 0;
    return true;
  }
  if (sign != '+' && sign != '-') return false;
  int hours = 0;
  int minutes = 0;
  if (!read_number(text, pos, 2, hours) || !read_char(text, pos, ':') ||
      !read_number(text, pos, 2, minutes) || hours > 23 || minutes > 59) {
    return false;
  }
  // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
  out.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

}  // namespace

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

Expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
  DateTime out;
  std::size_t pos = 0;
  if (!read_date(text, pos, out) || !read_separator(text, pos) || !read_time(text, pos, out) ||
      !read_offset(text, pos, out) || pos != text.size()) {
    // Text left over after the offset is a failure too, and every failure gets this same message.
    return unexpected(std::string("not an RFC 3339 date-time"));
  }
  return out;
}

bool is_rfc3339(std::string_view text) {
  return parse_rfc3339(text).has_value();
}

bool is_rfc3339_utc(std::string_view text) {
  // The last character alone tells the forms apart: "z" and "+00:00" are refused here though
  // is_rfc3339 takes them.
  return !text.empty() && text.back() == 'Z' && is_rfc3339(text);
}

}  // namespace brelvo::datetime
