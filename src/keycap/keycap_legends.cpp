/*
 * Makes the top surface of a keycap and the solid legend from a glyph's regions. The regions are
 * first oriented into shapes, and the wall directions chosen later depend on that orientation. An
 * inlaid top is then built from three sets that meet along the same rings: the top with the
 * outermost shapes cut out, the surface left standing inside their holes, and the walls and floors
 * of the pockets. Prisms reuse the same shapes with the walls facing the other way.
 */
#include "keycap/keycap_legends.h"

#include <algorithm>

#include "keycap/keycap_body.h"

namespace brelvo::keycap {
namespace {

Ring reversed(Ring ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

// The first point of the shape's outer ring lies inside `ring`.
bool starts_inside(const KeycapShape& shape, const Ring& ring) {
  // One point stands for the whole outline, which is enough as long as outlines do not cross.
  return !shape.outer.empty() && point_in_ring(shape.outer.front(), ring);
}

bool is_top_level(const std::vector<KeycapShape>& shapes, std::size_t index) {
  for (std::size_t other = 0; other < shapes.size(); ++other) {
    if (other == index) continue;
    for (const auto& hole : shapes[other].holes) {
      // A shape standing in another's hole must not be cut from the top outline, because that area
      // is already missing there; it is cut from the island instead.
      if (starts_inside(shapes[index], hole)) return false;
    }
  }
  return true;
}

Status append_top_with_cutouts(TriangleList& body, const Ring& top_outline,
                               const std::vector<KeycapShape>& shapes) {
  std::vector<Ring> cutouts;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (is_top_level(shapes, i)) cutouts.push_back(shapes[i].outer);
  }
  return triangulate_face(body, top_outline, cutouts, kTopHeight, true);
}

// The top's surface inside each counter of the letter, less the shapes
// that stand in that counter.
Status append_islands(TriangleList& body, const std::vector<KeycapShape>& shapes) {
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (const auto& hole : shapes[i].holes) {
      std::vector<Ring> inner;
      for (std::size_t other = 0; other < shapes.size(); ++other) {
        if (other != i && starts_inside(shapes[other], hole)) inner.push_back(shapes[other].outer);
      }
      // A hole is stored clockwise, so it is turned round to serve as the outer ring of the
      // island.
      if (auto face = triangulate_face(body, reversed(hole), inner, kTopHeight, true); !face)
        return face;
    }
  }
  return {};
}

Status append_pockets(TriangleList& body, const std::vector<KeycapShape>& shapes, double depth) {
  const double floor = kTopHeight - depth;
  for (const auto& shape : shapes) {
    // The same call serves both ring kinds: around the counter-clockwise outer ring the wall faces
    // inside, and around a clockwise hole it faces away from the hole, so both look into the
    // pocket.
    append_inward_wall(body, lift_ring(shape.outer, floor), lift_ring(shape.outer, kTopHeight));
    for (const auto& hole : shape.holes)
      append_inward_wall(body, lift_ring(hole, floor), lift_ring(hole, kTopHeight));
    if (auto face = triangulate_face(body, shape.outer, shape.holes, floor, true); !face)
      return face;
  }
  return {};
}

}  // namespace

std::vector<KeycapShape> collect_keycap_shapes(const std::vector<Region>& regions) {
  std::vector<KeycapShape> shapes;
  shapes.reserve(regions.size());
  for (const auto& region : regions) {
    KeycapShape shape{region.outer, {}};
    // The negated test also reverses a ring of zero area.
    if (!(signed_area(shape.outer) > 0) && shape.outer.size() > 1) {
      std::reverse(shape.outer.begin(), shape.outer.end());
    }
    for (const auto& hole : region.holes) {
      shape.holes.push_back(signed_area(hole) > 0 ? reversed(hole) : hole);
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

bool point_in_ring(const GlyphPoint& p, const Ring& ring) {
  bool inside = false;
  // For an empty ring j wraps round to a huge value, but the loop ends before j is used.
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const GlyphPoint& a = ring[i];
    const GlyphPoint& b = ring[j];
    // The first condition holds only when the edge's ends lie on different sides of p.y, so the
    // division never meets a zero height and a shared corner is not counted twice. For (1,1) in a
    // square from 0 to 2, only the edge at x = 2 lies to the right, so one flip gives inside.
    if ((p.y < a.y) != (p.y < b.y) && p.x < (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

Status append_top_faces(TriangleList& body, const Ring& top_outline,
                        const std::vector<KeycapShape>& shapes, bool inlaid, double depth) {
  if (!inlaid || shapes.empty()) return triangulate_face(body, top_outline, {}, kTopHeight, true);
  // Each step appends directly to `body`, so triangles of earlier steps remain there when a later
  // one fails.
  if (auto top = append_top_with_cutouts(body, top_outline, shapes); !top) return top;
  if (auto islands = append_islands(body, shapes); !islands) return islands;
  return append_pockets(body, shapes, depth);
}

Status append_legend_prisms(TriangleList& legend, const std::vector<KeycapShape>& shapes,
                            double bottom, double top) {
  for (const auto& shape : shapes) {
    append_outward_wall(legend, lift_ring(shape.outer, bottom), lift_ring(shape.outer, top));
    for (const auto& hole : shape.holes)
      append_outward_wall(legend, lift_ring(hole, bottom), lift_ring(hole, top));
    if (auto face = triangulate_face(legend, shape.outer, shape.holes, top, true); !face)
      return face;
    // The bottom face looks down, which closes the prism with all its faces turned away from the
    // solid.
    if (auto face = triangulate_face(legend, shape.outer, shape.holes, bottom, false); !face)
      return face;
  }
  return {};
}

}  // namespace brelvo::keycap
