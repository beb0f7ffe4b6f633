#include "service/character_3mf.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "common/zip_files.h"
#include "native_maker/maker_3mf_mesh.h"

namespace brelvo::service {

namespace {

constexpr std::string_view kInvalidObjects = "Chưa có dữ liệu ký tự để xuất.";
constexpr std::string_view kWriteFailed = "Không ghi được file 3MF";

struct WrittenPart {
  int id = 0;
  std::string name;
  std::size_t colour = 0;
  long long extruder = 1;
  WeldedPart mesh;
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

// A corner's 4-decimal text, the weld's key. "-0.0000" is "0.0000": corners
// a hair either side of zero are one vertex.
std::string vertex_text(const json::Json& t, std::size_t i) {
  std::string out;
  for (std::size_t k = i; k < i + 3; ++k) {
    char text[400];
    std::snprintf(text, sizeof text, "%.4f", t[k].get<double>());
    out += std::string_view(text) == "-0.0000" ? "0.0000" : text;
    if (k < i + 2) out += ' ';
  }
  return out;
}

// The vertex of a key: the file gives the very numbers the weld compared.
void add_vertex(const std::string& text, WeldedPart& mesh) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int k = 0; k < 3; ++k) {
    double value = 0;
    at = std::from_chars(at, end, value).ptr;
    if (at < end) ++at;
    mesh.vertices.push_back(value);
  }
}

// Vertices are shared when their 4-decimal texts are equal, as the page's
// writer shares them; a triangle with two equal corners after that
// rounding is left out.
WeldedPart weld_mesh(const json::Json& t) {
  WeldedPart mesh;
  std::map<std::string, std::uint32_t> index;
  auto vertex = [&](std::string key) {
    const auto fresh = static_cast<std::uint32_t>(index.size());
    auto [it, added] = index.emplace(std::move(key), fresh);
    if (added) add_vertex(it->first, mesh);
    return it->second;
  };
  for (std::size_t i = 0; i + 8 < t.size(); i += 9) {
    std::string a = vertex_text(t, i), b = vertex_text(t, i + 3), c = vertex_text(t, i + 6);
    if (a == b || b == c || a == c) continue;
    mesh.triangles.insert(mesh.triangles.end(), {vertex(a), vertex(b), vertex(c)});
  }
  return mesh;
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
      piece.mesh = weld_mesh(part["triangles"]);
      // A part whose every triangle collapsed holds no mesh: left out.
      if (piece.mesh.triangles.empty()) continue;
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
      out.parts.push_back(std::move(piece));
    }
    if (out.parts.empty()) continue;
    out.id = next++;
    const json::Json name = object.value("name", json::Json());
    out.name = name.is_string() ? name.get<std::string>() : std::to_string(n + 1);
    const json::Json plate = object.value("plate", json::Json());
    out.plate = plate.is_number() ? static_cast<long long>(plate.get<double>()) : 0;
    written.push_back(std::move(out));
  }
  if (written.empty()) return unexpected(std::string(kInvalidObjects));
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
  // Each part a mesh object of its own with its colour, then the print
  // object put together from them: the slicers load the print object with
  // one part per mesh object, each on its own filament. Every object comes
  // after the objects it names, which readers that take the model in one
  // pass need.
  for (const auto& object : objects) {
    for (const auto& part : object.parts) {
      out += "  <object id=\"" + std::to_string(part.id) + "\" type=\"model\" pid=\"1\" pindex=\"" +
             std::to_string(part.colour) + "\" name=\"" + escape_xml(part.name) + "\">";
      append_mesh_lines(out, part.mesh);
      out += '\n';
    }
    out += "  <object id=\"" + std::to_string(object.id) + "\" type=\"model\" name=\"" +
           escape_xml(object.name) + "\">\n   <components>\n";
    for (const auto& part : object.parts) {
      out += "    <component objectid=\"" + std::to_string(part.id) + "\"/>\n";
    }
    out += "   </components>\n  </object>\n";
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
  // PrusaSlicer loads each mesh object as an object of its own: each
  // part's entry is its mesh object's, one volume of all its triangles.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (const auto& object : objects) {
    for (const auto& part : object.parts) {
      const std::size_t last = part.mesh.triangles.size() / 3 - 1;
      out += " <object id=\"" + std::to_string(part.id) + "\">\n  " +
             typed("object", "name", part.name) + "\n  <volume firstid=\"0\" lastid=\"" +
             std::to_string(last) + "\">\n   " + typed("volume", "name", part.name) + "\n   " +
             typed("volume", "extruder", std::to_string(part.extruder)) + "\n   " +
             typed("volume", "volume_type", "ModelPart") + "\n  </volume>\n </object>\n";
    }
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
