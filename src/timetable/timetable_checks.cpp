/*
 * Runs a request through a chain of checks and stops at the first that fails. Settings are read
 * through `child` and `number_member`, which answer null or 0 for whatever is missing, so a check
 * can go down several levels without testing each one. Later checks count on earlier ones having
 * established arrays and ranges. The triangle count is a running total shared by the stickers of
 * one request.
 */
#include "timetable/timetable_checks.h"

#include <cmath>
#include <set>

#include "common/unicode.h"
#include "installed_fonts/installed_fonts.h"
#include "timetable/timetable_catalog.h"
#include "timetable/timetable_validation.h"

namespace brelvo::timetable {

namespace {

using json::Json;

// Returns a reference into `value` or to one shared null, so calls can be nested; the result must
// not outlive `value`.
const Json& child(const Json& value, std::string_view name) {
  static const Json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(name);
  return it == value.end() ? null_value : *it;
}

// An infinity passes this test and NaN does not, so callers add bounds of their own.
bool is_whole(double v) {
  return v == std::trunc(v);
}

// Compares as a float, so 3 and 3.0 both count as whole, while 3.5 and the text "3" do not.
bool whole_number_between(const Json& value, double lo, double hi) {
  if (!value.is_number()) return false;
  const double v = value.get<double>();
  return is_whole(v) && v >= lo && v <= hi;
}

bool finite_within(const Json& value, double bound) {
  if (!value.is_number()) return false;
  const double v = value.get<double>();
  return std::isfinite(v) && std::fabs(v) <= bound;
}

bool dimensions_hold(const Json& settings) {
  const Json& parts = child(settings, "buoi");
  const Json& subjects = child(child(settings, "monHoc"), "ds");
  const Json& placements = child(child(settings, "sticker"), "ds");
  if (!parts.is_array() || !subjects.is_array() || !placements.is_array()) return false;
  // A missing day count reads as 0 and fails the lower bound.
  const double days = number_member(child(settings, "ngay"), "so");
  if (!is_whole(days) || days < 1 || days > 7) return false;
  if (parts.size() != 3) return false;
  bool printed = false;
  // Compares with the JSON value true, so a number or text in its place does not switch a part on.
  // One printed part of the three is enough.
  for (const auto& part : parts) printed = printed || child(part, "bat") == true;
  if (!printed) return false;
  // Parts that are switched off need a valid period count as well.
  for (const auto& part : parts) {
    if (!whole_number_between(child(part, "soTiet"), 1, 12)) return false;
  }
  for (const auto& subject : subjects) {
    if (!whole_number_between(child(subject, "so"), 1, 50)) return false;
  }
  const double thickness = number_member(child(settings, "bang"), "day");
  if (thickness < 1 || thickness > 20) return false;
  const Json& cell = child(settings, "o");
  if (number_member(cell, "dai") < 5 || number_member(cell, "rong") < 5) return false;
  return placements.size() <= kMaxStickerPlacements;
}

// Relies on `dimensions_hold` having limited each subject to 50 cards. Two subjects of 50 just
// fit, and a third with a single card makes 101 and is refused.
bool subject_cards_fit(const Json& settings) {
  double cards = 0;
  for (const auto& subject : child(child(settings, "monHoc"), "ds")) {
    cards += number_member(subject, "so");
  }
  return cards <= 100;
}

bool fonts_known(const Json& settings, const Json& fonts) {
  for (std::size_t i = 0; i < std::size(kFontSettings); ++i) {
    const Json value = font_setting(settings, i);
    if (value.is_string() &&
        installed_fonts::is_system_font_id(value.get_ref<const std::string&>())) {
      continue;  // whether it is installed is found out when the board is built
    }
    // Anything that is not a system font id, including the null of a missing setting, has to be
    // found in the catalogue's list.
    if (!timetable_font_listed(fonts, value)) return false;
  }
  return true;
}

bool placement_sound(const Json& placement) {
  const Json& code = child(placement, "ma");
  if (!code.is_string()) return false;
  if (unicode::count_code_points(code.get_ref<const std::string&>()) > kMaxStickerCodeCharacters) {
    return false;
  }
  for (std::string_view name : {"x", "y", "xoay", "tyLe"}) {
    if (!finite_within(child(placement, name), 400)) return false;
  }
  // The loop above allows -400 to 400 for all four numbers; this one must also be above zero.
  return number_member(placement, "tyLe") > 0;
}

// Adds to the caller's `triangles`, so the limit holds for the distinct stickers together. An
// absent mesh arrives as null and fails the first test, which also refuses more than 32 parts.
Status check_sticker_mesh(const Json& mesh, std::size_t& triangles) {
  if (!mesh.is_array() || mesh.empty() || mesh.size() > kMaxStickerParts) {
    return unexpected(std::string("MISSING_STICKER"));
  }
  for (const auto& part : mesh) {
    const Json& colour = child(part, "color");
    const Json& corners = child(part, "triangles");
    // The type tests stand before the uses, since `get_ref` throws on a value that is no string.
    // Nine numbers make one triangle: 18 give two, and 20 are refused.
    bool sound = colour.is_string() && is_hex_colour(colour.get_ref<const std::string&>()) &&
                 corners.is_array() && !corners.empty() && corners.size() % 9 == 0;
    for (std::size_t i = 0; sound && i < corners.size(); ++i)
      sound = finite_within(corners[i], 1000);
    if (!sound) return unexpected(std::string("INVALID_STICKER_MESH"));
    triangles += corners.size() / 9;
    if (triangles > kMaxStickerTriangles) return unexpected(std::string("STICKER_TRIANGLE_LIMIT"));
  }
  return {};
}

Status check_stickers(const Json& settings, const Json& stickers) {
  std::set<std::string> seen;
  std::size_t triangles = 0;
  for (const auto& placement : child(child(settings, "sticker"), "ds")) {
    if (!placement_sound(placement)) return unexpected(std::string("INVALID_STICKER_PLACEMENT"));
    // `placement_sound` has shown this to be a string, which `get_ref` requires. It runs for
    // repeated stickers too, as each placement has its own numbers.
    const std::string& code = child(placement, "ma").get_ref<const std::string&>();
    // A sticker placed twice is checked and counted once.
    if (!seen.insert(code).second) continue;
    auto checked = check_sticker_mesh(child(stickers, code), triangles);
    if (!checked) return checked;
  }
  return {};
}

}  // namespace

// `index` must be below 5 and is not checked. With a second key the search goes one level deeper,
// as in khungTen, the, font. A pointer is used because a reference could not be moved on to the
// inner object.
Json font_setting(const Json& settings, std::size_t index) {
  const Json* node = &child(settings, kFontSettings[index][0]);
  if (!kFontSettings[index][1].empty()) node = &child(*node, kFontSettings[index][1]);
  return child(*node, "font");
}

Expected<TimetableLayout, std::string> parse_timetable_request(const TimetableRequest& request) {
  // Parsed anew for every check; one parse serves both catalogues.
  auto parsed = parse_timetable_catalog();
  if (!parsed) return unexpected(std::move(parsed).error());
  Json& catalog = parsed->defaults;
  const Json& settings = request.settings;
  auto valid =
      validate_timetable_settings(settings, catalog["defaults"], "settings", parsed->rules);
  if (!valid) return unexpected(std::move(valid).error());
  if (!dimensions_hold(settings)) return unexpected(std::string("INVALID_TIMETABLE_DIMENSIONS"));
  if (!subject_cards_fit(settings)) return unexpected(std::string("TOO_MANY_SUBJECT_CARDS"));
  if (request.machine != "bambu" && request.machine != "u1") {
    return unexpected(std::string("INVALID_TIMETABLE_MACHINE"));
  }
  if (!fonts_known(settings, catalog["fonts"])) return unexpected(std::string("INVALID_FONT"));
  auto stickers = check_stickers(settings, request.stickers);
  if (!stickers) return unexpected(std::move(stickers).error());
  // Comes after the checks on the settings, and its own refusals, such as a corner radius too
  // large for the cell, are passed on unchanged.
  auto layout = layout_timetable(settings);
  if (!layout) return layout;
  // Exactly 400 is allowed, and each side is tested separately.
  if (layout->W > kMaxBoardMillimetres || layout->H > kMaxBoardMillimetres) {
    return unexpected(std::string("TIMETABLE_EXCEEDS_400_MM"));
  }
  return layout;
}

}  // namespace brelvo::timetable
