#include "maker/windings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "maker/triangulator.h"
#include "maker/vectorize.h"

namespace brelvo::maker {
namespace {

double turn(const Point& a, const Point& b, const Point& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}
int side(const Point& a, const Point& b, const Point& p) {
  const double t = turn(a, b, p);
  return t > 0 ? 1 : t < 0 ? -1 : 0;
}
bool before(const Point& l, const Point& r) {
  return l.x < r.x || (l.x == r.x && l.y < r.y);
}

// One ring edge, numbered across the part.
struct RingEdge {
  Point a, b;
};

// Where a crossing point lies on an edge: the edge's number, how far along
// it and the point on the float grid.
struct OnEdge {
  std::uint32_t edge = 0;
  double t = 0;
  Point at;
};

// What the edge grid finds: crossing points on edges, and whether two edges
// join the same corners in opposite directions.
struct Meetings {
  std::vector<OnEdge> crossings;
  bool opposite = false;
};

// Records how edges i and j meet: joining the same corners in opposite
// directions, or crossing at a point inside both.
void meet_edges(const std::vector<RingEdge>& edges, std::uint32_t i, std::uint32_t j,
                Meetings& found) {
  const RingEdge& e = edges[i];
  const RingEdge& f = edges[j];
  if (std::max(std::min(e.a.x, e.b.x), std::min(f.a.x, f.b.x)) >
          std::min(std::max(e.a.x, e.b.x), std::max(f.a.x, f.b.x)) ||
      std::max(std::min(e.a.y, e.b.y), std::min(f.a.y, f.b.y)) >
          std::min(std::max(e.a.y, e.b.y), std::max(f.a.y, f.b.y))) {
    return;
  }
  if (e.a == f.b && e.b == f.a) {
    found.opposite = true;
    return;
  }
  if (side(e.a, e.b, f.a) * side(e.a, e.b, f.b) >= 0 ||
      side(f.a, f.b, e.a) * side(f.a, f.b, e.b) >= 0) {
    return;
  }
  const Point u{e.b.x - e.a.x, e.b.y - e.a.y}, v{f.b.x - f.a.x, f.b.y - f.a.y};
  const double t = ((f.a.x - e.a.x) * v.y - (f.a.y - e.a.y) * v.x) / (u.x * v.y - u.y * v.x);
  const Point exact{e.a.x + t * u.x, e.a.y + t * u.y};
  const Point at{static_cast<float>(exact.x), static_cast<float>(exact.y)};
  const double s = ((exact.x - f.a.x) * v.x + (exact.y - f.a.y) * v.y) / (v.x * v.x + v.y * v.y);
  found.crossings.push_back({i, t, at});
  found.crossings.push_back({j, s, at});
}

// Parts of fewer edges than this test every pair, without a grid.
constexpr std::size_t kGridEdges = 64;

// A uniform grid over the part's edges, in one array of cells: each edge
// is listed in every cell its box covers, and a pair of edges is tested in
// the one cell holding the low corner of their boxes' overlap.
class EdgeGrid {
 public:
  explicit EdgeGrid(const std::vector<RingEdge>& edges) : edges_(edges) {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const RingEdge& e : edges) {
      x0 = std::min({x0, e.a.x, e.b.x});
      y0 = std::min({y0, e.a.y, e.b.y});
      x1 = std::max({x1, e.a.x, e.b.x});
      y1 = std::max({y1, e.a.y, e.b.y});
    }
    min_x_ = x0;
    min_y_ = y0;
    const double w = std::max(x1 - x0, 1e-300), h = std::max(y1 - y0, 1e-300);
    const double cells = std::max(1.0, static_cast<double>(edges.size()) / 2);
    cols_ = triangulator::grid_cells(std::sqrt(cells * w / h));
    rows_ = triangulator::grid_cells(cells / static_cast<double>(cols_));
    cell_w_ = w / static_cast<double>(cols_);
    cell_h_ = h / static_cast<double>(rows_);
    fill();
  }

