// Turns a builder's answer into what the service hands out: the "KVTM"
// container of a maker build becomes the mesh JSON (`parts` with their
// `triangles` as numbers, beside the header's other members), and the
// parts' triangles become the raw body of the STL export (nine 64-bit
// little-endian floats a triangle).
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
};

// Fails on any inconsistency of the container (magic, lengths, counts).
Expected<BuiltMesh> read_maker_container(std::span<const std::uint8_t> bytes);

}  // namespace brelvo::service
