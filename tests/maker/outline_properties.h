// Checks that a colour's outlines form a valid polygon set, written apart
// from the vectoriser's own guard so that the two can catch each other:
// outers of positive and holes of negative signed area, no two edges of the
// set touching or crossing (edges next to each other in one outline only
// share their point), every hole inside its own outer and no polygon inside
// another's filled area, the outlined area within a pixel (or eps, if
// larger) per border edge of the pixel count (regions too small to keep
// aside), and every point inside the picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "maker/contours.h"
#include "maker/polygon.h"
#include "maker/simplify.h"
#include "maker/vectorize.h"

namespace brelvo::maker::testing {

struct OutlineFaults {
  bool sign = false;       // an outer not positive or a hole not negative
  bool crossing = false;   // two edges of the set touch or cross
  bool overlap = false;    // a hole outside its outer, or a polygon inside another
  bool area = false;       // outlined area far from the pixel count
  bool frame = false;      // a point outside the picture
  double area_ratio = 1;   // outlined area / pixel count
  double area_excess = 0;  // |outlined area - pixel count| / border edges
  double beyond = 0;       // farthest distance of a point outside the picture
  bool any() const { return sign || crossing || overlap || area || frame; }
  std::string describe() const {
    std::string out;
    if (sign) out += " sign";
    if (crossing) out += " crossing";
    if (overlap) out += " overlap";
    if (area)
      out += " area(" + std::to_string(area_ratio) + ", " + std::to_string(area_excess) + ")";
    if (frame) out += " frame(" + std::to_string(beyond) + ")";
    return out;
  }
};

namespace detail {

struct Edge {
  Point a, b;
  std::size_t contour = 0;
  std::size_t index = 0;  // position of a in its contour
  std::size_t size = 0;   // point count of its contour
};

inline double orient(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

inline bool on_segment(const Point& a, const Point& b, const Point& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Closed segments meet (touching counts).
inline bool closed_segments_meet(const Point& p1, const Point& p2, const Point& q1,
                                 const Point& q2) {
  const double o1 = orient(p1, p2, q1), o2 = orient(p1, p2, q2);
  const double o3 = orient(q1, q2, p1), o4 = orient(q1, q2, p2);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
    return true;
  return (o1 == 0 && on_segment(p1, p2, q1)) || (o2 == 0 && on_segment(p1, p2, q2)) ||
         (o3 == 0 && on_segment(q1, q2, p1)) || (o4 == 0 && on_segment(q1, q2, p2));
}

// Neighbouring edges of one outline share a point; they only fault when
// they fold back onto each other.
inline bool edges_fault(const Edge& e, const Edge& f) {
  if (e.contour == f.contour) {
    const bool next = (e.index + 1) % e.size == f.index;
    const bool prev = (f.index + 1) % f.size == e.index;
    if (e.size == 2 && (next || prev)) return false;
    if (next || prev) {
      const Edge& first = next ? e : f;
      const Edge& second = next ? f : e;
      const Point u{first.b.x - first.a.x, first.b.y - first.a.y};
      const Point v{second.b.x - second.a.x, second.b.y - second.a.y};
      return u.x * v.y - u.y * v.x == 0 && u.x * v.x + u.y * v.y < 0;
    }
  }
  return closed_segments_meet(e.a, e.b, f.a, f.b);
}

inline bool any_edges_meet(const std::vector<const Contour*>& contours, double width,
                           double height) {
  constexpr double kCell = 4;
  const auto cols = static_cast<std::int64_t>(std::ceil(width / kCell)) + 2;
  const auto rows = static_cast<std::int64_t>(std::ceil(height / kCell)) + 2;
  const auto cell_of = [&](double v, std::int64_t limit) {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(v / kCell)) + 1, 0,
                                    limit - 1);
  };
  std::vector<Edge> edges;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    const Contour& contour = *contours[c];
    for (std::size_t i = 0; i < contour.size(); ++i) {
      edges.push_back({contour[i], contour[(i + 1) % contour.size()], c, i, contour.size()});
    }
  }
  std::vector<std::pair<std::int64_t, std::size_t>> cells;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Edge& edge = edges[e];
    const std::int64_t x0 = cell_of(std::min(edge.a.x, edge.b.x), cols);
    const std::int64_t x1 = cell_of(std::max(edge.a.x, edge.b.x), cols);
    const std::int64_t y0 = cell_of(std::min(edge.a.y, edge.b.y), rows);
    const std::int64_t y1 = cell_of(std::max(edge.a.y, edge.b.y), rows);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) cells.push_back({y * cols + x, e});
  }
  std::sort(cells.begin(), cells.end());
  for (std::size_t start = 0; start < cells.size();) {
    std::size_t end = start;
    while (end < cells.size() && cells[end].first == cells[start].first) ++end;
    for (std::size_t i = start; i < end; ++i)
      for (std::size_t j = i + 1; j < end; ++j)
        if (edges_fault(edges[cells[i].second], edges[cells[j].second])) return true;
    start = end;
  }
  return false;
}

}  // namespace detail

