/*
 * Checks a settings value by recursion against a default value of the same shape.
 * validate_timetable_settings picks the check from the kind of the default, not of the value, and
 * the object and list checks call it again for their children with a longer path. That path serves
 * twice: in full in the error text, and shortened by timetable_rule_key to look up ranges and
 * enums. The first failure is passed straight up and ends the walk. Two separate lookups search a
 * list of fonts by its "ma" entries.
 */
#include "timetable/timetable_validation.h"

#include <cmath>

#include "common/unicode.h"

namespace brelvo::timetable {

namespace {

Status invalid(const std::string& path) {
  return unexpected("INVALID_TIMETABLE: " + path);
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A null pointer means the name is absent; a name stored with a JSON null still gives a pointer,
// so callers check the kind themselves.
const json::Json* member(const json::Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A limit that is not a number counts as absent, and the built-in bound then applies.
const json::Json* rule_number(const json::Json* rule, std::string_view name) {
  const json::Json* n = rule ? member(*rule, name) : nullptr;
  return n && n->is_number() ? n : nullptr;
}

Status validate_object(const json::Json& value, const json::Json& defaults, const std::string& path,
                       const json::Json& rules) {
  if (!value.is_object()) return invalid(path);
  // Every unknown name is reported before any missing one.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!defaults.contains(it.key()))
      return unexpected("UNKNOWN_TIMETABLE_FIELD: " + path + "." + it.key());
  }
  // Missing names and faulty children are found in the same pass, so whichever comes first in the
  // defaults' order is the one answered.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    std::string child = path + "." + it.key();
    auto found = value.find(it.key());
    if (found == value.end()) return unexpected("MISSING_TIMETABLE_FIELD: " + child);
    auto checked = validate_timetable_settings(*found, *it, child, rules);
    if (!checked) return checked;
  }
  return {};
}

Status validate_list(const json::Json& value, const json::Json& defaults, const std::string& path,
                     const json::Json& rules) {
  if (!value.is_array() || value.size() > kMaxListElements) return invalid(path);
  // An empty default list offers no template, so only the element count is bounded.
  if (defaults.empty()) return {};
  // The first default element is the template of every element.
  const std::string child = path + "[]";
  for (const auto& element : value) {
    auto checked = validate_timetable_settings(element, defaults.front(), child, rules);
    if (!checked) return checked;
  }
  return {};
}

Status validate_number(const json::Json& value, const json::Json& defaults, const std::string& path,
                       const json::Json& rules) {
  if (!value.is_number()) return invalid(path);
  const double v = value.get<double>();
  const double d = defaults.get<double>();
  const std::string key = timetable_rule_key(path);
  const json::Json* ranges = member(rules, "ranges");
  const json::Json* rule = ranges ? member(*ranges, key) : nullptr;

  double lo = 0;
  if (const json::Json* min = rule_number(rule, "min")) {
    lo = min->get<double>();
  } else if (key == "phienBan") {
    // These fallbacks apply only when the rules give no minimum. The suffix test matches the name
    // at any depth of the key.
    lo = 1;
  } else if (ends_with(key, "lechX") || ends_with(key, "lechY") || ends_with(key, "khit") ||
             ends_with(key, "kheDay")) {
    lo = -20;
  }
  // The default must pass its own check, so it can widen either bound: a minimum of 5 with a
  // default of 3 gives 3.
  lo = std::min(lo, d);
  double hi = kMaxNumberMagnitude;
  if (const json::Json* max = rule_number(rule, "max")) hi = max->get<double>();
  hi = std::max(hi, d);

  // NaN compares false with both bounds, so it needs the finite test. The magnitude limit holds
  // even where a rule's maximum is higher.
  if (!std::isfinite(v) || std::fabs(v) > kMaxNumberMagnitude || v < lo || v > hi)
    return invalid(path);
  const json::Json* step = rule_number(rule, "step");
  // A step rule decides alone when there is one: 1 demands whole numbers, while 0.5 lifts that
  // demand even for phienBan. The named keys count only without a step.
  const bool whole =
      step ? step->get<double>() == 1.0 : (key == "phienBan" || key == "ngam.lego.soNut");
  if (whole && v != std::trunc(v)) return invalid(path);
  return {};
}

bool has_refused_control(std::string_view text) {
  // The bytes must be unsigned: as signed chars, those of a multi-byte UTF-8 character would be
  // negative and fall under the first test. Tab, line feed and carriage return pass.
  for (unsigned char c : text) {
    if (c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F)) return true;
  }
  return false;
}

Status validate_text(const json::Json& value, const json::Json& defaults, const std::string& path,
                     const json::Json& rules) {
  if (!value.is_string()) return invalid(path);
  const std::string& text = value.get_ref<const std::string&>();
  if (unicode::count_code_points(text) > kMaxTextCharacters) return invalid(path);
  if (has_refused_control(text)) return invalid(path);
  const std::string& fallback = defaults.get_ref<const std::string&>();
  // A default that starts with '#' marks the setting as a colour, so the value must then be one
  // too.
  if (!fallback.empty() && fallback.front() == '#' && !is_hex_colour(text)) return invalid(path);
  const json::Json* enums = member(rules, "enums");
  const json::Json* allowed = enums ? member(*enums, timetable_rule_key(path)) : nullptr;
  // An absent, empty or non-array enum sets no restriction; otherwise the match is exact,
  // including case.
  if (allowed && allowed->is_array() && !allowed->empty()) {
    for (const auto& option : *allowed) {
      if (option.is_string() && option.get_ref<const std::string&>() == text) return {};
    }
    return invalid(path);
  }
  return {};
}

}  // namespace

Status validate_timetable_settings(const json::Json& value, const json::Json& defaults,
                                   const std::string& path, const json::Json& rules) {
  if (defaults.is_object()) return validate_object(value, defaults, path, rules);
  if (defaults.is_array()) return validate_list(value, defaults, path, rules);
  if (defaults.is_boolean()) return value.is_boolean() ? Status{} : invalid(path);
  if (defaults.is_number()) return validate_number(value, defaults, path, rules);
  if (defaults.is_string()) return validate_text(value, defaults, path, rules);
  return invalid(path);  // the default board holds no null
}

std::string timetable_rule_key(std::string_view path) {
  constexpr std::string_view prefix = "settings.";
  while (path.substr(0, prefix.size()) == prefix) path.remove_prefix(prefix.size());
  std::string key;
  key.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Drops only the exact pair "[]"; a bracket followed by anything else stays in the key.
    if (path[i] == '[' && i + 1 < path.size() && path[i + 1] == ']') {
      ++i;
      continue;
    }
    key += path[i];
  }
  return key;
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<json::Json> find_timetable_font(const json::Json& fonts, std::string_view code) {
  if (!fonts.is_array()) return std::nullopt;
  for (const auto& entry : fonts) {
    const json::Json* ma = member(entry, "ma");
    if (ma && ma->is_string() && ma->get_ref<const std::string&>() == code) return entry;
  }
  return std::nullopt;
}

// Unlike find_timetable_font, this accepts a `value` of any kind and leaves the comparison of
// kinds to equal_by_kind.
bool timetable_font_listed(const json::Json& fonts, const json::Json& value) {
  if (!fonts.is_array()) return false;
  for (const auto& entry : fonts) {
    const json::Json* ma = member(entry, "ma");
    if (ma && json::equal_by_kind(*ma, value)) return true;
  }
  return false;
}

}  // namespace brelvo::timetable
