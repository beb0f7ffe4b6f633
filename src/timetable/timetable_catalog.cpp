/*
 * Exposes the embedded catalogue as text and as pairs of members moved out of a parsed tree. The
 * functions for a single pair parse the text on each call, while the combined one parses once and
 * takes both pairs from the same tree.
 */
#include "timetable/timetable_catalog.h"

#include <cstddef>

namespace brelvo::timetable {

namespace embedded {
// Declared without a bound, so the length has to come from the separate size constant.
extern const unsigned char kTimetableCatalogBytes[];
extern const std::size_t kTimetableCatalogSize;
}  // namespace embedded

namespace {

// Needs an object. Both members are found before either is moved, so a failure leaves the tree
// whole; after a success their values are gone from it, and the same name must not be taken again.
Expected<json::Json, std::string> take_members(json::Json* tree, std::string_view first,
                                               std::string_view second, std::string_view failure) {
  auto a = tree->find(first);
  auto b = tree->find(second);
  if (a == tree->end() || b == tree->end()) return unexpected(std::string(failure));
  json::Json out = json::Json::object();
  out[std::string(first)] = std::move(*a);
  out[std::string(second)] = std::move(*b);
  return out;
}

Expected<json::Json, std::string> parse_members(std::string_view first, std::string_view second,
                                                std::string_view failure) {
  auto tree = json::parse(timetable_catalog_text());
  if (!tree || !tree->is_object()) return unexpected(std::string(failure));
  return take_members(&*tree, first, second, failure);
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

Expected<TimetableCatalog, std::string> parse_timetable_catalog() {
  auto tree = json::parse(timetable_catalog_text());
  if (!tree || !tree->is_object()) return unexpected(std::string(kInvalidCatalog));
  auto defaults = take_members(&*tree, "defaults", "fonts", kInvalidCatalog);
  if (!defaults) return unexpected(std::move(defaults).error());
  // Works on the tree already used above, which is possible because the two pairs share no name.
  auto rules = take_members(&*tree, "ranges", "enums", kInvalidRules);
  if (!rules) return unexpected(std::move(rules).error());
  return TimetableCatalog{std::move(defaults).value(), std::move(rules).value()};
}

}  // namespace brelvo::timetable
