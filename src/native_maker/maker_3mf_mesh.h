// The maker 3MF of a build the native builder made, written here instead of
// in the geometry program, whose mesh text (nearly all of a detailed
// picture's file) costs seconds there: each part's corners welded where
// they share a position, and the program's frame (every other member, the
// model's text around its meshes) filled with the mesh lines the program's
// writer would write for the same parts, byte for byte. The package is
// stored, not deflated: the page's save road packs the saved file itself,
// or, for a kept model, hands the small members back to the desktop, which
// puts the mesh lines in again and packs the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo {

// One part's indexed mesh: vertices (x, y, z each, millimetres; each the
// shortest decimal that reads back as its corner's 32-bit float), in the
// order their corners first appear; triangles (three vertex indices each)
// without those that lost a corner to the weld.
struct WeldedPart {
  std::vector<double> vertices;
  std::vector<std::uint32_t> triangles;
};

// Joins corners at the very same position (nine floats a triangle).
WeldedPart weld_exact_corners(std::span<const float> corners);

// A number as the writer prints it: the shortest text that reads back as
// the same double, without an exponent, zero as "0".
std::string mesh_number_text(double value);

// The lines after a mesh object's opening tag, as the program's writer
// gives them: the part's mesh element (its vertices, then its triangles)
// and the object's closing tag. Every 3MF writer of the native side writes
// its meshes with it.
void append_mesh_lines(std::string& out, const WeldedPart& part);

// The frame {entries: [[name, text or null]], model: {head, objects:
// [{opening, part}], components, tail}} with the meshes of `parts` written
// in (each mesh object's opening tag followed by its part's mesh), as a
// stored ZIP. Fails with a Vietnamese text on a frame that does not fit
// the parts.
Expected<std::vector<std::uint8_t>> write_framed_3mf(const json::Json& frame,
                                                     std::span<const WeldedPart> parts);

// A 3MF whose mesh lines stay here: `package` holds the model with each
// mesh object's mesh cut to a stand-in, the eight corners of its box (what
// the page needs to place it on a bed), the other members as they are. The
// model the user gets is `model_head` followed by what follows
// `stand_in_head` in the page's model (both empty: the page had the whole
// model).
struct KeptMaker3mf {
  std::vector<std::uint8_t> package;
  std::string stand_in_head;
  std::string model_head;
};

// As write_framed_3mf, with the model kept; nothing when a stand-in would
// not give the real extents (a build item turned off the axes, a vertex
// that is not a finite number), and the whole file is then answered.
Expected<std::optional<KeptMaker3mf>> write_framed_3mf_kept(const json::Json& frame,
                                                            std::span<const WeldedPart> parts);

}  // namespace brelvo
