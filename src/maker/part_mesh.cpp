#include "maker/part_mesh.h"

#include <charconv>
#include <utility>

#include "maker/field_table.h"

namespace brelvo::maker {
namespace {

constexpr std::string_view kColourPartPrefix = "Mau-";

bool is_colour_part(std::string_view part_id) {
  return part_id.starts_with(kColourPartPrefix);
}

// A whole decimal number: an optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> parse_whole_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t triangle_count(const std::vector<MakerPart>& parts) {
  std::size_t count = 0;
  for (const MakerPart& part : parts) count += part.triangles.size() / 9;
  return count;
}

}  // namespace

std::uint64_t part_layer_index(std::string_view part_id) {
  if (!is_colour_part(part_id)) return 0;
  std::string_view rest = part_id.substr(kColourPartPrefix.size());
  rest = rest.substr(0, rest.find('-'));
  const std::optional<std::uint64_t> number = parse_whole_number(rest);
  if (!number || *number == 0) return 0;
  return *number - 1;
}

json::Json part_metadata(std::string_view part_id, double z0, double z1,
                         std::optional<std::string_view> role) {
  const bool art = is_colour_part(part_id);
  const std::uint64_t layer = part_layer_index(part_id);
  json::Json meta = json::Json::object();
  meta["editKey"] = art ? "c" + std::to_string(layer) : std::string(part_id);
  meta["layerIndex"] = layer;
  meta["art"] = art;
  meta["z0"] = z0;
  meta["z1"] = z1;
  meta["bevelable"] = true;
  meta["materialRole"] = role ? json::Json(std::string(*role)) : json::Json(nullptr);
  return meta;
}

std::string part_display_name(std::string_view part_id) {
  const json::Json& table = maker_field_table();
  const auto names = table.find("PARTNICE");
  if (names == table.end() || !names->is_object()) return std::string(part_id);
  const auto name = names->find(std::string(part_id));
  if (name == names->end() || !name->is_string()) return std::string(part_id);
  return name->get<std::string>();
}

std::string lower_part_id(std::string part_id) {
  part_id += "-duoi";
  return part_id;
}

Expected<const json::Json*> optional_mesh_object(const json::Json* value) {
  if (value == nullptr || value->is_null()) return static_cast<const json::Json*>(nullptr);
  if (value->is_object()) return value;
  return unexpected(std::string(kInvalidMakerLayerText));
}

Expected<MakerMask> combine_lego_masks(const MakerMask& shape, const MakerMask& clear,
                                       const MakerMask& grown_holes,
                                       const MakerMask& shrunk_shape) {
  for (const MakerMask* mask : {&shape, &clear, &grown_holes, &shrunk_shape}) {
    BRELVO_CHECK(check_mask_shape(mask->bytes.size(), mask->width, mask->height));
    if (mask->width != shape.width || mask->height != shape.height) {
      return unexpected(std::string(kInvalidMakerMask));
    }
  }
  MakerMask out{shape.width, shape.height, std::vector<std::uint8_t>(shape.bytes.size(), 0)};
  for (std::size_t i = 0; i < out.bytes.size(); ++i) {
    const bool kept = shape.bytes[i] == 1 && clear.bytes[i] == 0 &&
                      (grown_holes.bytes[i] != 0 || shrunk_shape.bytes[i] == 0);
    out.bytes[i] = kept ? 1 : 0;
  }
  return out;
}

Status emit_part_mesh(std::vector<MakerPart>& parts, std::string_view part_id,
                      std::string_view color, const std::vector<MakerPolygon>& regions, double z0,
                      double z1, std::optional<std::string_view> role, const CancelFlag& cancel) {
  if (regions.empty() || z0 >= z1) return {};
  BRELVO_TRY(TriangleList triangles, extrude_layers(regions, z0, z1, cancel));
  if (triangle_count(parts) + triangles.size() / 9 > kMaxBuildTriangles) {
    return unexpected(std::string(kTooManyTrianglesText));
  }
  if (triangles.empty()) return {};
  MakerPart part;
  part.name = part_display_name(part_id);
  part.color = std::string(color);
  part.triangles = std::move(triangles);
  if (role) part.role = std::string(*role);
  part.meta = part_metadata(part_id, z0, z1, role);
  parts.push_back(std::move(part));
  return {};
}

}  // namespace brelvo::maker
