// Turns a builder's answer into what the service hands out: the "KVTM"
// container of a maker build, the "KVTT" container of a timetable build,
// or the JSON answer of a text or character build becomes the mesh JSON
// (`parts` with their `triangles` as numbers, beside the answer's other
// members), and the parts' triangles become the raw body of the STL export
// (nine 64-bit little-endian floats a triangle).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::service {

struct BuiltMesh {
  std::string mesh_json;
  json::Json measurements;
  json::Json warnings;
  std::vector<std::uint8_t> stl_body;
  json::Json objects;  // the character builds' print objects, when sent
};

// Fails on any inconsistency of the container (magic, lengths, counts).
Expected<BuiltMesh> read_maker_container(std::span<const std::uint8_t> bytes);
Expected<BuiltMesh> read_timetable_container(std::span<const std::uint8_t> bytes);

// A JSON build answer: a non-empty `parts` list, each part with text
// `name` and `color` and a non-empty list of finite `triangles` (a
// multiple of nine, at most 9,000,000 values in all). `objects` is kept
// aside and left out of the mesh.
Expected<BuiltMesh> read_parts_reply(const json::Json& reply);

}  // namespace brelvo::service
