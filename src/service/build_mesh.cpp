#include "service/build_mesh.h"

#include <cmath>
#include <cstring>

namespace brelvo::service {

namespace {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024 * 1024;

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

float read_f32(const std::uint8_t* p) {
  std::uint32_t bits = read_u32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void append_f64(std::vector<std::uint8_t>& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

Unexpected<std::string> invalid() {
  return unexpected(std::string("invalid maker container"));
}

}  // namespace

Expected<BuiltMesh> read_maker_container(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "KVTM", 4) != 0) return invalid();
  const std::uint32_t header_length = read_u32(bytes.data() + 4);
  if (header_length > kMaxHeaderBytes || 8 + std::size_t{header_length} > bytes.size()) {
    return invalid();
  }
  auto header =
      json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, header_length));
  if (!header || !header->is_object()) return invalid();
  auto parts = header->find("parts");
  auto counts = header->find("triangleCounts");
  if (parts == header->end() || counts == header->end() || !parts->is_array() ||
      !counts->is_array() || parts->size() != counts->size()) {
    return invalid();
  }
  std::size_t offset = (8 + std::size_t{header_length} + 3) / 4 * 4;
  std::size_t total = 0;
  for (const auto& count : *counts) {
    if (!count.is_number_unsigned() || count.get<std::uint64_t>() % 9 != 0) return invalid();
    total += count.get<std::size_t>();
    if (total > bytes.size()) return invalid();
  }
  if (offset + 4 * total != bytes.size()) return invalid();

  BuiltMesh built;
  built.stl_body.reserve(8 * total);
  // The mesh JSON: the header's members in their order, the parts with
  // their floats written out as the shortest digits of each float.
  std::string& out = built.mesh_json;
  out.reserve(12 * total + header_length);
  json::Writer writer(out);
  writer.begin_object();
  writer.key("parts").begin_array();
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const json::Json& part = (*parts)[i];
    if (!part.is_object()) return invalid();
    writer.begin_object();
    for (auto it = part.begin(); it != part.end(); ++it) {
      if (it.key() == "triangles") continue;
      if (it.key() == "role" && it->is_null()) continue;
      writer.key(it.key()).value(*it);
    }
    writer.key("triangles").begin_array();
    const std::size_t count = (*counts)[i].get<std::size_t>();
    for (std::size_t k = 0; k < count; ++k, offset += 4) {
      float value = read_f32(bytes.data() + offset);
      if (!std::isfinite(value)) return invalid();
      writer.f32(value);
      append_f64(built.stl_body, value);
    }
    writer.end_array().end_object();
  }
  writer.end_array();
  for (auto it = header->begin(); it != header->end(); ++it) {
    if (it.key() == "parts" || it.key() == "triangleCounts") continue;
    writer.key(it.key()).value(*it);
  }
  writer.end_object();
  auto member = [&](const char* key) {
    auto it = header->find(key);
    return it == header->end() ? json::Json() : *it;
  };
  built.measurements = member("measurements");
  built.warnings = member("warnings");
  if (!built.warnings.is_array()) built.warnings = json::Json::array();
  return built;
}

}  // namespace brelvo::service