  // The edges of a crowded cell run by their left ends, so an edge meets
  // only those after it that start before it ends.
  Meetings meetings() const {
    Meetings found;
    for (std::size_t c = 0; c + 1 < starts_.size(); ++c) {
      const std::uint32_t end = starts_[c + 1];
      const bool sorted = end - starts_[c] > kSortedCell;
      for (std::uint32_t i = starts_[c]; i < end; ++i) {
        const double right = std::max(edges_[listed_[i]].a.x, edges_[listed_[i]].b.x);
        for (std::uint32_t j = i + 1; j < end && (!sorted || left(listed_[j]) <= right); ++j) {
          meet(c, listed_[i], listed_[j], found);
        }
      }
    }
    return found;
  }

 private:
  static constexpr std::uint32_t kSortedCell = 8;

  struct Span {
    std::uint32_t col0, col1, row0, row1;
  };

  std::uint32_t col_of(double x) const {
    return triangulator::grid_cell((x - min_x_) / cell_w_, cols_);
  }
  std::uint32_t row_of(double y) const {
    return triangulator::grid_cell((y - min_y_) / cell_h_, rows_);
  }

  // Counts, then lists, the edges of every cell.
  void fill() {
    const std::size_t cells = static_cast<std::size_t>(cols_) * rows_;
    spans_.reserve(edges_.size());
    for (const RingEdge& e : edges_) {
      spans_.push_back({col_of(std::min(e.a.x, e.b.x)), col_of(std::max(e.a.x, e.b.x)),
                        row_of(std::min(e.a.y, e.b.y)), row_of(std::max(e.a.y, e.b.y))});
    }
    starts_.assign(cells + 1, 0);
    const auto each_cell = [&](const auto& visit) {
      for (std::uint32_t e = 0; e < edges_.size(); ++e) {
        const Span& s = spans_[e];
        for (std::uint32_t row = s.row0; row <= s.row1; ++row) {
          for (std::uint32_t col = s.col0; col <= s.col1; ++col) {
            visit(static_cast<std::size_t>(row) * cols_ + col, e);
          }
        }
      }
    };
    each_cell([&](std::size_t cell, std::uint32_t) { ++starts_[cell + 1]; });
    for (std::size_t c = 0; c < cells; ++c) starts_[c + 1] += starts_[c];
    listed_.resize(starts_[cells]);
    std::vector<std::uint32_t> at(starts_.begin(), starts_.end() - 1);
    each_cell([&](std::size_t cell, std::uint32_t e) { listed_[at[cell]++] = e; });
    for (std::size_t c = 0; c < cells; ++c) {
      if (starts_[c + 1] - starts_[c] <= kSortedCell) continue;
      std::sort(listed_.begin() + starts_[c], listed_.begin() + starts_[c + 1],
                [&](std::uint32_t l, std::uint32_t r) {
                  return left(l) < left(r) || (left(l) == left(r) && l < r);
                });
    }
  }

  double left(std::uint32_t e) const { return std::min(edges_[e].a.x, edges_[e].b.x); }

  // The pair, in the cell holding the low corner of their boxes' overlap
  // (the cell of the larger of their first columns and rows).
  void meet(std::size_t cell, std::uint32_t i, std::uint32_t j, Meetings& found) const {
    const Span& e = spans_[i];
    const Span& f = spans_[j];
    if (static_cast<std::size_t>(std::max(e.row0, f.row0)) * cols_ + std::max(e.col0, f.col0) ==
        cell) {
      meet_edges(edges_, i, j, found);
    }
  }

