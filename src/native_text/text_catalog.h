// The text-product catalogue: one JSON document (text_catalog.json) compiled
// into the program and bundled into the text geometry program, holding the
// parameter record with its defaults, the presets, ranges, products, control
// fields and the built-in pack fonts. The native build reads only its font
// list, through `resolve_text_fonts`, to name the fonts that travel with a
// build request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::text_catalog {

inline constexpr std::string_view kInvalidCatalog = "INVALID_TEXT_CATALOG";
inline constexpr std::string_view kInvalidFont = "INVALID_FONT";
inline constexpr std::string_view kDefaultFont = "BeVietnamProBold";

// The catalogue text as compiled in (the JSON object, then CR LF).
std::string_view catalog_text();

// The catalogue parsed; "INVALID_TEXT_CATALOG" when the text is not JSON.
Expected<json::Json> parse_catalog(std::string_view text);

// The first element of `fonts` whose "value" is a text equal to `name`
// (bytes compared exactly); elements that are not objects or whose value is
// not a text are passed over. Null when there is none.
const json::Json* find_catalog_font(const json::Json& fonts, std::string_view name);

// The names of the fonts a build must carry for `parameters` ("font", then
// "fontPhu"): installed-font ids as given, catalogue fonts as pack member
// names ("<value>.ttf"), ordered by bytes, without repeats.
Expected<std::vector<std::string>> resolve_text_fonts(const json::Json& parameters,
                                                      const json::Json& catalog);

}  // namespace brelvo::text_catalog
