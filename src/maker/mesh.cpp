#include "maker/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "maker/sheets.h"
#include "maker/triangulator.h"
#include "maker/windings.h"

namespace brelvo::maker {
namespace {

bool is_near_duplicate(const Point& a, const Point& b) {
  return std::fabs(a.x - b.x) < kDuplicateDistance && std::fabs(a.y - b.y) < kDuplicateDistance;
}

// With `to_floats`, every point is first rounded to the nearest 32-bit
// float, the precision the mesh is written in: every turn the triangulator
// tests is then a turn of the written triangles, so none turns over in the
// writing.
Contour drop_near_duplicates(const Contour& ring, bool to_floats = false) {
  Contour kept;
  kept.reserve(ring.size());
  for (Point point : ring) {
    if (to_floats) point = {static_cast<float>(point.x), static_cast<float>(point.y)};
    if (!kept.empty() && is_near_duplicate(point, kept.back())) continue;
    kept.push_back(point);
  }
  return kept;
}

// A ring is closed implicitly, so a last point that repeats the first is
// one point too many; a ring that shrinks below 3 points stops shrinking.
void drop_closing_duplicates(Contour& ring) {
  if (ring.size() < 3) return;
  while (is_near_duplicate(ring.back(), ring.front())) {
    ring.pop_back();
    if (ring.size() < 3) return;
  }
}

// One pass of the collinear filter; false when the pass would leave fewer
// than 3 points (the ring is then kept as it is).
bool drop_collinear_once(Contour& ring, bool& dropped_any) {
  const std::size_t n = ring.size();
  Contour kept;
  kept.reserve(n);
  dropped_any = false;
  for (std::size_t k = 0; k < n; ++k) {
    const Point& prev = kept.empty() ? ring[k == 0 ? n - 1 : k - 1] : kept.back();
    const Point& cur = ring[k];
    const Point& next = ring[k + 1 == n ? 0 : k + 1];
    const double cross =
        (next.y - prev.y) * (cur.x - prev.x) - (next.x - prev.x) * (cur.y - prev.y);
    if (std::fabs(cross) < kCollinearLimit) {
      dropped_any = true;
    } else {
      kept.push_back(cur);
    }
  }
  if (kept.size() < 3) return false;
  ring = std::move(kept);
  return true;
}

// A uniform grid over every corner of a region, for finding the corners
// that lie on an edge without testing every corner against every edge.
class CornerGrid {
 public:
  explicit CornerGrid(const std::vector<const Contour*>& rings) {
    std::size_t points = 0;
    for (const Contour* ring : rings) {
      for (const Point& p : *ring) {
        min_x_ = std::min(min_x_, p.x);
        min_y_ = std::min(min_y_, p.y);
        max_x_ = std::max(max_x_, p.x);
        max_y_ = std::max(max_y_, p.y);
        ++points;
      }
    }
    const double w = std::max(max_x_ - min_x_, 1e-300), h = std::max(max_y_ - min_y_, 1e-300);
    const double cells = std::max(1.0, static_cast<double>(points) / 2);
    cols_ = triangulator::grid_cells(std::sqrt(cells * w / h));
    rows_ = triangulator::grid_cells(cells / static_cast<double>(cols_));
    cell_w_ = w / static_cast<double>(cols_);
    cell_h_ = h / static_cast<double>(rows_);
    slack_ = 1e-9 * std::max(w, h);
    cells_.assign(static_cast<std::size_t>(cols_) * rows_, {});
    for (const Contour* ring : rings) {
      for (const Point& p : *ring) {
        std::vector<Point>& in_cell = cells_[cell(col_of(p.x), row_of(p.y))];
        shared_ = shared_ || std::find(in_cell.begin(), in_cell.end(), p) != in_cell.end();
        in_cell.push_back(p);
      }
    }
  }

  // Some corner occurs twice (in one ring or in two).
  bool shared() const { return shared_; }

