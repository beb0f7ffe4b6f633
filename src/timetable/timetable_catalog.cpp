#include "timetable/timetable_catalog.h"

#include <cstddef>

namespace brelvo::timetable {

namespace embedded {
extern const unsigned char kTimetableCatalogBytes[];
extern const std::size_t kTimetableCatalogSize;
}  // namespace embedded

namespace {

Expected<json::Json, std::string> parse_members(std::string_view first, std::string_view second,
                                                std::string_view failure) {
  auto tree = json::parse(timetable_catalog_text());
  if (!tree || !tree->is_object()) return unexpected(std::string(failure));
  auto a = tree->find(first);
  auto b = tree->find(second);
  if (a == tree->end() || b == tree->end()) return unexpected(std::string(failure));
  json::Json out = json::Json::object();
  out[std::string(first)] = std::move(*a);
  out[std::string(second)] = std::move(*b);
  return out;
}

}  // namespace

std::string_view timetable_catalog_text() {
  return {reinterpret_cast<const char*>(embedded::kTimetableCatalogBytes),
          embedded::kTimetableCatalogSize};
}

Expected<json::Json, std::string> parse_timetable_defaults() {
  return parse_members("defaults", "fonts", kInvalidCatalog);
}

Expected<json::Json, std::string> parse_timetable_rules() {
  return parse_members("ranges", "enums", kInvalidRules);
}

}  // namespace brelvo::timetable
