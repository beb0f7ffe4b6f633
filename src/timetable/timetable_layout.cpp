/*
 * Adds up the outer width and height of a board from its settings. Floating-point sums depend on
 * the order of their terms, so the grouping and sequence here are part of the result and must not
 * be rearranged. Cells that cannot hold their corners, and settings without a printed day part,
 * are refused before the height is summed.
 */
#include "timetable/timetable_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brelvo::timetable {

namespace {

const json::Json& child(const json::Json& value, std::string_view name) {
  static const json::Json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(name);
  return it == value.end() ? null_value : *it;
}

double number_at(const json::Json& settings, std::string_view group, std::string_view name) {
  return number_member(child(settings, group), name);
}

// Halves away from zero; whole values as they are; then limited.
double whole_count(double value, double most) {
  // With a limit of 7, a missing count read as 0 becomes 1, 2.5 becomes 3 and 9 becomes 7.
  return std::clamp(std::round(value), 1.0, most);
}

std::string cell_message(double length, double width, double radius) {
  return "Ô thẻ " + format_layout_number(length) + " × " + format_layout_number(width) +
         " mm không chứa được bo góc R" + format_layout_number(radius) + ".";
}

}  // namespace

double number_member(const json::Json& value, std::string_view name) {
  const json::Json& n = child(value, name);
  return n.is_number() ? n.get<double>() : 0;
}

std::string format_layout_number(double value) {
  // The largest double has 309 digits in fixed notation, so the buffer has room to spare.
  // `to_chars` writes no terminator, hence the end pointer below.
  char buffer[512];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return "0";
  return std::string(buffer, written.ptr);
}

Expected<TimetableLayout, std::string> layout_timetable(const json::Json& settings) {
  const double columns = whole_count(number_at(settings, "ngay", "so"), 7);
  const double cell_length = number_at(settings, "o", "dai");
  const double cell_width = number_at(settings, "o", "rong");
  const double radius = number_at(settings, "o", "boGoc");
  // A cell as tall as twice its radius has round ends and is fine; one as
  // long as twice its radius would have no straight run at all.
  if (cell_length <= 2 * radius || cell_width < 2 * radius) {
    // With a radius of 5, a length of 10 is refused but a width of 10 is accepted.
    return unexpected(cell_message(cell_length, cell_width, radius));
  }
  const json::Json& parts = child(settings, "buoi");
  if (!parts.is_array()) return unexpected(std::string("INVALID_TIMETABLE: buoi"));

  const double column_gap = number_at(settings, "o", "khoangCot");
  const double rim = number_at(settings, "bang", "vien");
  double left = number_at(settings, "bang", "leTrai");
  const json::Json& labels = child(settings, "nhanBuoi");
  if (child(labels, "bat") == true) {
    // Widens the margin only when the label column needs more: 12 + 2 + 3 + 0.5 gives 17.5, which
    // replaces a margin of 10 but not one of 20.
    left = std::max(left, ((number_member(labels, "rongCot") + column_gap) + rim) + 0.5);
  }
  TimetableLayout layout;
  // There is one gap fewer than columns. Six cells of 30 with gaps of 2 and margins of 5 make 180
  // + 10 + 10 = 200.
  layout.W = ((cell_length * columns) + (number_at(settings, "bang", "lePhai") + left)) +
             (column_gap * (columns - 1));

  std::vector<double> rows;
  for (const auto& part : parts) {
    const json::Json& periods = child(part, "soTiet");
    // A part that fails this adds neither rows nor a separator.
    if (child(part, "bat") == true && periods.is_number() && periods.get<double>() > 0) {
      rows.push_back(whole_count(periods.get<double>(), 12));
    }
  }
  if (rows.empty()) return unexpected(std::string(kNoDayPart));

  const double row_gap = number_at(settings, "o", "khoangHang");
  const double separator = number_at(settings, "ngan", "khoang");
  double h = number_at(settings, "bang", "leTren");
  h += number_at(settings, "ngay", "cao") + number_at(settings, "ngay", "khoangDuoi");
  // Gaps fall between rows and separators between parts, none after the last. Parts of 4 and 3
  // rows, with cells of 10, gaps of 1 and a separator of 5, add 43 + 5 + 32 = 80. Multiplying
  // instead of adding row by row could round differently.
  for (std::size_t p = 0; p < rows.size(); ++p) {
    for (double r = 0; r < rows[p]; ++r) h += cell_width + (r + 1 < rows[p] ? row_gap : 0.0);
    if (p + 1 < rows.size()) h += separator;
  }
  h += number_at(settings, "bang", "leDuoi");
  layout.H = h;
  return layout;
}

}  // namespace brelvo::timetable
