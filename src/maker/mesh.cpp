#include "maker/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "common/numeric.h"
#include "maker/cancel.h"

namespace brelvo::maker {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool is_near_duplicate(const Point& a, const Point& b) {
  return std::fabs(a.x - b.x) < kDuplicateDistance && std::fabs(a.y - b.y) < kDuplicateDistance;
}

Contour drop_near_duplicates(const Contour& ring) {
  Contour kept;
  kept.reserve(ring.size());
  for (const Point& point : ring) {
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

// The largest x of a ring in the IEEE total order, NaN skipped; -inf for a
// ring without points.
std::int64_t greatest_x_key(const Contour& ring) {
  std::int64_t key = numeric::total_order_key(-kInfinity);
  for (const Point& point : ring) {
    if (std::isnan(point.x)) continue;
    key = std::max(key, numeric::total_order_key(point.x));
  }
  return key;
}

// Hole indices with the greatest x first; equal keys keep input order.
std::vector<std::size_t> bridging_order(const std::vector<Contour>& holes) {
  std::vector<std::int64_t> keys;
  keys.reserve(holes.size());
  for (const Contour& hole : holes) keys.push_back(greatest_x_key(hole));
  std::vector<std::size_t> order(holes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
  return order;
}

// Cross product of (p - s) against the edge s -> t.
double edge_cross(const Point& s, const Point& t, const Point& p) {
  return (t.x - s.x) * (p.y - s.y) - (t.y - s.y) * (p.x - s.x);
}

bool inside_or_on_triangle(const Point& a, const Point& b, const Point& c, const Point& p) {
  const double c1 = edge_cross(a, b, p);
  const double c2 = edge_cross(b, c, p);
  const double c3 = edge_cross(c, a, p);
  return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
}

// A point strictly inside the corner's triangle: the three edge cross
// products all > 0 or all < 0, so a point on an edge or a corner (a bridge
// seam's twin included) never blocks the ear.
inline bool blocks_ear(const Point& prev, const Point& cur, const Point& next, const Point& p) {
  const double c1 = edge_cross(prev, next, p);
  const double c2 = edge_cross(next, cur, p);
  const double c3 = edge_cross(cur, prev, p);
  return (c1 > 0 && c2 > 0 && c3 > 0) || (c1 < 0 && c2 < 0 && c3 < 0);
}

std::size_t nearest_point(const Contour& ring, const Point& target) {
  std::size_t best = 0;
  double best_distance = kInfinity;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const double dx = ring[i].x - target.x;
    const double dy = ring[i].y - target.y;
    const double distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// True when the direction from corner j of `merged` towards p lies inside
// the polygon near that corner (counter-clockwise: interior on the left).
bool corner_opens_towards(const Contour& merged, std::size_t j, const Point& p) {
  const std::size_t n = merged.size();
  const Point& prev = merged[j == 0 ? n - 1 : j - 1];
  const Point& at = merged[j];
  const Point& next = merged[j + 1 == n ? 0 : j + 1];
  const bool left_of_outgoing = edge_cross(at, next, p) >= 0;
  const bool left_of_incoming = edge_cross(prev, at, p) >= 0;
  const bool convex = edge_cross(prev, at, next) >= 0;
  return convex ? left_of_outgoing && left_of_incoming : left_of_outgoing || left_of_incoming;
}

// A point that an earlier bridge already joined occurs twice (or more) at
// the same place, each copy owning a different angle of the polygon round
// it. The new bridge must leave from the copy whose angle holds the hole:
// joining it to another copy would fold the polygon over that earlier
// bridge, and the triangles would overlap. Among the copies that face m the
// earliest wins; with a single copy this is `chosen` itself.
std::size_t copy_facing(const Contour& merged, std::size_t chosen, const Point& m) {
  const Point target = merged[chosen];
  for (std::size_t j = 0; j < merged.size(); ++j) {
    if (merged[j] == target && corner_opens_towards(merged, j, m)) return j;
  }
  return chosen;
}

// The point of `merged` that the hole point m is joined to: found by a ray
// from m towards +x; among the points in the triangle between m, the ray's
// hit and the hit edge's right end, the one seen at the flattest angle.
std::size_t bridge_target(const Contour& merged, const Point& m) {
  const std::size_t n = merged.size();
  bool found = false;
  std::size_t edge = 0;
  double hit_x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = merged[i];
    const Point& b = merged[i + 1 == n ? 0 : i + 1];
    if ((a.y > m.y) == (b.y > m.y)) continue;
    const double g = a.x + (b.x - a.x) * ((m.y - a.y) / (b.y - a.y));
    if (m.x <= g && (!found || g < hit_x)) {
      found = true;
      edge = i;
      hit_x = g;
    }
  }
  if (!found) return copy_facing(merged, nearest_point(merged, m), m);

  const std::size_t first = edge;
  const std::size_t second = (edge + 1) % n;
  const std::size_t end = merged[first].x > merged[second].x ? first : second;
  const Point hit{hit_x, m.y};
  const Point& end_point = merged[end];
  // The edge's end point always competes; ties go to the earliest point.
  std::size_t best = end;
  double best_score = 0;
  bool have = false;
  for (std::size_t j = 0; j < n; ++j) {
    const Point& p = merged[j];
    const bool candidate = j == end || (p.x >= m.x && inside_or_on_triangle(m, hit, end_point, p));
    if (!candidate) continue;
    const double score = std::fabs(p.y - m.y) / ((p.x - m.x) + kBridgeSlopeGuard);
    if (!have || score < best_score) {
      have = true;
      best_score = score;
      best = j;
    }
  }
  return copy_facing(merged, best, m);
}

// merged[0..u], the hole from its rightmost point round to just before it,
// that point again, then merged[u..]: the target point occurs twice. Written
// into `spliced`, whose storage is reused from hole to hole.
void splice_hole(const Contour& merged, const Contour& hole, Contour& spliced) {
  std::size_t o = 0;
  for (std::size_t i = 1; i < hole.size(); ++i) {
    if (hole[i].x > hole[o].x) o = i;
  }
  const Point m = hole[o];
  const std::size_t u = bridge_target(merged, m);
  spliced.clear();
  spliced.insert(spliced.end(), merged.begin(),
                 merged.begin() + static_cast<std::ptrdiff_t>(u) + 1);
  spliced.insert(spliced.end(), hole.begin() + static_cast<std::ptrdiff_t>(o), hole.end());
  spliced.insert(spliced.end(), hole.begin(), hole.begin() + static_cast<std::ptrdiff_t>(o));
  spliced.push_back(m);
  spliced.insert(spliced.end(), merged.begin() + static_cast<std::ptrdiff_t>(u), merged.end());
}

// ---------------------------------------------------------------------------
// Ear clipping.
//
// The clip order is fixed: at each step the first ear along the remaining
// corners (in their original order) is cut. Searching for it afresh at every
// step costs up to n^3 point tests, so the clipper keeps each corner's state
// instead and changes only what a clip can change:
// - a corner's triangle changes only when a neighbour is clipped, so only
//   the two neighbours are tested again;
// - removing a point can only turn a blocked corner into an ear, and only
//   when that point was its recorded blocker (its witness), so only the
//   corners it witnessed are tested again.
// Blockers are looked up in a uniform grid of the remaining points. The grid
// only narrows the candidates; the inside test on each candidate is the very
// test of the plain search, and the searched cells cover every point the
// floating-point test can accept, so the triangles are the same as the plain
// search's, bit for bit.

// Positions of the clipper's corners (a polygon has far fewer than 2^32).
using Pos = std::uint32_t;
constexpr Pos kNone = static_cast<Pos>(-1);

// Bits over positions with the first set one found in a few word steps.
class FirstSetBits {
 public:
  explicit FirstSetBits(Pos size) {
    Pos words = size;
    do {
      words = (words + 63) / 64;
      levels_.emplace_back(words, 0);
    } while (words > 1);
  }

  void set(Pos i) {
    for (auto& level : levels_) {
      std::uint64_t& word = level[i >> 6];
      const bool was_empty = word == 0;
      word |= std::uint64_t{1} << (i & 63);
      if (!was_empty) return;
      i >>= 6;
    }
  }

  void reset(Pos i) {
    for (auto& level : levels_) {
      std::uint64_t& word = level[i >> 6];
      word &= ~(std::uint64_t{1} << (i & 63));
      if (word != 0) return;
      i >>= 6;
    }
  }

  Pos first() const {
    if (levels_.back()[0] == 0) return kNone;
    Pos index = 0;
    for (Pos l = levels_.size(); l-- > 0;) {
      index = index * 64 + static_cast<Pos>(__builtin_ctzll(levels_[l][index]));
    }
    return index;
  }

 private:
  std::vector<std::vector<std::uint64_t>> levels_;
};

// The corner with the smallest |cross product|, the first one on ties, among
// the remaining ones (convex and removed corners count as infinite). It is
// asked for only when no corner is convex, which is rare: the values are
// kept in a plain array and scanned along the remaining corners, and only a
// polygon that keeps asking (a degenerate one) gets a tournament tree, so
// that it still costs log n per clip.
class FlattestCorner {
 public:
  explicit FlattestCorner(Pos size) : value_(size, kInfinity) {}

  void set(Pos i, double value) {
    if (value_[i] == value) return;
    value_[i] = value;
    if (!best_.empty()) {
      for (Pos node = (leaves_ + i) / 2; node >= 1; node /= 2) best_[node] = pick(node);
    }
  }

  // `next` links the remaining corners in their order, from `head`.
  Pos find(const std::vector<Pos>& next, Pos head, Pos remaining) {
    if (best_.empty() && ++scans_ > kScansBeforeTree) build_tree();
    if (!best_.empty()) return best_[1];
    Pos best = head;
    for (Pos pos = next[head], k = 1; k < remaining; pos = next[pos], ++k) {
      if (value_[pos] < value_[best]) best = pos;
    }
    return best;
  }

 private:
  static constexpr int kScansBeforeTree = 32;

  void build_tree() {
    leaves_ = 1;
    while (leaves_ < value_.size()) leaves_ *= 2;
    value_.resize(leaves_, kInfinity);
    best_.assign(2 * leaves_, 0);
    for (Pos i = 0; i < leaves_; ++i) best_[leaves_ + i] = i;
    for (Pos node = leaves_; node-- > 1;) best_[node] = pick(node);
  }

  Pos pick(Pos node) const {
    const Pos left = best_[2 * node];
    const Pos right = best_[2 * node + 1];
    return value_[left] <= value_[right] ? left : right;
  }

  std::vector<double> value_;
  std::vector<Pos> best_;  // empty until the tree is built
  Pos leaves_ = 1;
  int scans_ = 0;
};

struct Triangle {
  Point a, b, c;
};

// Plain comparisons for the grid's bounds: its inputs are never NaN, and
// std::fmin / std::fmax are library calls on the hot path.
inline double lesser(double a, double b) {
  return b < a ? b : a;
}
inline double greater(double a, double b) {
  return a < b ? b : a;
}

// The remaining points of the polygon, bucketed by a uniform grid.
class PointGrid {
 public:
  PointGrid(const Contour& points, const std::vector<std::uint32_t>& order) {
    const Pos n = order.size();
    min_x_ = min_y_ = kInfinity;
    double max_x = -kInfinity, max_y = -kInfinity, max_abs = 0;
    for (const Point& p : points) {
      min_x_ = lesser(min_x_, p.x);
      min_y_ = lesser(min_y_, p.y);
      max_x = greater(max_x, p.x);
      max_y = greater(max_y, p.y);
      max_abs = greater(max_abs, greater(std::fabs(p.x), std::fabs(p.y)));
    }
    const double width = max_x - min_x_;
    const double height = max_y - min_y_;
    extent_ = width + height;
    // Rounding of the grid's own arithmetic stays far below this.
    base_margin_ = 1e-12 * (max_abs + extent_);
    // About one point per cell, cells as square as the extent allows.
    const double cells = static_cast<double>(std::max<Pos>(n, 1));
    if (width > 0 && height > 0) {
      cols_ = clamp_count(lesser(std::ceil(std::sqrt(cells * width / height)), cells));
      rows_ = clamp_count(std::ceil(cells / static_cast<double>(cols_)));
    } else if (width > 0) {
      cols_ = clamp_count(cells);
    } else if (height > 0) {
      rows_ = clamp_count(cells);
    }
    inv_w_ = width > 0 ? static_cast<double>(cols_) / width : 0;
    inv_h_ = height > 0 ? static_cast<double>(rows_) / height : 0;
    cell_h_ = height > 0 ? height / static_cast<double>(rows_) : 0;

    const Pos cell_total = cols_ * rows_;
    cell_of_.resize(n);
    slot_.resize(n);
    start_.assign(cell_total + 1, 0);
    count_.assign(cell_total, 0);
    for (Pos pos = 0; pos < n; ++pos) {
      const Point& p = points[order[pos]];
      cell_of_[pos] = static_cast<std::uint32_t>(row_of(p.y) * cols_ + col_of(p.x));
      ++count_[cell_of_[pos]];
    }
    for (Pos cell = 0; cell < cell_total; ++cell) start_[cell + 1] = start_[cell] + count_[cell];
    items_.resize(n);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (Pos pos = 0; pos < n; ++pos) {
      const std::uint32_t at = fill[cell_of_[pos]]++;
      items_[at] = static_cast<std::uint32_t>(pos);
      slot_[pos] = at;
    }
  }

  void remove(Pos pos) {
    const std::uint32_t cell = cell_of_[pos];
    const std::uint32_t last = start_[cell] + --count_[cell];
    const std::uint32_t at = slot_[pos];
    const std::uint32_t moved = items_[last];
    items_[at] = moved;
    slot_[moved] = at;
    items_[last] = static_cast<std::uint32_t>(pos);
    slot_[pos] = last;
  }

  // How far outside a triangle a point may lie and still pass the
  // floating-point inside test. An edge test can flip only for a point
  // within about 3 ulp times the extent of the edge's line; beyond a sharp
  // corner that distance grows by 1 / sin(angle / 2). Infinite when the
  // triangle is too thin for its own cross product to be trusted: every
  // cell is searched then.
  double margin(const Triangle& t, double cross) const {
    const auto square = [](const Point& p, const Point& q) {
      return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
    };
    const double longest = greater(square(t.a, t.b), greater(square(t.b, t.c), square(t.c, t.a)));
    if (!(cross > 1e-14 * longest)) return kInfinity;
    return base_margin_ + 1e-13 * extent_ * (1 + longest / cross);
  }

  // Calls visit(pos) for every remaining point in the cells that the
  // triangle, grown by `margin`, touches; stops when visit answers true.
  // Row by row only the cells across the triangle's own width are searched,
  // so a long thin triangle costs its length, not its bounding box.
  template <class Visit>
  bool any_near(const Triangle& t, double margin, Visit&& visit) const {
    const double low = lesser(t.a.y, lesser(t.b.y, t.c.y)) - margin;
    const double high = greater(t.a.y, greater(t.b.y, t.c.y)) + margin;
    const Pos first_row = row_of(low);
    const Pos last_row = row_of(high);
    if (first_row == last_row) {
      const double x_low = lesser(t.a.x, lesser(t.b.x, t.c.x)) - margin;
      const double x_high = greater(t.a.x, greater(t.b.x, t.c.x)) + margin;
      return visit_cells(first_row, col_of(x_low), col_of(x_high), visit);
    }
    const Edges edges(t);
    for (Pos row = first_row; row <= last_row; ++row) {
      const double band_low =
          (row == 0 ? -kInfinity : min_y_ + static_cast<double>(row) * cell_h_) - margin;
      const double band_high =
          (row + 1 == rows_ ? kInfinity : min_y_ + static_cast<double>(row + 1) * cell_h_) + margin;
      double x_low = kInfinity, x_high = -kInfinity;
      edges.span_in_band(band_low, band_high, x_low, x_high);
      if (x_low > x_high) continue;
      if (visit_cells(row, col_of(x_low - margin), col_of(x_high + margin), visit)) return true;
    }
    return false;
  }

 private:
  static Pos clamp_count(double value) {
    return static_cast<Pos>(lesser(greater(value, 1.0), 1 << 20));
  }

  static Pos index_in(double scaled, Pos count) {
    if (!(scaled > 0)) return 0;
    const double top = static_cast<double>(count - 1);
    return scaled >= top ? count - 1 : static_cast<Pos>(scaled);
  }

  Pos col_of(double x) const { return index_in((x - min_x_) * inv_w_, cols_); }
  Pos row_of(double y) const { return index_in((y - min_y_) * inv_h_, rows_); }

  template <class Visit>
  bool visit_cells(Pos row, Pos first_col, Pos last_col, Visit& visit) const {
    for (Pos cell = row * cols_ + first_col; cell <= row * cols_ + last_col; ++cell) {
      const std::uint32_t begin = start_[cell];
      const std::uint32_t end = begin + count_[cell];
      for (std::uint32_t i = begin; i < end; ++i) {
        if (visit(items_[i])) return true;
      }
    }
    return false;
  }

  // A triangle's edges with their slopes, for the x extent of the part of
  // the triangle between two heights. The extent only bounds the search:
  // its rounding is covered by the margin.
  struct Edges {
    explicit Edges(const Triangle& t) : corners{&t.a, &t.b, &t.c} {
      for (int i = 0; i < 3; ++i) {
        const Point& s = *corners[i];
        const Point& e = *corners[(i + 1) % 3];
        low[i] = lesser(s.y, e.y);
        high[i] = greater(s.y, e.y);
        slope[i] = s.y == e.y ? 0 : (e.x - s.x) / (e.y - s.y);
      }
    }

    void span_in_band(double band_low, double band_high, double& x_low, double& x_high) const {
      const auto take = [&](double x) {
        x_low = lesser(x_low, x);
        x_high = greater(x_high, x);
      };
      for (int i = 0; i < 3; ++i) {
        const Point& s = *corners[i];
        if (s.y >= band_low && s.y <= band_high) take(s.x);
        if (low[i] == high[i]) continue;
        if (band_low >= low[i] && band_low <= high[i]) take(s.x + slope[i] * (band_low - s.y));
        if (band_high >= low[i] && band_high <= high[i]) take(s.x + slope[i] * (band_high - s.y));
      }
    }

    const Point* corners[3];
    double low[3], high[3], slope[3];
  };

  double min_x_ = 0, min_y_ = 0, inv_w_ = 0, inv_h_ = 0, cell_h_ = 0;
  double extent_ = 0, base_margin_ = 0;
  Pos cols_ = 1, rows_ = 1;
  std::vector<std::uint32_t> start_, count_, items_, slot_, cell_of_;
};

class EarClipper {
 public:
  EarClipper(const Contour& points, std::vector<std::uint32_t> order)
      : points_(points),
        order_(std::move(order)),
        ears_(order_.size()),
        convex_(order_.size()),
        flattest_(order_.size()),
        grid_(points, order_) {
    const Pos n = order_.size();
    prev_.resize(n);
    next_.resize(n);
    for (Pos pos = 0; pos < n; ++pos) {
      prev_[pos] = (pos + n - 1) % n;
      next_[pos] = (pos + 1) % n;
    }
    removed_.assign(n, 0);
    witness_.assign(n, kNone);
    watch_head_.assign(n, kNone);
    remaining_ = n;
    for (Pos pos = 0; pos < n; ++pos) refresh(pos);
  }

  Expected<std::vector<std::uint32_t>> run(const CancelFlag& cancel) {
    std::vector<std::uint32_t> triangles;
    triangles.reserve(3 * (order_.size() - 2));
    while (remaining_ > 3) {
      BRELVO_CHECK(check_maker_cancel(cancel));
      const Pos corner = choose();
      triangles.push_back(order_[prev_[corner]]);
      triangles.push_back(order_[corner]);
      triangles.push_back(order_[next_[corner]]);
      clip(corner);
    }
    const Pos second = next_[head_];
    triangles.push_back(order_[head_]);
    triangles.push_back(order_[second]);
    triangles.push_back(order_[next_[second]]);
    return triangles;
  }

 private:
  const Point& at(Pos pos) const { return points_[order_[pos]]; }

  // The first ear; else the first convex corner; else the flattest corner.
  Pos choose() {
    Pos corner = ears_.first();
    if (corner == kNone) corner = convex_.first();
    if (corner == kNone) corner = flattest_.find(next_, head_, remaining_);
    return corner;
  }

  void clip(Pos corner) {
    const Pos before = prev_[corner];
    const Pos after = next_[corner];
    next_[before] = after;
    prev_[after] = before;
    removed_[corner] = 1;
    --remaining_;
    if (head_ == corner) head_ = after;
    grid_.remove(corner);
    ears_.reset(corner);
    convex_.reset(corner);
    flattest_.set(corner, kInfinity);
    refresh(before);
    refresh(after);
    for (Pos node = watch_head_[corner]; node != kNone; node = watchers_[node].next) {
      const Pos watcher = watchers_[node].corner;
      if (!removed_[watcher] && witness_[watcher] == corner) refresh(watcher);
    }
    watch_head_[corner] = kNone;
  }

  // Works out one corner's state from its current neighbours.
  void refresh(Pos pos) {
    const Point& a = at(prev_[pos]);
    const Point& b = at(pos);
    const Point& c = at(next_[pos]);
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    witness_[pos] = kNone;
    if (!(cross > kConvexityLimit)) {
      flattest_.set(pos, std::fabs(cross));
      convex_.reset(pos);
      ears_.reset(pos);
      return;
    }
    // The flattest corner is asked for only when no corner is convex, so
    // convex corners stay out of that search.
    flattest_.set(pos, kInfinity);
    convex_.set(pos);
    const Pos blocker = find_blocker(pos, cross);
    if (blocker == kNone) {
      ears_.set(pos);
      return;
    }
    ears_.reset(pos);
    witness_[pos] = blocker;
    watchers_.push_back({pos, watch_head_[blocker]});
    watch_head_[blocker] = watchers_.size() - 1;
  }

  // A remaining point that blocks the corner's ear, or kNone.
  Pos find_blocker(Pos pos, double cross) const {
    const Pos before = prev_[pos];
    const Pos after = next_[pos];
    const Triangle t{at(before), at(pos), at(after)};
    Pos found = kNone;
    grid_.any_near(t, grid_.margin(t, cross), [&](Pos other) {
      if (other == before || other == pos || other == after) return false;
      if (!blocks_ear(t.a, t.b, t.c, at(other))) return false;
      found = other;
      return true;
    });
    return found;
  }

  struct WatchNode {
    Pos corner;
    Pos next;
  };

  const Contour& points_;
  std::vector<std::uint32_t> order_;
  std::vector<Pos> prev_, next_, witness_, watch_head_;
  std::vector<std::uint8_t> removed_;
  std::vector<WatchNode> watchers_;
  FirstSetBits ears_, convex_;
  FlattestCorner flattest_;
  PointGrid grid_;
  Pos head_ = 0;
  Pos remaining_ = 0;
};

// Small polygons are clipped by the plain search itself: scan the corners
// from the first, test every remaining point against each convex corner.
// Below this size it is faster than keeping the clipper's state.
constexpr std::size_t kPlainSearchLimit = 32;

Expected<std::vector<std::uint32_t>> clip_by_plain_search(const Contour& points,
                                                          std::vector<std::uint32_t> idx,
                                                          const CancelFlag& cancel) {
  std::vector<std::uint32_t> triangles;
  triangles.reserve(3 * (idx.size() - 2));
  while (idx.size() > 3) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const std::size_t m = idx.size();
    constexpr std::size_t kNoCorner = static_cast<std::size_t>(-1);
    std::size_t chosen = kNoCorner, first_convex = kNoCorner, flattest = 0;
    double flattest_cross = kInfinity;
    for (std::size_t d = 0; d < m && chosen == kNoCorner; ++d) {
      const std::uint32_t ip = idx[d == 0 ? m - 1 : d - 1], ic = idx[d];
      const std::uint32_t in = idx[d + 1 == m ? 0 : d + 1];
      const Point& prev = points[ip];
      const Point& cur = points[ic];
      const Point& next = points[in];
      const double cross =
          (cur.x - prev.x) * (next.y - cur.y) - (cur.y - prev.y) * (next.x - cur.x);
      if (std::fabs(cross) < flattest_cross) {
        flattest_cross = std::fabs(cross);
        flattest = d;
      }
      if (!(cross > kConvexityLimit)) continue;
      if (first_convex == kNoCorner) first_convex = d;
      bool blocked = false;
      for (std::size_t e = 0; e < m && !blocked; ++e) {
        const std::uint32_t other = idx[e];
        blocked =
            other != ip && other != ic && other != in && blocks_ear(prev, cur, next, points[other]);
      }
      if (!blocked) chosen = d;
    }
    if (chosen == kNoCorner) chosen = first_convex;
    // Only a full scan knows the flattest corner: it is needed only when no
    // corner was convex, and then the scan did run to the end.
    if (chosen == kNoCorner) chosen = flattest;
    triangles.push_back(idx[(chosen + m - 1) % m]);
    triangles.push_back(idx[chosen]);
    triangles.push_back(idx[(chosen + 1) % m]);
    idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(chosen));
  }
  triangles.insert(triangles.end(), idx.begin(), idx.end());
  return triangles;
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
  Contour cleaned = drop_near_duplicates(ring);
  drop_closing_duplicates(cleaned);
  for (int pass = 0; pass < kCollinearPasses && cleaned.size() >= 4; ++pass) {
    bool dropped_any = false;
    if (!drop_collinear_once(cleaned, dropped_any) || !dropped_any) break;
  }
  return cleaned;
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
  PreparedRegion prepared;
  prepared.outer = clean_polygon_ring(region.outer);
  if (prepared.outer.size() < 3) return std::nullopt;
  if (ring_signed_area(prepared.outer) < 0) {
    std::reverse(prepared.outer.begin(), prepared.outer.end());
  }
  for (const Contour& hole : region.holes) {
    Contour cleaned = clean_polygon_ring(hole);
    if (cleaned.size() < 3) continue;
    if (ring_signed_area(cleaned) > 0) std::reverse(cleaned.begin(), cleaned.end());
    prepared.holes.push_back(std::move(cleaned));
  }
  return prepared;
}

Expected<Contour> bridge_holes(const Contour& outer, const std::vector<Contour>& holes,
                               const CancelFlag& cancel) {
  std::size_t total = outer.size();
  for (const Contour& hole : holes) total += hole.size() + 2;
  Contour merged, spliced;
  merged.reserve(total);
  spliced.reserve(total);
  merged = outer;
  for (const std::size_t index : bridging_order(holes)) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    if (holes[index].empty() || merged.empty()) continue;
    splice_hole(merged, holes[index], spliced);
    std::swap(merged, spliced);
  }
  return merged;
}

Expected<std::vector<std::uint32_t>> triangulate_polygon(const Contour& polygon,
                                                         const CancelFlag& cancel) {
  const std::size_t n = polygon.size();
  if (n <= 2) return std::vector<std::uint32_t>{};
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  if (ring_signed_area(polygon) < 0) std::reverse(order.begin(), order.end());
  if (n == 3) return order;
  if (n <= kPlainSearchLimit) return clip_by_plain_search(polygon, std::move(order), cancel);
  EarClipper clipper(polygon, std::move(order));
  return clipper.run(cancel);
}

}  // namespace brelvo::maker
