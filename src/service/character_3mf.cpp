#include "service/character_3mf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "common/zip_files.h"

namespace brelvo::service {

namespace {

constexpr std::string_view kInvalidObjects = "Chưa có dữ liệu ký tự để xuất.";
constexpr std::string_view kWriteFailed = "Không ghi được file 3MF";

struct WrittenPart {
  int id = 0;
  std::string name;
  std::size_t colour = 0;
  long long extruder = 1;
  std::vector<std::string> vertices;
  std::vector<std::array<std::size_t, 3>> triangles;
};

struct WrittenObject {
  int id = 0;
  std::string name;
  long long plate = 0;
  std::vector<WrittenPart> parts;
};

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string vertex_text(const json::Json& t, std::size_t i) {
  char text[160];
  std::snprintf(text, sizeof text, "x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"", t[i].get<double>(),
                t[i + 1].get<double>(), t[i + 2].get<double>());
  return text;
}

// Vertices are shared when their 4-decimal texts are equal; a triangle
// with two equal corners after that rounding is left out.
void write_mesh(const json::Json& t, WrittenPart& part) {
  std::map<std::string, std::size_t> index;
  auto vertex = [&](std::string key) {
    auto [it, added] = index.emplace(key, part.vertices.size());
    if (added) part.vertices.push_back(std::move(key));
    return it->second;
  };
  for (std::size_t i = 0; i + 8 < t.size(); i += 9) {
    std::string a = vertex_text(t, i), b = vertex_text(t, i + 3), c = vertex_text(t, i + 6);
    if (a == b || b == c || a == c) continue;
    part.triangles.push_back({vertex(a), vertex(b), vertex(c)});
  }
}

bool finite_mesh(const json::Json& t) {
  if (!t.is_array() || t.empty() || t.size() % 9 != 0) return false;
  return std::all_of(t.begin(), t.end(), [](const json::Json& v) {
    return v.is_number() && std::isfinite(v.get<double>());
  });
}

Expected<std::vector<WrittenObject>> layout_objects(const json::Json& objects,
                                                    std::vector<std::string>& colours) {
  if (!objects.is_array() || objects.empty()) return unexpected(std::string(kInvalidObjects));
  std::vector<WrittenObject> written;
  int next = 2;
  for (std::size_t n = 0; n < objects.size(); ++n) {
    const json::Json& object = objects[n];
    if (!object.is_object() || !object.contains("parts") || !object["parts"].is_array()) {
      return unexpected(std::string(kInvalidObjects));
    }
    WrittenObject out;
    for (const auto& part : object["parts"]) {
      if (!part.is_object() || !part.contains("triangles") || !finite_mesh(part["triangles"]) ||
          !part.contains("color") || !part["color"].is_string()) {
        return unexpected(std::string(kInvalidObjects));
      }
      WrittenPart piece;
      piece.id = next++;
      piece.name = part.value("name", std::string());
      const std::string colour = upper(part["color"].get<std::string>());
      auto found = std::find(colours.begin(), colours.end(), colour);
      if (found == colours.end()) found = colours.insert(colours.end(), colour);
      piece.colour = static_cast<std::size_t>(found - colours.begin());
      const json::Json slot = part.value("slot", json::Json());
      piece.extruder = slot.is_number() && std::isfinite(slot.get<double>())
                           ? static_cast<long long>(slot.get<double>())
                           : static_cast<long long>(piece.colour) + 1;
      write_mesh(part["triangles"], piece);
      out.parts.push_back(std::move(piece));
    }
    out.id = next++;
    const json::Json name = object.value("name", json::Json());
    out.name = name.is_string() ? name.get<std::string>() : std::to_string(n + 1);
    const json::Json plate = object.value("plate", json::Json());
    out.plate = plate.is_number() ? static_cast<long long>(plate.get<double>()) : 0;
    written.push_back(std::move(out));
  }
  return written;
}

std::string model_xml(const std::vector<WrittenObject>& objects,
                      const std::vector<std::string>& colours, std::string_view title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
  out += " <metadata name=\"Title\">" + escape_xml(title) + "</metadata>\n";
  out += " <metadata name=\"Application\">Brelvo</metadata>\n <resources>\n";
  out += "  <basematerials id=\"1\">\n";
  for (const auto& c : colours) {
    out += "   <base name=\"" + escape_xml(c) + "\" displaycolor=\"" + escape_xml(c) + "FF\"/>\n";
  }
  out += "  </basematerials>\n";
  // One mesh object per object, its parts' triangles in part order with
  // their own colours: slicers take the parts from the triangle ranges of
  // the settings entries instead of loading components as objects.
  for (const auto& object : objects) {
    const std::size_t first = object.parts.empty() ? 0 : object.parts.front().colour;
    out += "  <object id=\"" + std::to_string(object.id) + "\" type=\"model\" pid=\"1\" pindex=\"" +
           std::to_string(first) + "\" name=\"" + escape_xml(object.name) +
           "\">\n   <mesh>\n    <vertices>\n";
    for (const auto& part : object.parts) {
      for (const auto& v : part.vertices) out += "     <vertex " + v + "/>\n";
    }
    out += "    </vertices>\n    <triangles>\n";
    std::size_t offset = 0;
    for (const auto& part : object.parts) {
      const std::string colour = std::to_string(part.colour);
      for (const auto& [a, b, c] : part.triangles) {
        out += "     <triangle v1=\"" + std::to_string(a + offset) + "\" v2=\"" +
               std::to_string(b + offset) + "\" v3=\"" + std::to_string(c + offset) +
               "\" pid=\"1\" p1=\"" + colour + "\"/>\n";
      }
      offset += part.vertices.size();
    }
    out += "    </triangles>\n   </mesh>\n  </object>\n";
  }
  out += " </resources>\n <build>\n";
  for (const auto& object : objects) {
    out += "  <item objectid=\"" + std::to_string(object.id) + "\"/>\n";
  }
  out += " </build>\n</model>";
  return out;
}

std::string meta(std::string_view key, const std::string& value) {
  return "<metadata key=\"" + std::string(key) + "\" value=\"" + escape_xml(value) + "\"/>";
}

std::string model_settings_xml(const std::vector<WrittenObject>& objects) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (const auto& object : objects) {
    out += " <object id=\"" + std::to_string(object.id) + "\">\n  " + meta("name", object.name) +
           "\n  " + meta("extruder", "1") + "\n";
    for (const auto& part : object.parts) {
      out += "  <part id=\"" + std::to_string(part.id) + "\" subtype=\"normal_part\">\n   " +
             meta("name", part.name) + "\n   " + meta("extruder", std::to_string(part.extruder)) +
             "\n  </part>\n";
    }
    out += " </object>\n";
  }
  std::vector<long long> plates;
  for (const auto& object : objects) {
    if (std::find(plates.begin(), plates.end(), object.plate) == plates.end()) {
      plates.push_back(object.plate);
    }
  }
  for (long long plate : plates) {
    out += " <plate>\n  " + meta("plater_id", std::to_string(plate + 1)) + "\n  " +
           meta("plater_name", "Bàn " + std::to_string(plate + 1)) + "\n  " +
           meta("locked", "false") + "\n";
    for (const auto& object : objects) {
      if (object.plate != plate) continue;
      const std::string id = std::to_string(object.id);
      out += "  <model_instance>\n   " + meta("object_id", id) + "\n   " +
             meta("instance_id", "0") + "\n   " + meta("identify_id", id) +
             "\n  </model_instance>\n";
    }
    out += " </plate>\n";
  }
  out += "</config>";
  return out;
}

std::string slicer_model_xml(const std::vector<WrittenObject>& objects) {
  auto typed = [](std::string_view type, std::string_view key, const std::string& value) {
    return "<metadata type=\"" + std::string(type) + "\" key=\"" + std::string(key) +
           "\" value=\"" + escape_xml(value) + "\"/>";
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (const auto& object : objects) {
    out += " <object id=\"" + std::to_string(object.id) + "\">\n  " +
           typed("object", "name", object.name) + "\n";
    std::size_t first = 0;
    for (const auto& part : object.parts) {
      // A part whose every triangle collapsed keeps an empty range.
      const long long last = static_cast<long long>(first + part.triangles.size()) - 1;
      out += "  <volume firstid=\"" + std::to_string(first) + "\" lastid=\"" +
             std::to_string(last) + "\">\n   " + typed("volume", "name", part.name) + "\n   " +
             typed("volume", "extruder", std::to_string(part.extruder)) + "\n   " +
             typed("volume", "volume_type", "ModelPart") + "\n  </volume>\n";
      first += part.triangles.size();
    }
    out += " </object>\n";
  }
  out += "</config>";
  return out;
}

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    " <Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    " <Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    " <Default Extension=\"config\" ContentType=\"text/xml\"/>\n"
    "</Types>";

constexpr std::string_view kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>";

}  // namespace

Expected<std::string> write_character_3mf(const json::Json& objects, std::string_view title) {
  std::vector<std::string> colours;
  auto written = layout_objects(objects, colours);
  if (!written) return unexpected(std::move(written).error());
  return zip_files({{"[Content_Types].xml", std::string(kContentTypes)},
                    {"_rels/.rels", std::string(kRels)},
                    {"3D/3dmodel.model", model_xml(*written, colours, title)},
                    {"Metadata/model_settings.config", model_settings_xml(*written)},
                    {"Metadata/Slic3r_PE_model.config", slicer_model_xml(*written)}},
                   ZipMethod::kDeflate, kWriteFailed);
}

}  // namespace brelvo::service
