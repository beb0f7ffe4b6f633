/*
 * Turns a finished charm solid into a flat list of float corners, along with smaller steps used on
 * the way there. The solid is bound to the job's context, evaluated, exported under the triangle
 * cap and then unrolled index by index. Failures come back as ready message text, and the cancel
 * flag is read before each of the two kernel queries.
 */
#include "charm/charm_mesh.h"

#include <algorithm>
#include <cmath>

namespace brelvo::charm {

using manifold::ManifoldError;

namespace {

std::string geometry_failure(const ManifoldError& error) {
  // The kernel refuses an oversized mesh before it travels; that is the
  // same cap as the count below.
  if (error.code == manifold::kTriangleLimitCode) return std::string(kCharmTooManyTrianglesText);
  return std::string(kCharmGeometryFailedPrefix) + error.text;
}

}  // namespace

Expected<void, std::string> check_charm_cancelled(
    const CancelFlag& cancel, const manifold::ManifoldExecutionContext& context) {
  if (cancel.is_cancelled() || manifold::execution_context_cancelled(context)) {
    return unexpected(std::string(kCharmCancelledText));
  }
  return {};
}

manifold::SolidHandle extrude_along_x(const manifold::CrossSectionHandle& section, double a,
                                      double b) {
  // The extrusion spans z from 0 to the length, the shift moves it to -max..-min, and the -90
  // degree turn about y maps z to -x. With a = 2 and b = 5, z runs 0..3, then -5..-2, and x ends
  // at 2..5.
  auto straight = manifold::extrude_cross_section(section, std::abs(b - a));
  auto lowered = manifold::solid_translate(straight, 0, 0, -std::max(a, b));
  return manifold::solid_rotate(lowered, 0, -90, 0);
}

Expected<Triangles, std::string> charm_mesh_triangles(const manifold::ManifoldMesh& mesh,
                                                      bool face_down, double face_down_height) {
  if (mesh.triVerts.size() > 3 * kCharmTriangleCap) {
    return unexpected(std::string(kCharmTooManyTrianglesText));
  }
  Triangles out;
  out.reserve(mesh.triVerts.size() * 3);
  const std::uint64_t stride = mesh.numProp;
  for (const std::uint64_t v : mesh.triVerts) {
    const double x = mesh.vertProperties[v * stride];
    const double y = mesh.vertProperties[v * stride + 1];
    const double z = mesh.vertProperties[v * stride + 2];
    out.push_back(static_cast<float>(x));
    // Negating both y and z is a half turn about x, not a mirror, so the winding still faces
    // outwards. With a height of 3, the face at z = 3 lands on 0.
    out.push_back(static_cast<float>(face_down ? -y : y));
    out.push_back(static_cast<float>(face_down ? face_down_height - z : z));
  }
  return out;
}

Expected<Triangles, std::string> charm_solid_to_mesh(
    const manifold::SolidHandle& solid, bool face_down, double face_down_height,
    const CancelFlag& cancel, const manifold::ManifoldExecutionContext& context) {
  if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
  auto bound = manifold::solid_with_context(solid, context);
  // This query forces the evaluation, so a failed solid is reported before its mesh is requested.
  if (auto status = manifold::solid_status(bound); !status) {
    return unexpected(geometry_failure(status.error()));
  }
  if (cancel.is_cancelled()) return unexpected(std::string(kCharmCancelledText));
  auto mesh = manifold::export_mesh(bound, kCharmTriangleCap);
  if (!mesh) return unexpected(geometry_failure(mesh.error()));
  return charm_mesh_triangles(*mesh, face_down, face_down_height);
}

}  // namespace brelvo::charm
