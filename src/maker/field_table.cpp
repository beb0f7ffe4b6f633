#include "maker/field_table.h"

#include <cmath>

#include "common/numeric.h"
#include "common/unicode.h"

namespace brelvo::maker {

namespace embedded {
extern const unsigned char kMakerFieldTableBytes[];
extern const std::size_t kMakerFieldTableSize;
}  // namespace embedded

namespace {

constexpr std::size_t kMaxTextValueChars = 100;

const json::Json& member_or_null(const json::Json& object, std::string_view name) {
  static const json::Json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(name);
  return it == object.end() ? null_value : *it;
}

std::string field_failure(std::string_view code, std::string_view id) {
  std::string text(code);
  text += ": ";
  text += id;
  return text;
}

bool is_finite_number(const json::Json& value) {
  return value.is_number() && std::isfinite(value.get<double>());
}

// The value must have the kind of the field's default.
bool has_default_kind(const json::Json& value, const json::Json& fallback) {
  if (fallback.is_boolean()) return value.is_boolean();
  if (fallback.is_number()) return is_finite_number(value);
  if (fallback.is_string()) {
    return value.is_string() &&
           unicode::count_code_points(value.get_ref<const std::string&>()) <= kMaxTextValueChars;
  }
  return false;
}

const json::Json* find_spec_entry(const json::Json& spec, std::string_view id) {
  if (!spec.is_array()) return nullptr;
  for (const auto& entry : spec) {
    if (!entry.is_object()) continue;
    auto it = entry.find("id");
    if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id) {
      return &entry;
    }
  }
  return nullptr;
}

bool within_bounds(double x, const json::Json& entry) {
  const json::Json& low = member_or_null(entry, "min");
  const json::Json& high = member_or_null(entry, "max");
  if (low.is_number() && x < low.get<double>()) return false;
  if (high.is_number() && x > high.get<double>()) return false;
  return true;
}

// How a value is compared with an option code: a text by its content,
// anything else by its compact JSON writing (so "2" matches 2).
std::string text_form(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::dump(value);
}

json::Json option_code(const json::Json& option) {
  if (option.is_array()) return option.empty() ? json::Json() : option.front();
  if (option.is_object()) {
    if (auto it = option.find("v"); it != option.end()) return *it;
    if (auto it = option.find("value"); it != option.end()) return *it;
  }
  return option;
}

bool matches_an_option(const json::Json& value, const json::Json& options) {
  const std::string wanted = text_form(value);
  for (const auto& option : options) {
    if (text_form(option_code(option)) == wanted) return true;
  }
  return false;
}

Status check_request_value(const std::string& id, const json::Json& value,
                           const json::Json& table) {
  const json::Json& defaults = member_or_null(table, "V");
  auto fallback = defaults.find(id);
  if (fallback == defaults.end()) {
    return unexpected(field_failure("UNKNOWN_MAKER_FIELD", id));
  }
  if (!has_default_kind(value, *fallback)) {
    return unexpected(field_failure("INVALID_MAKER_FIELD", id));
  }
  const json::Json* entry = find_spec_entry(member_or_null(table, "SPEC"), id);
  if (!entry) return {};
  if (value.is_number() && !within_bounds(value.get<double>(), *entry)) {
    return unexpected(field_failure("INVALID_MAKER_FIELD", id));
  }
  const json::Json& options = member_or_null(*entry, "opts");
  if (options.is_array() && !matches_an_option(value, options)) {
    return unexpected(field_failure("INVALID_MAKER_OPTION", id));
  }
  return {};
}

MakerValues defaults_of(const json::Json& table) {
  MakerValues values;
  const json::Json& defaults = member_or_null(table, "V");
  if (!defaults.is_object()) return values;
  for (auto it = defaults.begin(); it != defaults.end(); ++it) values[it.key()] = *it;
  return values;
}

void apply_mode_preset(MakerValues& values, const json::Json& table, std::string_view mode) {
  const json::Json& preset = member_or_null(member_or_null(table, "MODEPRESET"), mode);
  if (!preset.is_object()) return;
  for (auto it = preset.begin(); it != preset.end(); ++it) values[it.key()] = *it;
}

json::Json parse_compiled_table() {
  std::string_view text = maker_field_table_text();
  auto parsed = json::parse(text);
  // The table is part of the program and checked by its tests; a table
  // that did not parse would make every mode unknown rather than crash.
  return parsed ? std::move(parsed).value() : json::Json::object();
}

}  // namespace

std::string_view maker_field_table_text() {
  return {reinterpret_cast<const char*>(embedded::kMakerFieldTableBytes),
          embedded::kMakerFieldTableSize};
}

const json::Json& maker_field_table() {
  // Parsed once, on first use, for the life of the process; the language
  // makes concurrent first callers wait for the one initialisation.
  static const json::Json table = parse_compiled_table();
  return table;
}

Expected<MakerValues> resolve_maker_mode(std::string_view mode, const json::JsonMap& values) {
  const json::Json& table = maker_field_table();
  const json::Json& names = member_or_null(table, "MODENAME");
  if (!names.is_object() || names.find(mode) == names.end()) {
    return unexpected(std::string("INVALID_MAKER_MODE"));
  }
  MakerValues resolved = defaults_of(table);
  apply_mode_preset(resolved, table, mode);
  // The map is ordered by id bytes, so the first bad id in that order is
  // the one reported.
  for (const auto& [id, value] : values) {
    BRELVO_CHECK(check_request_value(id, value, table));
    resolved[id] = value;
  }
  return resolved;
}

Expected<std::uint64_t> read_maker_count_field(const MakerValues& values, std::string_view id) {
  auto it = values.find(std::string(id));
  if (it == values.end() || !it->second.is_number()) {
    return unexpected(std::string("INVALID_MAKER_FIELD"));
  }
  const double x = it->second.get<double>();
  if (x < 0 || x - std::trunc(x) != 0) {
    return unexpected(field_failure("INVALID_MAKER_FIELD", id));
  }
  return numeric::saturating_cast<std::uint64_t>(x);
}

Expected<QuantizeParams> resolve_quantize_params(std::string_view mode,
                                                 const json::JsonMap& values) {
  BRELVO_TRY(MakerValues resolved, resolve_maker_mode(mode, values));
  QuantizeParams params;
  BRELVO_TRY(params.k, read_maker_count_field(resolved, "k"));
  BRELVO_TRY(params.denoise, read_maker_count_field(resolved, "denoise"));
  BRELVO_TRY(params.smooth, read_maker_count_field(resolved, "smooth"));
  params.minA = maker_number(resolved, "minA");
  params.eps = maker_number(resolved, "eps") / 100 * 3;
  params.tension = maker_number(resolved, "tension") / 100 * 1.4;
  return params;
}

double maker_number(const MakerValues& values, std::string_view id) {
  auto it = values.find(std::string(id));
  if (it == values.end() || !it->second.is_number()) return 0;
  return it->second.get<double>();
}

}  // namespace brelvo::maker
