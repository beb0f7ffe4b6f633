/*
 * Turns the font choices in a text request's parameters into the sorted names of the fonts that
 * must travel with the build, using the catalogue compiled into the program. The embedded bytes
 * are viewed as text and parsed, and the parsed catalogue is then handed in next to the
 * parameters. A choice is either an installed-font id, kept as it is, or a catalogue value, turned
 * into a pack member name. No state is kept between calls, and failures come back as short code
 * texts.
 */
#include "native_text/text_catalog.h"

#include <algorithm>
#include <cstddef>

#include "installed_fonts/installed_fonts.h"

namespace brelvo::text_catalog {
namespace embedded {
extern const unsigned char kTextCatalogBytes[];
extern const std::size_t kTextCatalogSize;
}  // namespace embedded

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap when the tail is
  // longer than the text.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The pack member name of one font choice, or the choice itself for an
// installed font.
Expected<std::string> font_member_name(std::string_view choice, const json::Json& catalog) {
  if (installed_fonts::is_system_font_id(choice)) return std::string(choice);
  auto fonts = catalog.is_object() ? catalog.find("fonts") : catalog.end();
  if (!catalog.is_object() || fonts == catalog.end() || !fonts->is_array()) {
    return unexpected(std::string(kInvalidCatalog));
  }
  const json::Json* entry = find_catalog_font(*fonts, choice);
  if (entry == nullptr) return unexpected(std::string(kInvalidFont));
  // find_catalog_font returns only entries whose "value" is a text, so the reference can be taken
  // without another check. A value "BeVietnamProBold" becomes "BeVietnamProBold.ttf", while one
  // ending in ".otf" stays as it is.
  const auto& value = (*entry)["value"].get_ref<const std::string&>();
  if (ends_with(value, ".ttf") || ends_with(value, ".otf")) return value;
  return value + ".ttf";
}

// The text of member `key`, or null when it is missing or not a text.
const std::string* text_member(const json::Json& parameters, const char* key) {
  if (!parameters.is_object()) return nullptr;
  auto it = parameters.find(key);
  if (it == parameters.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::string_view catalog_text() {
  return {reinterpret_cast<const char*>(embedded::kTextCatalogBytes), embedded::kTextCatalogSize};
}

Expected<json::Json> parse_catalog(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(std::string(kInvalidCatalog));
  return std::move(parsed).value();
}

const json::Json* find_catalog_font(const json::Json& fonts, std::string_view name) {
  for (const auto& entry : fonts) {
    if (!entry.is_object()) continue;
    auto value = entry.find("value");
    if (value != entry.end() && value->is_string() &&
        value->get_ref<const std::string&>() == name) {
      return &entry;
    }
  }
  return nullptr;
}

Expected<std::vector<std::string>> resolve_text_fonts(const json::Json& parameters,
                                                      const json::Json& catalog) {
  std::vector<std::string> names;
  const std::string* font_data = text_member(parameters, "fontData");
  // A non-empty custom font travels inside the parameters themselves.
  if (font_data == nullptr || font_data->empty()) {
    const std::string* font = text_member(parameters, "font");
    // A missing or non-text "font" falls back to the default, but an empty text is kept and then
    // adds no font name.
    std::string_view choice = font != nullptr ? std::string_view(*font) : kDefaultFont;
    if (!choice.empty()) {
      BRELVO_TRY(auto name, font_member_name(choice, catalog));
      names.push_back(std::move(name));
    }
  }
  const std::string* secondary = text_member(parameters, "fontPhu");
  if (secondary != nullptr && !secondary->empty()) {
    BRELVO_TRY(auto name, font_member_name(*secondary, catalog));
    names.push_back(std::move(name));
  }
  // unique drops only neighbouring repeats, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace brelvo::text_catalog
