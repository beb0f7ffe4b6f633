// The JSON replies written by hand: the installed-font list and the
// `CharacterResult` of the character-product commands (parts, print
// objects with their own parts, measurements, warnings). Compact JSON,
// keys in the order below, 32-bit coordinates and 64-bit measurements with
// their shortest round-trip digits, non-finite numbers as null. Writing
// never fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "records/result_records.h"

namespace brelvo {

struct InstalledFont {
  std::string id;  // "system:" and the SHA-256 of the font file in lower-case hex
  std::string family;
  std::string style;  // "Regular" when the font names none
  std::string label;  // family, " — ", style
};

struct CharacterPart {
  std::string name;
  std::string color;
  std::vector<float> triangles;  // nine per triangle (mm)
};

struct CharacterObject {
  std::string name;
  std::vector<CharacterPart> parts;
  std::uint64_t plate = 0;  // counted from 0
};

struct CharacterResult {
  std::vector<CharacterPart> parts;
  std::vector<CharacterObject> objects;
  Measurements measurements;
  std::vector<std::string> warnings;
};

// {"id","family","style","label"}
void write_installed_font(json::Writer& out, const InstalledFont& font);
// "[" entries "]"
std::string write_installed_font_list(const std::vector<InstalledFont>& fonts);

// {"name","color","triangles"}
void write_character_part(json::Writer& out, const CharacterPart& part);
// {"name","plate","parts"}
void write_character_object(json::Writer& out, const CharacterObject& object);
// {"rong","cao","day"}
void write_character_measurements(json::Writer& out, const Measurements& measurements);
// {"parts","objects","measurements","warnings"}
std::string write_character_result(const CharacterResult& result);

}  // namespace brelvo
