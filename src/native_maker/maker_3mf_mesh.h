// The maker 3MF of a build the native builder made, written here instead of
// in the geometry program, whose mesh text (nearly all of a detailed
// picture's file) costs seconds there: each part's corners welded where
// they share a position, and the program's frame (every other member, the
// model's text around its meshes) filled with the mesh lines the program's
// writer would write for the same parts, byte for byte. The package is
// stored, not deflated: the page's save road packs the saved file itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo {

// One part's indexed mesh: vertices (x, y, z each) in millionths of a
// millimetre, in the order their corners first appear; triangles (three
// vertex indices each) without those that lost a corner to the weld.
struct WeldedPart {
  std::vector<double> vertices;
  std::vector<std::uint32_t> triangles;
};

// Joins corners at the very same position (nine floats a triangle).
WeldedPart weld_exact_corners(std::span<const float> corners);

// A number as the writer prints it: the shortest text that reads back as
// the same double, without an exponent, zero as "0".
std::string mesh_number_text(double value);

// The frame {entries: [[name, text or null]], model: {head, objects:
// [{opening, parts}], tail}} with the meshes of `parts` written in, as a
// stored ZIP. Fails with a Vietnamese text on a frame that does not fit
// the parts.
Expected<std::vector<std::uint8_t>> write_framed_3mf(const json::Json& frame,
                                                     std::span<const WeldedPart> parts);

}  // namespace brelvo
