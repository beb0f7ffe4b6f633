#include "maker/outline_guard.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "maker/cancel.h"
#include "maker/simplify.h"
#include "maker/vectorize.h"

namespace brelvo::maker {

namespace {

// Forms of an outline, from the one asked for to the one always sound.
enum Level : int {
  kAsAsked = 0,         // thinned with eps, smoothed
  kThinned = 1,         // thinned with eps
  kHalfThinSmooth = 2,  // thinned with eps / 2, smoothed
  kHalfThinned = 3,     // thinned with eps / 2
  kMidpoints = 4,       // the staircase midpoints
};

// Rounds of checking before every outline falls back to its midpoints; a
// round demotes at least one outline, and few need more than three.
constexpr int kMaxRounds = 12;
constexpr double kCellSize = 4;  // pixels per side of a cell of the edge grid
constexpr double kCellMargin = 1e-7;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Slot {
  const GuardedOutline* source = nullptr;
  Contour* shape = nullptr;  // the present form, held in the guard's list
  int level = kAsAsked;
};

double orient(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The smaller and the larger of two coordinates. Outline points are
// finite, so std::fmin's and std::fmax's rules for NaN are not needed, and
// in WebAssembly those are library calls in the hottest tests here.
double lower(double u, double v) {
  return v < u ? v : u;
}
double upper(double u, double v) {
  return v > u ? v : u;
}

bool within_box(const Point& a, const Point& b, const Point& p) {
  return lower(a.x, b.x) <= p.x && p.x <= upper(a.x, b.x) && lower(a.y, b.y) <= p.y &&
         p.y <= upper(a.y, b.y);
}

bool opposite(double u, double v) {
  return (u > 0 && v < 0) || (u < 0 && v > 0);
}

// Smoothed curves may bow past the picture's edge: their points are
// pulled back onto it (points that then repeat go), and the result is
// checked like any other form.
Contour clamped_to_frame(Contour contour, const OutlineForms& forms) {
  bool moved = false;
  for (Point& p : contour) {
    const Point q{std::clamp(p.x, 0.0, forms.width), std::clamp(p.y, 0.0, forms.height)};
    if (!(q == p)) moved = true;
    p = q;
  }
  if (!moved) return contour;
  Contour out;
  out.reserve(contour.size());
  for (const Point& p : contour) {
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  while (out.size() > 1 && out.back() == out.front()) out.pop_back();
  return out;
}

// The form of an outline at a level below the asked-for one.
Contour form_at(const GuardedOutline& outline, int level, const OutlineForms& forms) {
  switch (level) {
    case kThinned:
      return douglas_peucker_contour(outline.base, forms.eps);
    case kHalfThinSmooth:
      return clamped_to_frame(
          smooth_contour(douglas_peucker_contour(outline.base, forms.eps / 2), forms.tension),
          forms);
    case kHalfThinned:
      return douglas_peucker_contour(outline.base, forms.eps / 2);
    default:
      return outline.base;
  }
}

// How far, per traced border edge, an outline's area may stray from the
// traced one: a pixel, or the thinning tolerance where that is larger, as
// thinning alone may move the outline by eps (small round shapes lose
// over half a pixel per edge to it). Only a gross swelling or shrinking
// breaks this: a band 2 px wide may not grow beyond twice its area.
double area_allowance(double eps) {
  return std::fmax(1.0, eps);
}

// The rules one outline can be judged by alone: enough points, all in the
// picture, the traced orientation and an area near the traced one.
bool sound_alone(const Contour& shape, const GuardedOutline& outline, const OutlineForms& forms) {
  if (shape.size() < 3) return false;
  for (const Point& p : shape) {
    if (!(p.x >= 0 && p.x <= forms.width && p.y >= 0 && p.y <= forms.height)) return false;
  }
  const double area = contour_signed_area(shape);
  if (!(outline.traced_area > 0 ? area > 0 : area < 0)) return false;
  return std::fabs(area - outline.traced_area) <=
         area_allowance(forms.eps) * static_cast<double>(outline.traced_edges);
}

// Next form that differs from the present one.
void demote(Slot& slot, const OutlineForms& forms) {
  while (slot.level < kMidpoints) {
    ++slot.level;
    Contour next = form_at(*slot.source, slot.level, forms);
    if (!(next == *slot.shape) || slot.level == kMidpoints) {
      *slot.shape = std::move(next);
      return;
    }
  }
}

void settle(Slot& slot, const OutlineForms& forms) {
  while (slot.level < kMidpoints && !sound_alone(*slot.shape, *slot.source, forms)) {
    demote(slot, forms);
  }
}

struct Edge {
  Point a, b;
  // The box of a and b, found once: every pair of edges sharing a cell
  // is first compared by their boxes.
  double x_lo, x_hi, y_lo, y_hi;
  std::uint32_t slot;
  std::uint32_t index;  // position of a in its outline
  std::uint32_t size;   // point count of its outline
};

Edge make_edge(const Point& a, const Point& b, std::uint32_t slot, std::uint32_t index,
               std::uint32_t size) {
  return {a,     b,   lower(a.x, b.x), upper(a.x, b.x), lower(a.y, b.y), upper(a.y, b.y), slot,
          index, size};
}

bool boxes_apart(const Edge& e, const Edge& f) {
  return e.x_hi < f.x_lo || f.x_hi < e.x_lo || e.y_hi < f.y_lo || f.y_hi < e.y_lo;
}

// Whether f starts where e ends in their outline (indices are below the
// outline's size, so no division is needed to wrap around).
bool follows(const Edge& e, const Edge& f) {
  return e.index + 1 == e.size ? f.index == 0 : f.index == e.index + 1;
}

// Edges next to each other in one outline share a point; they only break
// the outline when they fold back onto each other.
bool edges_break(const Edge& e, const Edge& f) {
  if (boxes_apart(e, f)) return false;
  if (e.slot == f.slot) {
    const bool f_follows = follows(e, f);
    const bool e_follows = follows(f, e);
    if (f_follows || e_follows) {
      const Edge& first = f_follows ? e : f;
      const Edge& second = f_follows ? f : e;
      const Point u{first.b.x - first.a.x, first.b.y - first.a.y};
      const Point v{second.b.x - second.a.x, second.b.y - second.a.y};
      return u.x * v.y - u.y * v.x == 0 && u.x * v.x + u.y * v.y < 0;
    }
  }
  return segments_meet(e.a, e.b, f.a, f.b);
}

// The cells of the edge grid that an edge passes: those of the boxes of
// its pieces of at most a cell's length, each cell once. Counts, cells
// and piece numbers are 32-bit: the grid's side is a quarter of the
// picture's, and every edge lies in the picture. WebAssembly converts
// between doubles and 64-bit integers slowly.
class EdgeGrid {
 public:
  explicit EdgeGrid(const OutlineForms& forms)
      : columns_(static_cast<std::uint32_t>(forms.width / kCellSize) + 1),
        rows_(static_cast<std::uint32_t>(forms.height / kCellSize) + 1) {}

  std::uint64_t columns() const { return columns_; }

  // Appends the cells to `out`, in increasing order.
  void append_cells_of(const Point& a, const Point& b, std::vector<std::uint32_t>& out) const {
    const std::size_t first = out.size();
    const double span = upper(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    const auto pieces = span <= kCellSize
                            ? std::uint32_t{1}
                            : static_cast<std::uint32_t>(std::ceil(span / kCellSize)) + 1;
    // A piece's start is the previous piece's end: one division per piece,
    // none for an edge of one piece (its piece runs from 0 to 1).
    double t0 = 0;
    for (std::uint32_t k = 0; k < pieces; ++k) {
      const double t1 = pieces == 1 ? 1.0 : static_cast<double>(k + 1) / static_cast<double>(pieces);
      const double x0 = a.x + (b.x - a.x) * t0, x1 = a.x + (b.x - a.x) * t1;
      const double y0 = a.y + (b.y - a.y) * t0, y1 = a.y + (b.y - a.y) * t1;
      const std::uint32_t cx0 = index(lower(x0, x1) - kCellMargin, columns_);
      const std::uint32_t cx1 = index(upper(x0, x1) + kCellMargin, columns_);
      const std::uint32_t cy0 = index(lower(y0, y1) - kCellMargin, rows_);
      const std::uint32_t cy1 = index(upper(y0, y1) + kCellMargin, rows_);
      for (std::uint32_t cy = cy0; cy <= cy1; ++cy) {
        for (std::uint32_t cx = cx0; cx <= cx1; ++cx) out.push_back(cy * columns_ + cx);
      }
      t0 = t1;
    }
    if (pieces > 1) {
      const auto start = out.begin() + static_cast<std::ptrdiff_t>(first);
      std::sort(start, out.end());
      out.erase(std::unique(start, out.end()), out.end());
    }
  }

 private:
  // floor(v / kCellSize) within 0 .. count - 1.
  static std::uint32_t index(double v, std::uint32_t count) {
    const double c = std::floor(v / kCellSize);
    if (!(c > 0)) return 0;
    return c < static_cast<double>(count - 1) ? static_cast<std::uint32_t>(c) : count - 1;
  }

  std::uint32_t columns_;
  std::uint32_t rows_;
};

// Renumbers the cells (row-major in a grid of `columns`) into the box of
// the cells present, row-major again; returns the box's cell count.
std::uint32_t compact_cells(std::uint64_t columns, std::vector<std::uint32_t>& cells) {
  if (cells.empty()) return 0;
  // Cells are 32-bit numbers of a grid whose side is bounded by the mask's,
  // so 32-bit division gives the same quotients; WebAssembly has no cheap
  // path from 64-bit division to 32-bit as native code has.
  const auto width32 = static_cast<std::uint32_t>(columns);
  std::uint64_t x0 = columns, x1 = 0, y0 = ~std::uint64_t{0}, y1 = 0;
  for (const std::uint32_t c : cells) {
    const std::uint64_t x = c % width32, y = c / width32;
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  const std::uint64_t width = x1 - x0 + 1;
  for (std::uint32_t& c : cells) {
    c = static_cast<std::uint32_t>((c / width32 - y0) * width + (c % width32 - x0));
  }
  return static_cast<std::uint32_t>(width * (y1 - y0 + 1));
}

// Marks every outline that has an edge touching or crossing another edge
// of the set (its own included). Edges are filed in the cells of a grid
// (a counting sort by cell, keeping each cell's edges in edge order), and
// only edges sharing a cell are compared; pairs of outlines unchanged
// since the last check (not `dirty`) are known to be apart. An outline
// already at its midpoints is never marked: nothing is left to step back
// to.
Status mark_meeting_edges(const std::vector<Slot>& slots, const std::vector<std::uint8_t>& dirty,
                          const OutlineForms& forms, const CancelFlag& cancel,
                          std::vector<std::uint8_t>& marked) {
  const EdgeGrid grid(forms);
  std::vector<Edge> edges;
  std::vector<std::uint32_t> entry_cells, entry_edges;  // one entry per cell an edge passes
  // Reserved up front: grown by doubling, the lists would be copied over
  // again and again, every round.
  std::size_t edge_count = 0;
  for (const Slot& slot : slots) edge_count += slot.shape->size();
  edges.reserve(edge_count);
  entry_cells.reserve(edge_count);
  entry_edges.reserve(edge_count);
  for (std::uint32_t s = 0; s < slots.size(); ++s) {
    const Contour& shape = *slots[s].shape;
    const auto n = static_cast<std::uint32_t>(shape.size());
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto id = static_cast<std::uint32_t>(edges.size());
      edges.push_back(make_edge(shape[i], shape[i + 1 < n ? i + 1 : 0], s, i, n));
      grid.append_cells_of(edges.back().a, edges.back().b, entry_cells);
      entry_edges.resize(entry_cells.size(), id);
    }
  }
  BRELVO_CHECK(check_maker_cancel(cancel));
  // Only the cells the edges pass are filed: the box of those cells is
  // numbered afresh, row by row as the grid is, so a piece of a large
  // canvas walks its own cells and not the canvas's. Cells keep their
  // order and their edges, so the same pairs are compared.
  const std::uint32_t cell_count = compact_cells(grid.columns(), entry_cells);
  std::vector<std::uint32_t> start(std::size_t{cell_count} + 1, 0);
  for (std::uint32_t c : entry_cells) ++start[c + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<std::uint32_t> filed(entry_edges.size());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < entry_edges.size(); ++k)
      filed[next[entry_cells[k]]++] = entry_edges[k];
  }
  const auto open = [&](std::uint32_t slot) {
    return slots[slot].level < kMidpoints && !marked[slot];
  };
  for (std::size_t cell = 0; cell + 1 < start.size(); ++cell) {
    if ((cell & 0xFFFF) == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    const std::size_t end = start[cell + 1];
    for (std::size_t i = start[cell]; i + 1 < end; ++i) {
      const Edge& e = edges[filed[i]];
      for (std::size_t j = i + 1; j < end; ++j) {
        const Edge& f = edges[filed[j]];
        if (!dirty[e.slot] && !dirty[f.slot]) continue;
        const bool e_open = open(e.slot);
        const bool f_open = open(f.slot);
        if (!e_open && !f_open) continue;
        if (!edges_break(e, f)) continue;
        if (e_open) marked[e.slot] = 1;
        if (f_open) marked[f.slot] = 1;
      }
    }
  }
  return {};
}

// Each outline's closest enclosing outline (an index, kNone for none) and
// whether its depth is odd, as `nest_contours` would find them; fails when
// the test budget runs out.
struct Parents {
  std::vector<std::size_t> of;
  std::vector<std::uint8_t> odd;
};

Expected<Parents> parents_of(const std::vector<Contour>& shapes, const CancelFlag& cancel) {
  std::uint64_t tests = 0;
  BRELVO_TRY(const ContourNesting nesting, nest_contour_tree(shapes, cancel, tests));
  Parents parents{std::vector<std::size_t>(shapes.size(), kNone),
                  std::vector<std::uint8_t>(shapes.size(), 0)};
  for (std::size_t j = 0; j < nesting.order.size(); ++j) {
    parents.odd[nesting.order[j]] = nesting.depth[j] % 2;
    if (nesting.parent[j] < nesting.order.size()) {
      parents.of[nesting.order[j]] = nesting.order[nesting.parent[j]];
    }
  }
  return parents;
}

std::vector<Contour> unchecked(std::vector<GuardedOutline>& outlines) {
  std::vector<Contour> shapes;
  shapes.reserve(outlines.size());
  for (GuardedOutline& outline : outlines) shapes.push_back(std::move(outline.shape));
  return shapes;
}

bool is_outer(const GuardedOutline& outline) {
  return outline.traced_area > 0;
}

// Leaves out outlines whose nesting among the midpoint forms contradicts
// their traced orientation (a hole whose outer fell below the area floor),
// and returns the midpoint forms' parents, the nesting every form must
// keep. Fails when the test budget runs out.
Expected<std::vector<std::size_t>> keep_consistent(std::vector<GuardedOutline>& outlines,
                                                   const CancelFlag& cancel) {
  while (true) {
    // The midpoint forms are lent to the nesting test and handed back, not
    // copied: they are the outlines at full size.
    std::vector<Contour> bases;
    bases.reserve(outlines.size());
    for (GuardedOutline& outline : outlines) bases.push_back(std::move(outline.base));
    auto nesting = parents_of(bases, cancel);
    for (std::size_t i = 0; i < outlines.size(); ++i) outlines[i].base = std::move(bases[i]);
    BRELVO_TRY(Parents parents, std::move(nesting));
    std::vector<GuardedOutline> kept;
    kept.reserve(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) {
      if ((parents.odd[i] == 0) == is_outer(outlines[i])) kept.push_back(std::move(outlines[i]));
    }
    const bool changed = kept.size() != outlines.size();
    outlines = std::move(kept);
    if (!changed) return std::move(parents.of);
  }
}

}  // namespace

bool segments_meet(const Point& p1, const Point& p2, const Point& q1, const Point& q2) {
  const double o1 = orient(p1, p2, q1), o2 = orient(p1, p2, q2);
  const double o3 = orient(q1, q2, p1), o4 = orient(q1, q2, p2);
  if (opposite(o1, o2) && opposite(o3, o4)) return true;
  return (o1 == 0 && within_box(p1, p2, q1)) || (o2 == 0 && within_box(p1, p2, q2)) ||
         (o3 == 0 && within_box(q1, q2, p1)) || (o4 == 0 && within_box(q1, q2, p2));
}

Expected<std::vector<Contour>> guard_outlines(std::vector<GuardedOutline> outlines,
                                              const OutlineForms& forms, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (outlines.size() > kMaxNestedContours) return unchecked(outlines);
  auto reference = keep_consistent(outlines, cancel);
  if (!reference) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    return unchecked(outlines);
  }

  std::vector<Contour> shapes(outlines.size());
  std::vector<Slot> slots(outlines.size());
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    shapes[i] = clamped_to_frame(std::move(outlines[i].shape), forms);
    slots[i] = {&outlines[i], &shapes[i], kAsAsked};
  }
  std::vector<std::uint8_t> marked(slots.size(), 0);
  std::vector<std::uint8_t> dirty(slots.size(), 1);
  for (Slot& slot : slots) settle(slot, forms);
  for (int round = 0;; ++round) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    if (round == kMaxRounds) {
      for (std::size_t i = 0; i < slots.size(); ++i) shapes[i] = outlines[i].base;
      break;
    }
    std::fill(marked.begin(), marked.end(), 0);
    BRELVO_CHECK(mark_meeting_edges(slots, dirty, forms, cancel, marked));
    bool any = std::find(marked.begin(), marked.end(), 1) != marked.end();
    if (!any) {
      auto parents = parents_of(shapes, cancel);
      if (!parents) {
        BRELVO_CHECK(check_maker_cancel(cancel));
        break;  // the nesting that follows reports the budget
      }
      for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::size_t now = parents->of[i];
        const std::size_t traced = (*reference)[i];
        if (now == traced) continue;
        for (std::size_t s : {i, now, traced}) {
          if (s != kNone && slots[s].level < kMidpoints) marked[s] = 1, any = true;
        }
      }
      if (!any) break;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      dirty[i] = marked[i];
      if (!marked[i]) continue;
      demote(slots[i], forms);
      settle(slots[i], forms);
    }
  }
  return shapes;
}

}  // namespace brelvo::maker
