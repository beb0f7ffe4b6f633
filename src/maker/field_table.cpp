#include "maker/field_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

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

// A field of "SPEC" as a request's value is checked against it: the
// entry, and the text forms of its option codes when it has a list.
struct SpecField {
  const json::Json* entry = nullptr;
  std::optional<std::vector<std::string>> option_texts;
};

// What the table says once for every request: its fields by id (the
// first entry of an id), and each mode's values before the request's own
// (defaults, then the mode's preset).
struct TableIndex {
  std::map<std::string, SpecField, std::less<>> fields;
  std::map<std::string, MakerValues, std::less<>> mode_values;
};

SpecField spec_field(const json::Json& entry) {
  SpecField field{&entry, std::nullopt};
  const json::Json& options = member_or_null(entry, "opts");
  if (!options.is_array()) return field;
  field.option_texts.emplace();
  for (const auto& option : options) field.option_texts->push_back(text_form(option_code(option)));
  return field;
}

bool matches_an_option(const json::Json& value, const std::vector<std::string>& option_texts) {
  const std::string wanted = text_form(value);
  return std::find(option_texts.begin(), option_texts.end(), wanted) != option_texts.end();
}

Status check_request_value(const std::string& id, const json::Json& value, const json::Json& table,
                           const TableIndex& index) {
  const json::Json& defaults = member_or_null(table, "V");
  auto fallback = defaults.find(id);
  if (fallback == defaults.end()) {
    return unexpected(field_failure("UNKNOWN_MAKER_FIELD", id));
  }
  if (!has_default_kind(value, *fallback)) {
    return unexpected(field_failure("INVALID_MAKER_FIELD", id));
  }
  auto field = index.fields.find(id);
  if (field == index.fields.end()) return {};
  if (value.is_number() && !within_bounds(value.get<double>(), *field->second.entry)) {
    return unexpected(field_failure("INVALID_MAKER_FIELD", id));
  }
  if (field->second.option_texts && !matches_an_option(value, *field->second.option_texts)) {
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

TableIndex index_table(const json::Json& table) {
  TableIndex index;
  const json::Json& spec = member_or_null(table, "SPEC");
  if (spec.is_array()) {
    for (const auto& entry : spec) {
      if (!entry.is_object()) continue;
      auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) continue;
      index.fields.try_emplace(id->get<std::string>(), spec_field(entry));
    }
  }
  const json::Json& names = member_or_null(table, "MODENAME");
  if (names.is_object()) {
    for (auto it = names.begin(); it != names.end(); ++it) {
      MakerValues values = defaults_of(table);
      apply_mode_preset(values, table, it.key());
      index.mode_values.emplace(it.key(), std::move(values));
    }
  }
  return index;
}

// Built once beside the table, for the life of the process.
const TableIndex& table_index() {
  static const TableIndex index = index_table(maker_field_table());
  return index;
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
  const TableIndex& index = table_index();
  auto base = index.mode_values.find(mode);
  if (base == index.mode_values.end()) return unexpected(std::string("INVALID_MAKER_MODE"));
  MakerValues resolved = base->second;
  // The map is ordered by id bytes, so the first bad id in that order is
  // the one reported.
  for (const auto& [id, value] : values) {
    BRELVO_CHECK(check_request_value(id, value, table, index));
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
