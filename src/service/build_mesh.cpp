#include "service/build_mesh.h"

#include <cmath>
#include <cstring>

namespace brelvo::service {

namespace {

constexpr std::size_t kMaxMakerHeaderBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxTimetableHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxReplyValues = 9'000'000;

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
  return unexpected(std::string("invalid build reply"));
}

json::Json member_of(const json::Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? json::Json() : *it;
}

void take_summary(BuiltMesh& built, const json::Json& header) {
  built.measurements = member_of(header, "measurements");
  built.warnings = member_of(header, "warnings");
  if (!built.warnings.is_array()) built.warnings = json::Json::array();
}

Expected<BuiltMesh> read_container(std::span<const std::uint8_t> bytes, const char* magic,
                                   std::size_t max_header_bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), magic, 4) != 0) return invalid();
  const std::uint32_t header_length = read_u32(bytes.data() + 4);
  if (header_length > max_header_bytes || 8 + std::size_t{header_length} > bytes.size()) {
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
  take_summary(built, *header);
  return built;
}

bool finite_triangles(const json::Json& triangles) {
  if (!triangles.is_array() || triangles.empty() || triangles.size() % 9 != 0) return false;
  for (const auto& value : triangles) {
    if (!value.is_number() || !std::isfinite(value.get<double>())) return false;
  }
  return true;
}

}  // namespace

Expected<BuiltMesh> read_maker_container(std::span<const std::uint8_t> bytes) {
  return read_container(bytes, "KVTM", kMaxMakerHeaderBytes);
}

Expected<BuiltMesh> read_timetable_container(std::span<const std::uint8_t> bytes) {
  return read_container(bytes, "KVTT", kMaxTimetableHeaderBytes);
}

Expected<BuiltMesh> read_parts_reply(const json::Json& reply) {
  if (!reply.is_object()) return invalid();
  auto parts = reply.find("parts");
  if (parts == reply.end() || !parts->is_array() || parts->empty()) return invalid();
  std::size_t total = 0;
  for (const auto& part : *parts) {
    if (!part.is_object() || !part.contains("name") || !part["name"].is_string() ||
        !part.contains("color") || !part["color"].is_string() || !part.contains("triangles") ||
        !finite_triangles(part["triangles"])) {
      return invalid();
    }
    total += part["triangles"].size();
    if (total > kMaxReplyValues) return invalid();
  }

  BuiltMesh built;
  built.stl_body.reserve(8 * total);
  std::string& out = built.mesh_json;
  out.reserve(12 * total);
  json::Writer writer(out);
  writer.begin_object().key("parts").begin_array();
  for (const auto& part : *parts) {
    writer.begin_object();
    for (auto it = part.begin(); it != part.end(); ++it) {
      if (it.key() != "triangles") writer.key(it.key()).value(*it);
    }
    writer.key("triangles").begin_array();
    for (const auto& value : part["triangles"]) {
      const double number = value.get<double>();
      writer.f64(number);
      append_f64(built.stl_body, number);
    }
    writer.end_array().end_object();
  }
  writer.end_array();
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    if (it.key() == "parts" || it.key() == "objects") continue;
    writer.key(it.key()).value(*it);
  }
  writer.end_object();
  take_summary(built, reply);
  if (auto objects = reply.find("objects"); objects != reply.end() && objects->is_array()) {
    built.objects = *objects;
  }
  return built;
}

}  // namespace brelvo::service