  const std::vector<RingEdge>& edges_;
  double min_x_ = 0, min_y_ = 0, cell_w_ = 1, cell_h_ = 1;
  std::uint32_t cols_ = 1, rows_ = 1;
  std::vector<Span> spans_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> listed_;
};

Meetings meetings_of(const std::vector<RingEdge>& edges) {
  if (edges.size() >= kGridEdges) return EdgeGrid(edges).meetings();
  Meetings found;
  for (std::uint32_t i = 0; i < edges.size(); ++i) {
    for (std::uint32_t j = i + 1; j < edges.size(); ++j) meet_edges(edges, i, j, found);
  }
  return found;
}

// Every ring edge of the part, outer rings first in each region.
std::vector<RingEdge> edges_of(const std::vector<PreparedRegion>& regions) {
  std::size_t count = 0;
  for (const PreparedRegion& region : regions) {
    count += region.outer.size();
    for (const Contour& hole : region.holes) count += hole.size();
  }
  std::vector<RingEdge> edges;
  edges.reserve(count);
  const auto add = [&](const Contour& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      edges.push_back({ring[i], ring[i + 1 == ring.size() ? 0 : i + 1]});
    }
  };
  for (const PreparedRegion& region : regions) {
    add(region.outer);
    for (const Contour& hole : region.holes) add(hole);
  }
  return edges;
}

// The edges cut at their crossing points, in ring order.
std::vector<RingEdge> cut_at_crossings(const std::vector<RingEdge>& edges,
                                       std::vector<OnEdge> crossings) {
  std::sort(crossings.begin(), crossings.end(), [](const OnEdge& l, const OnEdge& r) {
    if (l.edge != r.edge) return l.edge < r.edge;
    if (l.t != r.t) return l.t < r.t;
    return before(l.at, r.at);
  });
  std::vector<RingEdge> cut;
  cut.reserve(edges.size() + crossings.size());
  std::size_t k = 0;
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    Point from = edges[e].a;
    for (; k < crossings.size() && crossings[k].edge == e; ++k) {
      if (crossings[k].at == from || crossings[k].at == edges[e].b) continue;
      cut.push_back({from, crossings[k].at});
      from = crossings[k].at;
    }
    cut.push_back({from, edges[e].b});
  }
  return cut;
}

// Drops the pairs of edges joining the same corners in opposite directions
// (as many of each direction as the other has); answers whether any went.
bool cancel_opposites(std::vector<RingEdge>& edges) {
  const auto low = [](const RingEdge& e) { return before(e.a, e.b) ? e.a : e.b; };
  const auto high = [](const RingEdge& e) { return before(e.a, e.b) ? e.b : e.a; };
  std::vector<std::uint32_t> order(edges.size());
  for (std::uint32_t e = 0; e < order.size(); ++e) order[e] = e;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t l, std::uint32_t r) {
    const Point ll = low(edges[l]), lr = low(edges[r]);
    if (!(ll == lr)) return before(ll, lr);
    return before(high(edges[l]), high(edges[r]));
  });
  std::vector<bool> gone(edges.size(), false);
  bool any = false;
  for (std::size_t from = 0; from < order.size();) {
    std::size_t to = from + 1;
    const RingEdge& first = edges[order[from]];
    while (to < order.size() && low(edges[order[to]]) == low(first) &&
           high(edges[order[to]]) == high(first)) {
      ++to;
    }
    std::vector<std::uint32_t> up, down;
    for (std::size_t k = from; k < to; ++k) {
      (edges[order[k]].a == low(first) ? up : down).push_back(order[k]);
    }
    for (std::size_t k = 0; k < std::min(up.size(), down.size()); ++k) {
      gone[up[k]] = gone[down[k]] = true;
      any = true;
    }
    from = to;
  }
  std::vector<RingEdge> kept;
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    if (!gone[e] && !(edges[e].a == edges[e].b)) kept.push_back(edges[e]);
  }
  edges = std::move(kept);
  return any;
}

// Two edges join the same corners in the same direction: rings overlapping
// along a stretch, whose two boundaries there no one loop can stand for.
bool runs_twice(std::vector<RingEdge> edges) {
  std::sort(edges.begin(), edges.end(), [](const RingEdge& l, const RingEdge& r) {
    return before(l.a, r.a) || (l.a == r.a && before(l.b, r.b));
  });
  for (std::size_t e = 1; e < edges.size(); ++e) {
    if (edges[e].a == edges[e - 1].a && edges[e].b == edges[e - 1].b) return true;
  }
  return false;
}