// The traced area of the outlines that the vectoriser leaves out as too
// small (thinned with eps, below 3 square pixels): pixels no outline is
// meant to cover, or holes left filled.
inline double dropped_area(std::span<const std::uint8_t> mask, std::uint64_t width,
                           std::uint64_t height, double eps) {
  double dropped = 0;
  auto traced = trace_mask_boundaries(mask, width, height, CancelFlag{});
  for (Contour& c : *traced) {
    const double area = std::fabs(contour_signed_area(c));
    const Contour simple = simplify_contour(std::move(c), eps);
    if (simple.size() <= 2 || std::fabs(contour_signed_area(simple)) < kMinTracedArea) {
      dropped += area;
    }
  }
  return dropped;
}

// `pixels` and `border_edges`: the colour's pixel count and the number of
// its pixel sides that face another colour or the picture's edge;
// `dropped`: the area of its outlines too small to keep (`dropped_area`);
// eps: the thinning tolerance.
inline OutlineFaults check_colour_outlines(const std::vector<MakerPolygon>& polygons,
                                           std::uint64_t pixels, std::uint64_t border_edges,
                                           double dropped, double eps, double width,
                                           double height) {
  OutlineFaults faults;
  std::vector<const Contour*> contours;
  std::vector<bool> is_hole;
  std::vector<std::size_t> owner;
  double area = 0;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const MakerPolygon& polygon = polygons[p];
    contours.push_back(&polygon.outer);
    is_hole.push_back(false);
    owner.push_back(p);
    if (!(contour_signed_area(polygon.outer) > 0)) faults.sign = true;
    area += contour_signed_area(polygon.outer);
    for (const Contour& hole : polygon.holes) {
      contours.push_back(&hole);
      is_hole.push_back(true);
      owner.push_back(p);
      if (!(contour_signed_area(hole) < 0)) faults.sign = true;
      area += contour_signed_area(hole);
    }
  }
  for (const Contour* c : contours) {
    for (const Point& q : *c) {
      if (!(q.x >= 0 && q.x <= width && q.y >= 0 && q.y <= height)) faults.frame = true;
      faults.beyond = std::max({faults.beyond, -q.x, -q.y, q.x - width, q.y - height});
    }
  }
  faults.area_ratio = pixels > 0 ? area / static_cast<double>(pixels) : 0;
  faults.area_excess = std::fabs(area - static_cast<double>(pixels)) /
                       std::max(1.0, static_cast<double>(border_edges));
  faults.area = !(std::fabs(area - static_cast<double>(pixels)) <=
                  std::fmax(1.0, eps) * static_cast<double>(border_edges) + dropped);
  faults.crossing = detail::any_edges_meet(contours, width, height);
  if (faults.crossing) return faults;
  // Without crossings one point tells on which side of every other outline
  // a whole outline lies.
  for (std::size_t c = 0; c < contours.size(); ++c) {
    if (contours[c]->empty()) continue;
    const Point probe = (*contours[c])[0];
    std::size_t depth = 0;
    bool in_own_outer = false;
    for (std::size_t d = 0; d < contours.size(); ++d) {
      if (d == c || !point_in_contour(probe, *contours[d])) continue;
      ++depth;
      if (!is_hole[d] && owner[d] == owner[c]) in_own_outer = true;
    }
    if (is_hole[c] ? (depth % 2 != 1 || !in_own_outer) : depth % 2 != 0) faults.overlap = true;
  }
  return faults;
}

// The checks for the outlines of one mask (any non-zero byte inside),
// vectorised with eps.
inline OutlineFaults check_mask_outlines(const std::vector<MakerPolygon>& polygons,
                                         std::span<const std::uint8_t> mask, std::uint64_t width,
                                         std::uint64_t height, double eps) {
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < static_cast<std::int64_t>(width) &&
           y < static_cast<std::int64_t>(height) &&
           mask[static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)] != 0;
  };
  std::uint64_t pixels = 0, edges = 0;
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(height); ++y) {
    for (std::int64_t x = 0; x < static_cast<std::int64_t>(width); ++x) {
      if (!inside(x, y)) continue;
      ++pixels;
      edges += !inside(x - 1, y) + !inside(x + 1, y) + !inside(x, y - 1) + !inside(x, y + 1);
    }
  }
  return check_colour_outlines(polygons, pixels, edges, dropped_area(mask, width, height, eps), eps,
                               static_cast<double>(width), static_cast<double>(height));
}

}  // namespace brelvo::maker::testing
