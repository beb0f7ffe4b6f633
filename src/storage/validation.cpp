/*
 * Builds a new project document from the values of an arbitrary JSON input that pass their checks.
 * The small readers turn missing members and wrong types into null or empty text, so the validator
 * can go straight to the rule for each value. The order of the checks decides which message an
 * input with several faults receives. Views into the input are held until the end, where the
 * result copies them.
 */
#include "storage/validation.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/datetime.h"
#include "common/unicode.h"
#include "common/uuid.h"

namespace brelvo::storage {
namespace {

using json::Json;

// Up to this value a 64-bit float holds each whole number exactly.
constexpr std::uint64_t kMaxRevision = 9'007'199'254'740'991;  // 2^53 - 1
constexpr std::string_view kFontId = "be-vietnam-pro-bold";

struct Measurement {
  const char* key;
  double lowest;
  double highest;
};

// Checked in this order; the first failing member decides the message.
constexpr Measurement kMeasurements[] = {
    {"widthMm", 20.0, 120.0},
    {"baseThicknessMm", 1.0, 8.0},
    {"textHeightMm", 0.4, 5.0},
};

CommandError invalid(std::string_view message) {
  return command_error("INVALID_PROJECT", message);
}

// Accepts any JSON value, since a non-object simply has no members. The pointer leads into
// `object` and is good only while that stays unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member or one of another type reads as the empty text.
std::string_view text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return {};
  // The view borrows the string held in the document, so it must not outlive it.
  return value->get_ref<const std::string&>();
}

bool is_text(const Json& object, std::string_view key, std::string_view expected) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Takes the integer 1 in either integer kind. The fraction 1.0, the text "1" and true are refused.
bool is_integer_one(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 1;
  if (value->is_number_integer()) return value->get<std::int64_t>() == 1;
  return false;
}

// Gives 7 for the integer 7, and nothing for -1, 7.0 or 9007199254740992, which is one above the
// limit. The unsigned kind is tested first because unsigned values also count as integers, and a
// very large one would not fit the signed type.
std::optional<std::uint64_t> revision_of(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::uint64_t revision = 0;
  if (value->is_number_unsigned()) {
    revision = value->get<std::uint64_t>();
  } else if (value->is_number_integer()) {
    std::int64_t signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    revision = static_cast<std::uint64_t>(signed_value);
  } else {
    return std::nullopt;
  }
  if (revision > kMaxRevision) return std::nullopt;
  return revision;
}

bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = unicode::next_code_point(text, pos);
    if (!c) return true;  // not reachable for JSON text; refuse rather than loop
    // Covers U+0000 to U+001F, among them tab and line feed, and U+007F to U+009F.
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return true;
  }
  return false;
}

// Trimmed and composed; nothing when the result is empty, longer than
// `max_characters` or holds a control character.
std::optional<std::string> user_text(std::string_view raw, std::size_t max_characters) {
  std::string text = collect_normalized_text(unicode::trim_white_space(raw));
  // Counted in code points after composing: "Tên" is 3 characters though it takes 4 bytes, and an
  // "e" followed by a combining acute accent counts once.
  std::size_t length = unicode::count_code_points(text);
  if (length < 1 || length > max_characters || has_control_character(text)) return std::nullopt;
  return text;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#1a2B3c" passes, while "#fff" and "1a2B3c" fail. The case of the digits is left as received.
bool is_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Expected<void, CommandError> check_measurements(const Json& parameters) {
  for (const Measurement& m : kMeasurements) {
    const Json* value = member(parameters, m.key);
    if (value == nullptr || !value->is_number()) return unexpected(invalid("Thông số phải là số."));
    double number = value->get<double>();
    // Both bounds are allowed, so a width of 20 or 120 passes and 19.9 fails. The finite test is
    // needed because NaN compares false with either bound and would slip through.
    if (!std::isfinite(number) || number < m.lowest || number > m.highest) {
      return unexpected(invalid("Thông số nằm ngoài giới hạn."));
    }
  }
  return {};
}

// A measurement as received: a fraction stays a fraction, an integer an
// integer. Integers are held in the unsigned kind, as the JSON reader
// gives every non-negative integer, so that rebuilt documents compare
// equal however the value was made.
Json measurement_value(const Json& value) {
  // The cast cannot meet a negative number, since `check_measurements` has already required at
  // least 0.4. A signed 30 becomes an unsigned 30, and 30.5 is returned as it is.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return Json(static_cast<std::uint64_t>(value.get<std::int64_t>()));
  }
  return value;
}

}  // namespace