// A ray from a corner along one of its edges.
struct Ray {
  Point direction;
  bool leaving = false;
  std::uint32_t edge = 0;
};

// Which edge follows each edge: at every corner the rays, counter-clockwise,
// matched like brackets (a leaving edge opens, an arriving one closes), so
// that no two paths through the corner cross. Sets `crossed` where the rays
// of a corner do not alternate (edges crossing at it).
std::vector<std::uint32_t> pair_edges(const std::vector<RingEdge>& edges, bool& crossed) {
  std::vector<std::pair<Point, std::uint32_t>> ends;  // corner, 2 e (+1 arriving)
  ends.reserve(2 * edges.size());
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    ends.emplace_back(edges[e].a, 2 * e);
    ends.emplace_back(edges[e].b, 2 * e + 1);
  }
  std::sort(ends.begin(), ends.end(), [](const auto& l, const auto& r) {
    if (!(l.first == r.first)) return before(l.first, r.first);
    return l.second < r.second;
  });
  std::vector<std::uint32_t> next(edges.size(), 0);
  std::vector<Ray> rays;
  std::vector<std::uint32_t> open;
  for (std::size_t from = 0; from < ends.size();) {
    std::size_t to = from + 1;
    while (to < ends.size() && ends[to].first == ends[from].first) ++to;
    const Point at = ends[from].first;
    rays.clear();
    for (std::size_t k = from; k < to; ++k) {
      const std::uint32_t e = ends[k].second / 2;
      const bool leaving = ends[k].second % 2 == 0;
      const Point far = leaving ? edges[e].b : edges[e].a;
      rays.push_back({{far.x - at.x, far.y - at.y}, leaving, e});
    }
    std::stable_sort(rays.begin(), rays.end(), [](const Ray& l, const Ray& r) {
      return before_counter_clockwise(l.direction, r.direction);
    });
    // Start after the lowest count of open brackets, so none closes early.
    const std::size_t n = rays.size();
    std::size_t start = 0;
    std::ptrdiff_t depth = 0, lowest = 0;
    for (std::size_t j = 0; j < n; ++j) {
      depth += rays[j].leaving ? 1 : -1;
      if (depth < lowest) {
        lowest = depth;
        start = j + 1;
      }
      crossed = crossed || rays[j].leaving == rays[(j + 1) % n].leaving;
    }
    open.clear();
    for (std::size_t j = 0; j < n; ++j) {
      const Ray& ray = rays[(start + j) % n];
      if (ray.leaving) {
        open.push_back(ray.edge);
      } else if (!open.empty()) {
        next[ray.edge] = open.back();
        open.pop_back();
      }
    }
    from = to;
  }
  return next;
}

// The closed loops the pairing makes, each as its corners.
std::vector<Contour> loops_of(const std::vector<RingEdge>& edges,
                              const std::vector<std::uint32_t>& next) {
  std::vector<Contour> loops;
  std::vector<bool> used(edges.size(), false);
  for (std::uint32_t start = 0; start < edges.size(); ++start) {
    if (used[start]) continue;
    Contour loop;
    for (std::uint32_t e = start; !used[e]; e = next[e]) {
      used[e] = true;
      loop.push_back(edges[e].a);
    }
    if (loop.size() >= 3) loops.push_back(std::move(loop));
  }
  return loops;
}

// How often the ring runs round p counter-clockwise, less clockwise.
int winding(const Contour& ring, const Point& p) {
  int w = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[i + 1 == ring.size() ? 0 : i + 1];
    if (a.y <= p.y) {
      if (b.y > p.y && turn(a, b, p) > 0) ++w;
    } else if (b.y <= p.y && turn(a, b, p) < 0) {
      --w;
    }
  }
  return w;
}

