#include "maker/sheets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "maker/windings.h"

namespace brelvo::maker {
namespace {

// One corner of one ring: the region, the ring (0 the outer ring, k the
// hole k - 1) and the corner's index in it.
struct Corner {
  Point at;
  std::uint32_t region = 0;
  std::uint32_t ring = 0;
  std::uint32_t index = 0;
};

bool corner_order(const Corner& l, const Corner& r) {
  if (l.at.x != r.at.x) return l.at.x < r.at.x;
  if (l.at.y != r.at.y) return l.at.y < r.at.y;
  if (l.region != r.region) return l.region < r.region;
  if (l.ring != r.ring) return l.ring < r.ring;
  return l.index < r.index;
}

const Contour& ring_of(const PreparedRegion& region, std::uint32_t ring) {
  return ring == 0 ? region.outer : region.holes[ring - 1];
}

Point vec(const Point& from, const Point& to) {
  return {to.x - from.x, to.y - from.y};
}
double cross(const Point& u, const Point& v) {
  return u.x * v.y - u.y * v.x;
}
double dot(const Point& u, const Point& v) {
  return u.x * v.x + u.y * v.y;
}

Point unit(const Point& v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y);
  return {v.x / length, v.y / length};
}

Point on_float_grid(double x, double y) {
  return {static_cast<float>(x), static_cast<float>(y)};
}

// The direction halfway round from u counter-clockwise to v (angles in
// (0, 360) degrees apart): the difference of the two directions turned a
// quarter, which is long except for angles near 0 or 360.
Point halfway(const Point& u, const Point& v) {
  return unit({v.y - u.y, u.x - v.x});
}

// A ray from the shared point along one edge of one of its corners.
struct Ray {
  Point direction;  // towards the edge's other end, not unit
  bool leaving = false;
  std::size_t corner = 0;  // index into the point's corners
};

int side(const Point& a, const Point& b, const Point& p) {
  const double turn = cross(vec(a, b), vec(a, p));
  return turn > 0 ? 1 : turn < 0 ? -1 : 0;
}

bool within_box(const Point& a, const Point& b, const Point& p) {
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

// Segments a-b and c-d cross or touch.
bool segments_meet(const Point& a, const Point& b, const Point& c, const Point& d) {
  const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  if (s1 * s2 < 0 && s3 * s4 < 0) return true;
  return (s1 == 0 && within_box(a, b, c)) || (s2 == 0 && within_box(a, b, d)) ||
         (s3 == 0 && within_box(c, d, a)) || (s4 == 0 && within_box(c, d, b));
}

// A path of segments, as points.
using Path = std::vector<Point>;

// No two of the paths meet, but consecutive segments of one path at their
// common point.
bool paths_apart(const std::vector<Path>& paths) {
  for (std::size_t p = 0; p < paths.size(); ++p) {
    for (std::size_t i = 0; i + 1 < paths[p].size(); ++i) {
      if (paths[p][i] == paths[p][i + 1]) return false;
      for (std::size_t q = p; q < paths.size(); ++q) {
        for (std::size_t j = q == p ? i + 2 : 0; j + 1 < paths[q].size(); ++j) {
          if (segments_meet(paths[p][i], paths[p][i + 1], paths[q][j], paths[q][j + 1]))
            return false;
        }
      }
    }
  }
  return true;
}

// How one corner at a shared point is split: the arriving edge now ends at
// the first point of `turn`, which runs through its wedge to the start of
// the leaving edge of corner `onto` (of the same region).
struct Split {
  Path turn;
  std::size_t onto = 0;  // a corner of the same point
};

// The wedges of material round a shared point and the corners that close
// them, or nothing where the point keeps its shared corner.
class SharedPoint {
 public:
  SharedPoint(const std::vector<PreparedRegion>& regions, std::span<const Corner> corners,
              double step)
      : regions_(regions), corners_(corners), step_(step) {}

  std::optional<std::vector<Split>> split() {
    if (!sort_rays()) return std::nullopt;
    double shortest = std::numeric_limits<double>::infinity();
    for (const Ray& ray : rays_) {
      shortest = std::fmin(shortest, std::sqrt(dot(ray.direction, ray.direction)));
    }
    // A few float steps, and never past a quarter of an edge; farther when
    // rounding to floats would bring the new corners together.
    for (const double grow : {1.0, 4.0, 16.0}) {
      const double distance = std::fmin(step_ * grow, shortest / 4);
      std::vector<Split> splits = wedge_corners(distance);
      if (corners_apart(splits)) return splits;
      if (distance == shortest / 4) break;
    }
    return std::nullopt;
  }

 private:
  const Point& at() const { return corners_[0].at; }
  const Contour& ring(const Corner& corner) const {
    return ring_of(regions_[corner.region], corner.ring);
  }
  const Point& before(const Corner& corner) const {
    const Contour& r = ring(corner);
    return r[corner.index == 0 ? r.size() - 1 : corner.index - 1];
  }
  const Point& after(const Corner& corner) const {
    const Contour& r = ring(corner);
    return r[corner.index + 1 == r.size() ? 0 : corner.index + 1];
  }

  // The rays in counter-clockwise order, each leaving ray followed by the
  // arriving ray that closes its wedge (material lies left of every edge,
  // so counter-clockwise from a leaving edge), both of one region; false
  // where two rays run the same way or two leaving rays follow each other
  // (crossing rings).
  bool sort_rays() {
    for (std::size_t k = 0; k < corners_.size(); ++k) {
      rays_.push_back({vec(at(), before(corners_[k])), false, k});
      rays_.push_back({vec(at(), after(corners_[k])), true, k});
    }
    std::stable_sort(rays_.begin(), rays_.end(), [](const Ray& l, const Ray& r) {
      return before_counter_clockwise(l.direction, r.direction);
    });
    const std::size_t n = rays_.size();
    first_ = n;
    for (std::size_t j = 0; j < n; ++j) {
      const Ray& ray = rays_[j];
      const Ray& next = rays_[(j + 1) % n];
      if (cross(ray.direction, next.direction) == 0 && dot(ray.direction, next.direction) > 0)
        return false;
      if (ray.leaving == next.leaving) return false;
      if (ray.leaving && corners_[ray.corner].region != corners_[next.corner].region) return false;
      if (ray.leaving && first_ == n) first_ = j;
    }
    return first_ < n;
  }

  Point along(const Point& direction, double distance) const {
    const Point u = unit(direction);
    return on_float_grid(at().x + distance * u.x, at().y + distance * u.y);
  }

  // Each wedge from its arriving ray round to its leaving ray: the chord
  // between points on the two edges for a wedge up to 120 degrees, one more
  // point on its bisector up to 240 degrees, three beyond, so that no piece
  // of the turn spans more than 120 degrees and none comes near the point.
  std::vector<Split> wedge_corners(double distance) const {
    std::vector<Split> splits(corners_.size());
    const std::size_t n = rays_.size();
    for (std::size_t j = first_; j < first_ + n; j += 2) {
      const Ray& leaving = rays_[j % n];
      const Ray& arriving = rays_[(j + 1) % n];
      const Point ul = unit(leaving.direction), ua = unit(arriving.direction);
      const double c = cross(ul, ua), k = dot(ul, ua);
      Split& split = splits[arriving.corner];
      split.onto = leaving.corner;
      split.turn.push_back(along(arriving.direction, distance));
      if (!(c > 0 && k >= -0.5)) {
        const Point middle = halfway(ul, ua);
        if (c < 0 && k > -0.5) {
          split.turn.push_back(along(halfway(middle, ua), distance));
          split.turn.push_back(along(middle, distance));
          split.turn.push_back(along(halfway(ul, middle), distance));
        } else {
          split.turn.push_back(along(middle, distance));
        }
      }
      split.turn.push_back(along(leaving.direction, distance));
    }
    return splits;
  }

  // The new turns, with what stays of the edges they join, keep apart.
  bool corners_apart(const std::vector<Split>& splits) const {
    std::vector<Path> paths;
    for (std::size_t k = 0; k < corners_.size(); ++k) {
      const Split& split = splits[k];
      Path path{before(corners_[k])};
      path.insert(path.end(), split.turn.begin(), split.turn.end());
      path.push_back(after(corners_[split.onto]));
      paths.push_back(std::move(path));
    }
    for (const Path& path : paths) {
      for (const Point& p : path) {
        if (p == at()) return false;
      }
    }
    return paths_apart(paths);
  }

  const std::vector<PreparedRegion>& regions_;
  std::span<const Corner> corners_;
  double step_;
  std::vector<Ray> rays_;
  std::size_t first_ = 0;
};

// Sixteen float steps of the part's largest coordinate.
double float_steps(const std::vector<PreparedRegion>& regions) {
  double largest = 0;
  for (const PreparedRegion& region : regions) {
    for (std::uint32_t r = 0; r <= region.holes.size(); ++r) {
      for (const Point& p : ring_of(region, r)) {
        largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
      }
    }
  }
  int exponent = 0;
  std::frexp(std::fmax(largest, 1e-30), &exponent);
  return std::ldexp(1.0, exponent - 20);
}

// A split corner of a region: where it is and how it is split.
struct SplitCorner {
  std::uint32_t ring = 0;
  std::uint32_t index = 0;
  Path turn;
  std::size_t onto = 0;  // index into the region's split corners
};

// The region's rings rebuilt from its split corners (in ring and corner
// order, `onto` naming a place in the list): every run of a ring from one
// split corner's leaving edge to the next split corner's arriving edge,
// joined through the turns; rings without split corners unchanged.
std::vector<Contour> rejoined_rings(const PreparedRegion& region,
                                    const std::vector<SplitCorner>& splits) {
  // The run that leaves from split corner s ends at the next split corner
  // of its ring, end_of[s].
  std::vector<std::size_t> end_of(splits.size());
  std::vector<Contour> rings;
  for (std::size_t s = 0; s < splits.size(); ++s) {
    const bool last_of_ring = s + 1 == splits.size() || splits[s + 1].ring != splits[s].ring;
    std::size_t first = s;
    while (first > 0 && splits[first - 1].ring == splits[s].ring) --first;
    end_of[s] = last_of_ring ? first : s + 1;
  }
  for (std::uint32_t r = 0; r <= region.holes.size(); ++r) {
    const bool split = std::any_of(splits.begin(), splits.end(),
                                   [&](const SplitCorner& c) { return c.ring == r; });
    if (!split) rings.push_back(ring_of(region, r));
  }
  std::vector<bool> used(splits.size(), false);
  for (std::size_t start = 0; start < splits.size(); ++start) {
    if (used[start]) continue;
    Contour ring;
    for (std::size_t s = start; !used[s];) {
      used[s] = true;
      const Contour& source = ring_of(region, splits[s].ring);
      const std::size_t n = source.size();
      const SplitCorner& end = splits[end_of[s]];
      for (std::size_t i = (splits[s].index + 1) % n; i != end.index; i = (i + 1) % n) {
        ring.push_back(source[i]);
      }
      ring.insert(ring.end(), end.turn.begin(), end.turn.end());
      s = end.onto;
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

// Two edges of the region's rings cross (at a point inside both): its
// rings are then no boundary of a region that pairing by wedges could
// sort. A sweep over the edges by their x extents.
bool rings_cross(const PreparedRegion& region) {
  std::vector<std::pair<Point, Point>> edges;
  for (std::uint32_t r = 0; r <= region.holes.size(); ++r) {
    const Contour& ring = ring_of(region, r);
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point& a = ring[i];
      const Point& b = ring[i + 1 == ring.size() ? 0 : i + 1];
      edges.emplace_back(a.x <= b.x ? a : b, a.x <= b.x ? b : a);
    }
  }
  std::stable_sort(edges.begin(), edges.end(),
                   [](const auto& l, const auto& r) { return l.first.x < r.first.x; });
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto& [a, b] = edges[i];
    for (std::size_t j = i + 1; j < edges.size() && edges[j].first.x <= b.x; ++j) {
      const auto& [c, d] = edges[j];
      if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
    }
  }
  return false;
}

}  // namespace

void separate_sheets(std::vector<PreparedRegion>& regions) {
  std::vector<Corner> corners;
  for (std::uint32_t g = 0; g < regions.size(); ++g) {
    for (std::uint32_t r = 0; r <= regions[g].holes.size(); ++r) {
      const Contour& ring = ring_of(regions[g], r);
      for (std::uint32_t i = 0; i < ring.size(); ++i) corners.push_back({ring[i], g, r, i});
    }
  }
  std::sort(corners.begin(), corners.end(), corner_order);
  const double step = float_steps(regions);
  // Per region, its split corners; a corner's `onto` first names a corner
  // of `corners`, then the region's own list.
  std::vector<std::vector<SplitCorner>> split_of(regions.size());
  std::vector<std::vector<std::size_t>> source_of(regions.size());
  for (std::size_t from = 0; from < corners.size();) {
    std::size_t to = from + 1;
    while (to < corners.size() && corners[to].at == corners[from].at) ++to;
    if (to - from > 1) {
      const std::span<const Corner> shared(corners.data() + from, to - from);
      const std::optional<std::vector<Split>> splits = SharedPoint(regions, shared, step).split();
      if (splits) {
        for (std::size_t k = 0; k < shared.size(); ++k) {
          const Corner& corner = shared[k];
          split_of[corner.region].push_back(
              {corner.ring, corner.index, (*splits)[k].turn, from + (*splits)[k].onto});
          source_of[corner.region].push_back(from + k);
        }
      }
    }
    from = to;
  }
  std::vector<PreparedRegion> separated;
  for (std::size_t g = 0; g < regions.size(); ++g) {
    std::vector<SplitCorner>& splits = split_of[g];
    if (splits.empty()) {
      separated.push_back(std::move(regions[g]));
      continue;
    }
    // In ring and corner order, `onto` from a place in `corners` to a
    // place in the list.
    const std::vector<std::size_t>& sources = source_of[g];
    std::vector<std::size_t> order(splits.size());
    for (std::size_t s = 0; s < order.size(); ++s) order[s] = s;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
      return splits[l].ring != splits[r].ring ? splits[l].ring < splits[r].ring
                                              : splits[l].index < splits[r].index;
    });
    std::vector<SplitCorner> in_order;
    for (const std::size_t s : order) in_order.push_back(std::move(splits[s]));
    for (SplitCorner& split : in_order) {
      std::size_t found = 0;
      while (sources[order[found]] != split.onto) ++found;
      split.onto = found;
    }
    // Where a wedge joins a corner's arriving edge to another corner's
    // leaving edge, rings join or part; where rings cross, that is not
    // done.
    bool rejoins = false;
    for (std::size_t s = 0; s < in_order.size(); ++s) rejoins |= in_order[s].onto != s;
    std::vector<PreparedRegion> sorted;
    if (!rejoins || !rings_cross(regions[g])) {
      sorted = sort_into_regions(rejoined_rings(regions[g], in_order));
    }
    if (sorted.empty()) {
      separated.push_back(std::move(regions[g]));
      continue;
    }
    for (PreparedRegion& region : sorted) separated.push_back(std::move(region));
  }
  regions = std::move(separated);
}

}  // namespace brelvo::maker
