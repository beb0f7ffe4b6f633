#include "native_maker/maker_script_records.h"

#include <cmath>

#include "commands/command_error.h"

namespace brelvo {

namespace {

inline constexpr std::string_view kInvalidExport = "INVALID_NATIVE_MAKER_EXPORT";
inline constexpr std::string_view kExportLimit = "NATIVE_MAKER_EXPORT_LIMIT";

bool is_text_equal(const json::Json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

const json::Json* member(const json::Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The fresh number as a 64-bit float: whole numbers from their integer
// value, as the part reader takes them.
std::optional<double> number_value(const json::Json& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return std::nullopt;
}

bool matches_part(const Part& cached, const json::Json& fresh) {
  if (!is_text_equal(member(fresh, "name"), cached.name)) return false;
  if (!is_text_equal(member(fresh, "color"), cached.color)) return false;
  const json::Json* role = member(fresh, "role");
  if (!cached.role) {
    if (role != nullptr && !role->is_null()) return false;
  } else if (!is_text_equal(role, *cached.role)) {
    return false;
  }
  const json::Json* triangles = member(fresh, "triangles");
  if (triangles == nullptr || !triangles->is_array() ||
      triangles->size() != cached.triangles.size()) {
    return false;
  }
  for (std::size_t j = 0; j < cached.triangles.size(); ++j) {
    auto value = number_value((*triangles)[j]);
    float expected = cached.triangles[j];
    if (!value || !std::isfinite(expected) || !std::isfinite(*value)) return false;
    if (static_cast<float>(*value) != expected) return false;
  }
  return true;
}

}  // namespace

json::Json script_request_with_picture(const json::Json& script_request, const std::string& text) {
  json::Json request = script_request;
  if (request.is_object() && request.contains("image") && request["image"].is_object()) {
    request["image"]["rgba"] = text;
  }
  return request;
}

Expected<MakerRequest> read_maker_request_argument(const json::Arguments& arguments) {
  return arguments.required("request", maker_request_spec());
}

json::Json write_palette_entry(const maker::PaletteEntry& entry) {
  json::Json object = json::Json::object();
  object["b"] = entry.b;
  object["g"] = entry.g;
  object["hex"] = entry.hex;
  object["n"] = entry.count;
  object["r"] = entry.r;
  return object;
}

json::Json write_palette(const std::vector<maker::PaletteEntry>& palette) {
  json::Json list = json::Json::array();
  for (const auto& entry : palette) list.push_back(write_palette_entry(entry));
  return list;
}

bool matches_cached_parts(std::span<const Part> cached, const json::Json& fresh) {
  const json::Json* parts = member(fresh, "parts");
  if (parts == nullptr || !parts->is_array() || parts->size() != cached.size()) return false;
  for (std::size_t i = 0; i < cached.size(); ++i) {
    if (!matches_part(cached[i], (*parts)[i])) return false;
  }
  return true;
}

Expected<std::uint8_t> collect_maker_export_bytes(const json::Json& element) {
  if (!element.is_number_unsigned()) return fail_with_message<std::uint8_t>(kInvalidExport);
  auto value = element.get<std::uint64_t>();
  if (value > 255) return fail_with_message<std::uint8_t>(kInvalidExport);
  return static_cast<std::uint8_t>(value);
}

Expected<std::vector<std::uint8_t>> read_export_bytes(json::Json result) {
  using Bytes = std::vector<std::uint8_t>;
  json::Json* bytes = nullptr;
  if (result.is_object()) {
    auto it = result.find("bytes");
    if (it != result.end()) bytes = &*it;
  }
  // The host hands long byte arrays over as a byte string (every element
  // already checked to be a whole number 0..255).
  if (bytes != nullptr && bytes->is_binary()) {
    if (bytes->get_binary().size() > kMaxExportBytes) return fail_with_message<Bytes>(kExportLimit);
    return Bytes(std::move(bytes->get_binary()));
  }
  if (bytes == nullptr || !bytes->is_array()) return fail_with_message<Bytes>(kInvalidExport);
  if (bytes->size() > kMaxExportBytes) return fail_with_message<Bytes>(kExportLimit);
  Bytes out;
  out.reserve(bytes->size());
  for (const auto& element : *bytes) {
    BRELVO_TRY(std::uint8_t byte, collect_maker_export_bytes(element));
    out.push_back(byte);
  }
  return out;
}

}  // namespace brelvo