std::string collect_normalized_text(std::string_view text) {
  auto normalized = unicode::to_nfc(text);
  return normalized ? std::move(*normalized) : std::string(text);
}

Expected<Json, CommandError> validate_text_keychain_project(const Json& project) {
  // Checked first, so a document of another version is reported as such and not as a broken rule
  // of this one. An input that is no object also ends here.
  if (!is_integer_one(member(project, "schemaVersion"))) {
    return unexpected(command_error("UNSUPPORTED_SCHEMA", "Phiên bản dự án chưa được hỗ trợ."));
  }
  std::string_view id = text_member(project, "id");
  if (!uuid::is_hyphenated(id)) return unexpected(invalid("Mã dự án không hợp lệ."));
  auto revision = revision_of(member(project, "revision"));
  if (!revision) return unexpected(invalid("Revision không hợp lệ."));
  std::string_view updated_at = text_member(project, "updatedAt");
  if (!datetime::is_rfc3339_utc(updated_at)) return unexpected(invalid("Thời gian không hợp lệ."));
  if (!is_text(project, "unit", "mm") || !is_text(project, "product", "text-keychain")) {
    return unexpected(invalid("Đơn vị hoặc sản phẩm không được hỗ trợ."));
  }
  auto name = user_text(text_member(project, "name"), 80);
  if (!name) return unexpected(invalid("Tên dự án phải có 1–80 ký tự."));

  // A missing or non-object `parameters` reads as an empty object, so it is refused with the
  // message for the keychain text. The object is static and both branches below are existing
  // values, so `parameters` refers to one of them and copies nothing.
  static const Json kNoParameters = Json::object();
  const Json* found = member(project, "parameters");
  const Json& parameters = found != nullptr && found->is_object() ? *found : kNoParameters;
  auto text = user_text(text_member(parameters, "text"), 40);
  if (!text) return unexpected(invalid("Nội dung phải có 1–40 ký tự, không xuống dòng."));
  // From here on the three measurements are known to be present and numeric, which the `at` calls
  // below rely on.
  BRELVO_CHECK(check_measurements(parameters));
  if (!is_text(parameters, "fontId", kFontId)) return unexpected(invalid("Font chưa được hỗ trợ."));
  std::string_view base_colour = text_member(parameters, "baseColor");
  std::string_view text_colour = text_member(parameters, "textColor");
  if (!is_colour(base_colour) || !is_colour(text_colour)) {
    return unexpected(invalid("Màu không hợp lệ."));
  }

  Json rebuilt_parameters = Json::object();
  rebuilt_parameters["baseColor"] = std::string(base_colour);
  rebuilt_parameters["baseThicknessMm"] = measurement_value(parameters.at("baseThicknessMm"));
  rebuilt_parameters["fontId"] = std::string(kFontId);
  rebuilt_parameters["text"] = std::move(*text);
  rebuilt_parameters["textColor"] = std::string(text_colour);
  rebuilt_parameters["textHeightMm"] = measurement_value(parameters.at("textHeightMm"));
  rebuilt_parameters["widthMm"] = measurement_value(parameters.at("widthMm"));

  Json rebuilt = Json::object();
  rebuilt["id"] = std::string(id);
  rebuilt["name"] = std::move(*name);
  rebuilt["parameters"] = std::move(rebuilt_parameters);
  rebuilt["product"] = "text-keychain";
  rebuilt["revision"] = *revision;
  // Given as unsigned on purpose: a plain literal 1 would be stored in the signed kind.
  rebuilt["schemaVersion"] = std::uint64_t{1};
  rebuilt["unit"] = "mm";
  rebuilt["updatedAt"] = std::string(updated_at);
  return rebuilt;
}

}  // namespace brelvo::storage
