// Steps every stage of the charm builder shares: the cancel check of a
// charm job, the extrusion of a profile along the x axis (the hanging
// hole's tunnel and chamfer slabs), and the conversion of a finished solid
// into the 32-bit triangle list of a part, with its status check, its
// triangle cap and the optional face-down turn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "common/expected.h"

namespace brelvo::charm {

inline constexpr std::string_view kCharmCancelledText = "Đã huỷ dựng Charm.";
inline constexpr std::string_view kCharmGeometryFailedPrefix = "Không dựng được hình học Charm: ";
inline constexpr std::string_view kCharmTooManyTrianglesText = "Charm vượt một triệu tam giác.";
inline constexpr std::uint64_t kCharmTriangleCap = 1'000'000;

using Triangles = std::vector<float>;

// Fails with kCharmCancelledText when the flag is set or the context has
// been cancelled.
Expected<void, std::string> check_charm_cancelled(
    const CancelFlag& cancel, const manifold::ManifoldExecutionContext& context);

// The solid running along x from min(a, b) to max(a, b); the section's
// first coordinate becomes z, its second stays y.
manifold::SolidHandle extrude_along_x(const manifold::CrossSectionHandle& section, double a,
                                      double b);

// The corners of an exported mesh, nine floats per triangle; face down
// turns (x, y, z) into (x, −y, height − z). Over kCharmTriangleCap
// triangles fails with kCharmTooManyTrianglesText.
Expected<Triangles, std::string> charm_mesh_triangles(const manifold::ManifoldMesh& mesh,
                                                      bool face_down, double face_down_height);

// Evaluates the solid bound to the context and gives its triangle list.
Expected<Triangles, std::string> charm_solid_to_mesh(
    const manifold::SolidHandle& solid, bool face_down, double face_down_height,
    const CancelFlag& cancel, const manifold::ManifoldExecutionContext& context);

}  // namespace brelvo::charm
