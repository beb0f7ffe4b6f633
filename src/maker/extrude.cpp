#include "maker/extrude.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "maker/cancel.h"
#include "maker/mesh.h"

namespace brelvo::maker {
namespace {

// Finite, and still finite once rounded to the nearest 32-bit float.
bool finite_as_float(double value) {
  return std::isfinite(value) && std::isfinite(static_cast<float>(value));
}

Status check_heights(std::size_t region_count, double z0, double z1) {
  if (!finite_as_float(z0) || !finite_as_float(z1) || region_count > kMaxExtrusionRegions ||
      !(z0 < z1)) {
    return unexpected(std::string(kInvalidExtrusionText));
  }
  return {};
}

Status check_ring(const Contour& ring, std::size_t& total_points) {
  total_points += ring.size();
  if (total_points > kMaxExtrusionPoints) return unexpected(std::string(kInvalidContourText));
  for (const Point& point : ring) {
    if (!finite_as_float(point.x) || !finite_as_float(point.y)) {
      return unexpected(std::string(kInvalidContourText));
    }
  }
  return {};
}

// The point limit counts every ring as given, before cleaning, and the
// whole input is checked before any geometry is made.
Status check_points(const std::vector<MakerPolygon>& regions) {
  std::size_t total_points = 0;
  for (const MakerPolygon& region : regions) {
    BRELVO_CHECK(check_ring(region.outer, total_points));
    for (const Contour& hole : region.holes) BRELVO_CHECK(check_ring(hole, total_points));
  }
  return {};
}

// One region ready to be written: its cleaned rings, the bridged polygon
// and the polygon's triangles.
struct RegionMesh {
  PreparedRegion rings;
  Contour bridged;
  std::vector<std::uint32_t> triangles;

  std::size_t triangle_count() const {
    std::size_t wall_edges = rings.outer.size();
    for (const Contour& hole : rings.holes) wall_edges += hole.size();
    return 2 * (triangles.size() / 3) + 2 * wall_edges;
  }
};

// The most triangles a region can give, known from its cleaned rings: caps
// of n - 2 triangles each for the n points of the bridged polygon, two wall
// triangles per ring edge. Collinear and repeated points and parts without
// area can only make the real count smaller.
std::size_t triangle_bound(const PreparedRegion& rings) {
  std::size_t bridged = rings.outer.size();
  std::size_t wall_edges = rings.outer.size();
  for (const Contour& hole : rings.holes) {
    bridged += hole.size() + 2;
    wall_edges += hole.size();
  }
  return 2 * (bridged - 2) + 2 * wall_edges;
}

// Writes prisms into a list sized for them beforehand.
class PrismWriter {
 public:
  PrismWriter(float* out, double z0, double z1)
      : out_(out), bottom_(static_cast<float>(z0)), top_(static_cast<float>(z1)) {}

  void prism(const RegionMesh& mesh) {
    caps(mesh.bridged, mesh.triangles);
    walls(mesh.rings.outer);
    for (const Contour& hole : mesh.rings.holes) walls(hole);
  }

 private:
  // Top cap facing +z, bottom cap facing -z.
  void caps(const Contour& polygon, const std::vector<std::uint32_t>& triangles) {
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
      const Point& p0 = polygon[triangles[t]];
      const Point& p1 = polygon[triangles[t + 1]];
      const Point& p2 = polygon[triangles[t + 2]];
      triangle(p2, top_, p0, top_, p1, top_);
      triangle(p1, bottom_, p0, bottom_, p2, bottom_);
    }
  }

  // Two triangles per edge; they face outwards for a counter-clockwise outer
  // contour and into the hole for a clockwise hole.
  void walls(const Contour& ring) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point& a = ring[i];
      const Point& b = ring[(i + 1) % n];
      triangle(b, top_, a, bottom_, b, bottom_);
      triangle(a, top_, a, bottom_, b, top_);
    }
  }

  void corner(const Point& p, float z) {
    *out_++ = static_cast<float>(p.x);
    *out_++ = static_cast<float>(p.y);
    *out_++ = z;
  }
  void triangle(const Point& a, float za, const Point& b, float zb, const Point& c, float zc) {
    corner(a, za);
    corner(b, zb);
    corner(c, zc);
  }

  float* out_;
  float bottom_;
  float top_;
};

// Bridges and triangulates one prepared region.
Expected<RegionMesh> mesh_region(PreparedRegion rings, const CancelFlag& cancel) {
  BRELVO_TRY(Contour bridged, bridge_holes(rings.outer, rings.holes, cancel));
  BRELVO_TRY(std::vector<std::uint32_t> triangles, triangulate_polygon(bridged, cancel));
  return RegionMesh{std::move(rings), std::move(bridged), std::move(triangles)};
}

}  // namespace

Expected<TriangleList> extrude_layers(const std::vector<MakerPolygon>& regions, double z0,
                                      double z1, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_heights(regions.size(), z0, z1));
  BRELVO_CHECK(check_points(regions));
  // Every region is cleaned first: the output limit then refuses a build
  // from the rings alone, before any bridging or cutting. The bound is the
  // count that cutting every bridged polygon into n - 2 triangles gives.
  std::vector<PreparedRegion> prepared = prepare_part(regions);
  std::size_t bound = 0;
  for (const PreparedRegion& rings : prepared) {
    bound += triangle_bound(rings);
    if (bound > kMaxTriangleFloats / 9) return unexpected(std::string(kTooManyTrianglesText));
  }
  // All regions are meshed before the list is allocated once.
  std::vector<RegionMesh> meshes;
  meshes.reserve(prepared.size());
  std::size_t triangles = 0;
  for (PreparedRegion& rings : prepared) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    BRELVO_TRY(RegionMesh mesh, mesh_region(std::move(rings), cancel));
    triangles += mesh.triangle_count();
    meshes.push_back(std::move(mesh));
  }
  TriangleList out(9 * triangles);
  PrismWriter writer(out.data(), z0, z1);
  for (const RegionMesh& mesh : meshes) writer.prism(mesh);
  return out;
}

}  // namespace brelvo::maker