  // The corners strictly inside the segment a-b, in order from a.
  void corners_on(const Point& a, const Point& b,
                  std::vector<std::pair<double, Point>>& out) const {
    out.clear();
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    if (length == 0) return;
    const double y_low = std::min(a.y, b.y), y_high = std::max(a.y, b.y);
    for (std::uint32_t row = row_of(y_low - slack_); row <= row_of(y_high + slack_); ++row) {
      // The part of the segment within this row's band, as in a scan line.
      double x_low = std::min(a.x, b.x), x_high = std::max(a.x, b.x);
      if (dy != 0) {
        const double band_low = std::max(y_low, min_y_ + row * cell_h_ - slack_);
        const double band_high = std::min(y_high, min_y_ + (row + 1) * cell_h_ + slack_);
        const double x0 = a.x + (band_low - a.y) * dx / dy, x1 = a.x + (band_high - a.y) * dx / dy;
        x_low = std::max(x_low, std::min(x0, x1));
        x_high = std::min(x_high, std::max(x0, x1));
      }
      for (std::uint32_t col = col_of(x_low - slack_); col <= col_of(x_high + slack_); ++col) {
        for (const Point& p : cells_[cell(col, row)]) {
          if (p == a || p == b || !on_line(a, b, p)) continue;
          const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
          if (t > 0 && t < 1) out.emplace_back(t, p);
        }
      }
    }
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) {
      return l.first < r.first ||
             (l.first == r.first &&
              (l.second.x < r.second.x || (l.second.x == r.second.x && l.second.y < r.second.y)));
    });
  }

 private:
  // On the line through a and b within the rounding of the products, and
  // within the segment's box.
  static bool on_line(const Point& a, const Point& b, const Point& p) {
    const double left = (b.x - a.x) * (p.y - a.y), right = (b.y - a.y) * (p.x - a.x);
    constexpr double kRounding = 4 * std::numeric_limits<double>::epsilon();
    return std::fabs(left - right) <= kRounding * (std::fabs(left) + std::fabs(right)) &&
           p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
  }
  std::uint32_t col_of(double x) const {
    return triangulator::grid_cell((x - min_x_) / cell_w_, cols_);
  }
  std::uint32_t row_of(double y) const {
    return triangulator::grid_cell((y - min_y_) / cell_h_, rows_);
  }
  std::size_t cell(std::uint32_t col, std::uint32_t row) const {
    return static_cast<std::size_t>(row) * cols_ + col;
  }

  double min_x_ = std::numeric_limits<double>::infinity();
  double min_y_ = std::numeric_limits<double>::infinity();
  double max_x_ = -std::numeric_limits<double>::infinity();
  double max_y_ = -std::numeric_limits<double>::infinity();
  double cell_w_ = 1, cell_h_ = 1, slack_ = 0;
  std::uint32_t cols_ = 1, rows_ = 1;
  std::vector<std::vector<Point>> cells_;
  bool shared_ = false;
};

// Where a corner of one ring lies inside an edge of another ring (or of its
// own), the rings touch there without sharing a corner: that edge gains the
// corner. Bridging and ear cutting then meet every touch as shared corners,
// which they cover exactly; a touch inside an edge could hide a bridge's
// end or let a bridge run through a neighbouring hole. Walls are built from
// the same rings, so they stay joined to the caps.
// Answers whether the rings then share a corner anywhere.
bool split_edges_at_touching_corners(std::span<PreparedRegion* const> regions) {
  std::vector<Contour*> rings;
  for (PreparedRegion* region : regions) {
    rings.push_back(&region->outer);
    for (Contour& hole : region->holes) rings.push_back(&hole);
  }
  const CornerGrid grid(std::vector<const Contour*>(rings.begin(), rings.end()));
  std::vector<std::pair<double, Point>> on_edge;
  std::vector<Contour> split(rings.size());
  bool shared = grid.shared();
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const Contour& ring = *rings[r];
    Contour& out = split[r];
    out.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point& a = ring[i];
      const Point& b = ring[i + 1 == ring.size() ? 0 : i + 1];
      out.push_back(a);
      grid.corners_on(a, b, on_edge);
      for (const auto& [t, p] : on_edge) {
        if (!(out.back() == p)) out.push_back(p);
      }
      shared = shared || !on_edge.empty();
    }
  }
  for (std::size_t r = 0; r < rings.size(); ++r) *rings[r] = std::move(split[r]);
  return shared;
}

// The regions whose boxes meet another's (edges touching included): only
// they can touch another region. A sweep over the boxes by x.
std::vector<PreparedRegion*> regions_whose_boxes_meet(std::vector<PreparedRegion>& regions) {
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  boxes.reserve(regions.size());
  for (const PreparedRegion& region : regions) {
    Box box{region.outer[0].x, region.outer[0].y, region.outer[0].x, region.outer[0].y};
    const auto grow = [&](const Contour& ring) {
      for (const Point& p : ring) {
        box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
               std::max(box.y1, p.y)};
      }
    };
    grow(region.outer);
    for (const Contour& hole : region.holes) grow(hole);
    boxes.push_back(box);
  }
  std::vector<std::size_t> order(regions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t l, std::size_t r) { return boxes[l].x0 < boxes[r].x0; });
  std::vector<bool> meets(regions.size(), false);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Box& a = boxes[order[i]];
    for (std::size_t j = i + 1; j < order.size() && boxes[order[j]].x0 <= a.x1; ++j) {
      const Box& b = boxes[order[j]];
      if (b.y0 <= a.y1 && a.y0 <= b.y1) meets[order[i]] = meets[order[j]] = true;
    }
  }
  std::vector<PreparedRegion*> found;
  for (std::size_t g = 0; g < regions.size(); ++g) {
    if (meets[g]) found.push_back(&regions[g]);
  }
  return found;
}

