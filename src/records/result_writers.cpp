#include "records/result_writers.h"

namespace brelvo {
namespace {

void write_parts(json::Writer& out, const std::vector<CharacterPart>& parts) {
  out.begin_array();
  for (const auto& part : parts) write_character_part(out, part);
  out.end_array();
}

void write_texts(json::Writer& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const auto& text : texts) out.string(text);
  out.end_array();
}

}  // namespace

void write_installed_font(json::Writer& out, const InstalledFont& font) {
  out.begin_object();
  out.key("id").string(font.id);
  out.key("family").string(font.family);
  out.key("style").string(font.style);
  out.key("label").string(font.label);
  out.end_object();
}

std::string write_installed_font_list(const std::vector<InstalledFont>& fonts) {
  std::string text;
  json::Writer out(text);
  out.begin_array();
  for (const auto& font : fonts) write_installed_font(out, font);
  out.end_array();
  return text;
}

void write_character_part(json::Writer& out, const CharacterPart& part) {
  out.begin_object();
  out.key("name").string(part.name);
  out.key("color").string(part.color);
  out.key("triangles").f32_array(part.triangles);
  out.end_object();
}

void write_character_object(json::Writer& out, const CharacterObject& object) {
  out.begin_object();
  out.key("name").string(object.name);
  out.key("plate").u64(object.plate);
  out.key("parts");
  write_parts(out, object.parts);
  out.end_object();
}

void write_character_measurements(json::Writer& out, const Measurements& measurements) {
  write_record(out, measurements);
}

std::string write_character_result(const CharacterResult& result) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("parts");
  write_parts(out, result.parts);
  out.key("objects").begin_array();
  for (const auto& object : result.objects) write_character_object(out, object);
  out.end_array();
  out.key("measurements");
  write_character_measurements(out, result.measurements);
  out.key("warnings");
  write_texts(out, result.warnings);
  out.end_object();
  return text;
}

}  // namespace brelvo