// The middle of the ring's longest edge.
Point edge_middle(const Contour& ring) {
  std::size_t best = 0;
  double longest = -1;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[i + 1 == ring.size() ? 0 : i + 1];
    const double length = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    if (length > longest) {
      longest = length;
      best = i;
    }
  }
  const Point& a = ring[best];
  const Point& b = ring[best + 1 == ring.size() ? 0 : best + 1];
  return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

struct Box {
  double x0, y0, x1, y1;
  bool holds(const Point& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

Box box_of(const Contour& ring) {
  Box box{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (const Point& p : ring) {
    box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
           std::max(box.y1, p.y)};
  }
  return box;
}

// The loops with material on their left and none on their right: the
// winding number just left of an edge (the loop's own share, 1 when it runs
// counter-clockwise, and every other loop's round the edge's middle) is 1.
std::vector<Contour> material_boundaries(std::vector<Contour> loops) {
  std::vector<Box> boxes;
  std::vector<double> areas;
  for (const Contour& loop : loops) {
    boxes.push_back(box_of(loop));
    areas.push_back(ring_signed_area(loop));
  }
  std::vector<bool> keep(loops.size(), false);
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (areas[l] == 0) continue;
    const Point probe = edge_middle(loops[l]);
    int w = areas[l] > 0 ? 1 : 0;
    for (std::size_t m = 0; m < loops.size(); ++m) {
      if (m != l && boxes[m].holds(probe)) w += winding(loops[m], probe);
    }
    keep[l] = w == 1;
  }
  std::vector<Contour> kept;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (keep[l]) kept.push_back(std::move(loops[l]));
  }
  return kept;
}

}  // namespace

bool resolve_windings(std::vector<PreparedRegion>& regions, bool shared_corners) {
  const std::vector<RingEdge> edges = edges_of(regions);
  if (edges.empty()) return false;
  Meetings meetings = meetings_of(edges);
  if (meetings.crossings.empty() && !meetings.opposite && !shared_corners) return false;
  const bool crossing = !meetings.crossings.empty();
  std::vector<RingEdge> cut =
      crossing ? cut_at_crossings(edges, std::move(meetings.crossings)) : edges;
  const bool cancelled = (crossing || meetings.opposite) && cancel_opposites(cut);
  bool crossed = false;
  const std::vector<std::uint32_t> next = pair_edges(cut, crossed);
  if ((cut.size() == edges.size() && !cancelled && !crossed) || runs_twice(cut)) return false;
  regions = sort_into_regions(material_boundaries(loops_of(cut, next)));
  return true;
}

bool before_counter_clockwise(const Point& u, const Point& v) {
  const auto half = [](const Point& d) { return d.y < 0 || (d.y == 0 && d.x < 0) ? 1 : 0; };
  const int hu = half(u), hv = half(v);
  if (hu != hv) return hu < hv;
  return u.x * v.y - u.y * v.x > 0;
}

std::vector<PreparedRegion> sort_into_regions(std::vector<Contour> rings) {
  std::vector<PreparedRegion> regions;
  std::vector<double> areas;
  std::vector<Contour> holes;
  for (Contour& ring : rings) {
    const double area = ring_signed_area(ring);
    if (area > 0) {
      regions.push_back({std::move(ring), {}});
      areas.push_back(area);
    } else if (area < 0) {
      holes.push_back(std::move(ring));
    }
  }
  if (regions.empty()) return regions;
  for (Contour& hole : holes) {
    const Point probe{(hole[0].x + hole[1].x) / 2, (hole[0].y + hole[1].y) / 2};
    std::size_t best = regions.size();
    for (std::size_t g = 0; g < regions.size(); ++g) {
      if ((best == regions.size() || areas[g] < areas[best]) &&
          point_in_contour(probe, regions[g].outer)) {
        best = g;
      }
    }
    if (best == regions.size())
      best = static_cast<std::size_t>(std::max_element(areas.begin(), areas.end()) - areas.begin());
    regions[best].holes.push_back(std::move(hole));
  }
  return regions;
}

}  // namespace brelvo::maker