// The cleaning of `clean_polygon_ring`, of the ring's points rounded to
// 32-bit floats when `to_floats` is set.
Contour cleaned_ring(const Contour& ring, bool to_floats) {
  Contour cleaned = drop_near_duplicates(ring, to_floats);
  drop_closing_duplicates(cleaned);
  for (int pass = 0; pass < kCollinearPasses && cleaned.size() >= 4; ++pass) {
    bool dropped_any = false;
    if (!drop_collinear_once(cleaned, dropped_any) || !dropped_any) break;
  }
  return cleaned;
}

// Rounds, cleans and orients a region, without looking at other rings.
std::optional<PreparedRegion> cleaned_region(const MakerPolygon& region) {
  PreparedRegion prepared;
  prepared.outer = cleaned_ring(region.outer, true);
  if (prepared.outer.size() < 3) return std::nullopt;
  if (ring_signed_area(prepared.outer) < 0) {
    std::reverse(prepared.outer.begin(), prepared.outer.end());
  }
  for (const Contour& hole : region.holes) {
    Contour cleaned = cleaned_ring(hole, true);
    if (cleaned.size() < 3) continue;
    if (ring_signed_area(cleaned) > 0) std::reverse(cleaned.begin(), cleaned.end());
    prepared.holes.push_back(std::move(cleaned));
  }
  return prepared;
}

}  // namespace

double ring_signed_area(const Contour& ring) {
  const std::size_t n = ring.size();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[i + 1 == n ? 0 : i + 1];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

Contour clean_polygon_ring(const Contour& ring) {
  return cleaned_ring(ring, false);
}

std::vector<Contour> ring_signed_areas(const std::vector<Contour>& rings) {
  std::vector<Contour> kept;
  for (const Contour& ring : rings) {
    Contour cleaned = clean_polygon_ring(ring);
    if (ring_signed_area(cleaned) > 0) std::reverse(cleaned.begin(), cleaned.end());
    if (cleaned.size() > 2) kept.push_back(std::move(cleaned));
  }
  return kept;
}

std::optional<PreparedRegion> prepare_region(const MakerPolygon& region) {
  std::optional<PreparedRegion> prepared = cleaned_region(region);
  if (!prepared) return std::nullopt;
  PreparedRegion* one = &*prepared;
  split_edges_at_touching_corners({&one, 1});
  return prepared;
}

std::vector<PreparedRegion> prepare_part(const std::vector<MakerPolygon>& regions) {
  std::vector<PreparedRegion> prepared;
  prepared.reserve(regions.size());
  for (const MakerPolygon& region : regions) {
    std::optional<PreparedRegion> cleaned = cleaned_region(region);
    if (cleaned) prepared.push_back(std::move(*cleaned));
  }
  // Each region's own rings first (small grids), then those of the
  // regions whose boxes meet, together.
  bool shared = false;
  for (PreparedRegion& region : prepared) {
    PreparedRegion* one = &region;
    shared = split_edges_at_touching_corners({&one, 1}) || shared;
  }
  if (prepared.size() > 1) {
    const std::vector<PreparedRegion*> near = regions_whose_boxes_meet(prepared);
    if (!near.empty()) shared = split_edges_at_touching_corners(near) || shared;
  }
  // Crossing rings and stretches run both ways are rebuilt first; the
  // rebuilt rings touch where they crossed.
  if (resolve_windings(prepared, shared)) shared = true;
  if (shared) separate_sheets(prepared);
  return prepared;
}

Expected<Contour> bridge_holes(const Contour& outer, const std::vector<Contour>& holes,
                               const CancelFlag& cancel) {
  return triangulator::join_holes(outer, holes, cancel);
}

Expected<std::vector<std::uint32_t>> triangulate_polygon(const Contour& polygon,
                                                         const CancelFlag& cancel) {
  return triangulator::cut_ring(polygon, cancel);
}

}  // namespace brelvo::maker
