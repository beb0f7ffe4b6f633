// Shared helpers of the timetable tests: the catalogue's default board and
// a way to change one setting by its dotted path.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/json.h"
#include "records/product_records.h"
#include "timetable/timetable_catalog.h"

namespace brelvo::timetable::testing {

inline json::Json default_settings() {
  auto catalog = parse_timetable_defaults();
  EXPECT_TRUE(catalog.has_value());
  return (*catalog)["defaults"];
}

// "o.dai" or "buoi.2.bat": members by name, list elements by index.
inline json::Json& at_path(json::Json& root, std::string_view path) {
  json::Json* node = &root;
  while (!path.empty()) {
    std::size_t dot = path.find('.');
    std::string part(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (node->is_array()) {
      node = &(*node)[std::stoul(part)];
    } else {
      node = &(*node)[part];
    }
  }
  return *node;
}

// The default board with the changes of `changes` ({"path": value}).
inline json::Json settings_with(const json::Json& changes) {
  json::Json settings = default_settings();
  for (auto it = changes.begin(); it != changes.end(); ++it) at_path(settings, it.key()) = *it;
  return settings;
}

inline json::Json parse_json(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Json();
}

}  // namespace brelvo::timetable::testing
