/*
 * Decides whether a text member is simple enough for the native builder, by refusing at the first
 * thing it can't draw. It reads the JSON without changing it and reports no reason, just yes or
 * no. A blank text is settled early, before font, length, side and offsets are looked at.
 */
#include "maker/text_check.h"

#include <array>

#include "common/unicode.h"

namespace brelvo::maker {

namespace {

// A member that is a string must hold one of the texts; any other kind of
// value (or none) stands for the default, which is accepted.
bool text_member_is_one_of(const json::Json& object, std::string_view key,
                           std::span<const std::string_view> accepted) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return true;
  const auto& value = it->get_ref<const std::string&>();
  for (std::string_view a : accepted) {
    if (value == a) return true;
  }
  return false;
}

// A NaN differs from 0 and so counts as nonzero; strings, booleans and null don't.
bool is_nonzero_number(const json::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0;
  return false;
}

}  // namespace

bool all_fields_zero(const json::Json& object, std::span<const std::string_view> keys) {
  if (!object.is_object()) return true;
  for (std::string_view key : keys) {
    const auto it = object.find(key);
    if (it != object.end() && is_nonzero_number(*it)) return false;
  }
  return true;
}

bool maker_text_supported_natively(const json::Json& text) {
  if (!text.is_object()) return false;
  const auto s = text.find("s");
  if (s == text.end() || !s->is_string()) return false;
  const auto& content = s->get_ref<const std::string&>();
  // Nothing would be drawn, so a blank text is accepted with any font, side or curve.
  if (unicode::is_blank(content)) return true;

  const auto font = text.find("font");
  if (font == text.end() || !font->is_string() ||
      font->get_ref<const std::string&>() != kNativeMakerFont) {
    return false;
  }
  // Characters above U+FFFF take two units, so 100 of them just fit and 101 don't.
  if (unicode::count_utf16_units(content) > kMaxNativeTextUnits) return false;

  static constexpr std::array<std::string_view, 2> kUnits{"mm", "pt"};
  // The side "on" is left out, so such a text is refused here although layout can place it.
  static constexpr std::array<std::string_view, 4> kSides{"top", "left", "bottom", "right"};
  if (!text_member_is_one_of(text, "unit", kUnits)) return false;
  if (!text_member_is_one_of(text, "side", kSides)) return false;

  static constexpr std::array<std::string_view, 4> kStraight{"curve", "offX", "offY",
                                                             "plateSmooth"};
  // A member of another kind, such as a curve given as a string, passes as zero.
  return all_fields_zero(text, kStraight);
}

}  // namespace brelvo::maker
