#include "maker/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "maker/triangulator.h"

namespace brelvo::maker {
namespace {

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
  return triangulator::join_holes(outer, holes, cancel);
}

Expected<std::vector<std::uint32_t>> triangulate_polygon(const Contour& polygon,
                                                         const CancelFlag& cancel) {
  return triangulator::cut_ring(polygon, cancel);
}

}  // namespace brelvo::maker
