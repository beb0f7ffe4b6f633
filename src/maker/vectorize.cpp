#include "maker/vectorize.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>

#include "common/numeric.h"
#include "maker/cancel.h"
#include "maker/containment.h"
#include "maker/contours.h"
#include "maker/maker_mask.h"
#include "maker/mask_ops.h"
#include "maker/outline_guard.h"
#include "maker/simplify.h"

namespace brelvo::maker {

namespace {

constexpr std::uint64_t kCancelTestStride = 64;
constexpr int kProbeCandidates = 8;

Unexpected<std::string> fail(const char* text) {
  return unexpected(std::string(text));
}

// Sort key for "largest absolute area first": the IEEE total order keeps
// the sort well defined even for outlines with non-finite coordinates.
std::int64_t area_key(const Contour& contour) {
  return numeric::total_order_key(std::fabs(contour_signed_area(contour)));
}

// The bounding box of a contour, used to skip containment tests whose
// answer is certainly "outside". Above or below the box no edge counts;
// left or right of it every edge or none counts, and a closed ring has an
// even number of edges crossing any horizontal line. The margin on x
// covers the rounding of the computed crossing.
struct Bounds {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0, margin = 0;

  explicit Bounds(const Contour& c) {
    if (c.empty()) return;
    min_x = max_x = c[0].x;
    min_y = max_y = c[0].y;
    for (const Point& p : c) {
      if (p.x < min_x) min_x = p.x;
      if (p.x > max_x) max_x = p.x;
      if (p.y < min_y) min_y = p.y;
      if (p.y > max_y) max_y = p.y;
    }
    margin = (std::fabs(min_x) + std::fabs(max_x)) * 1e-12;
  }

  // False only where the even-odd test is certain to say outside. Any NaN
  // makes every comparison false, leaving the decision to the test.
  bool may_contain(const Point& p) const {
    return !(p.y < min_y || p.y >= max_y || p.x > max_x + margin || p.x < min_x - margin);
  }
};

std::vector<std::size_t> order_by_area(std::span<const Contour> contours) {
  std::vector<std::int64_t> keys(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) keys[i] = area_key(contours[i]);
  std::vector<std::size_t> order(contours.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
  return order;
}

// The containment tests of one nesting: which larger outline (a smaller
// position in `order`) is the closest to hold a probe. A grid of the
// outlines' boxes names the few outlines worth testing, and an outline
// tested more than once gets its edges filed by row; both find exactly
// the outline that testing every larger one, closest first, would.
class NestingTests {
 public:
  NestingTests(std::span<const Contour> contours, const std::vector<std::size_t>& order)
      : contours_(contours), order_(order), rows_(order.size()), uses_(order.size(), 0) {
    bounds_.reserve(order.size());
    std::vector<Box> boxes;
    boxes.reserve(order.size());
    for (std::size_t position : order) {
      const Bounds& b = bounds_.emplace_back(contours[position]);
      boxes.push_back({b.min_x - b.margin, b.max_x + b.margin, b.min_y, b.max_y});
    }
    grid_.emplace(boxes);
  }

  // The position in `order` of the closest larger outline holding the
  // probe of outline j, or order.size() for none.
  Expected<std::size_t> closest_enclosing(const Point& probe, std::size_t j,
                                          const CancelFlag& cancel) {
    if (grid_->usable() && std::isfinite(probe.x) && std::isfinite(probe.y)) {
      const auto candidates = grid_->candidates(probe);
      for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (*it >= j) continue;
        BRELVO_TRY(const bool inside, holds(*it, probe, cancel));
        if (inside) return std::size_t{*it};
      }
      return order_.size();
    }
    for (std::size_t i = j; i-- > 0;) {
      BRELVO_TRY(const bool inside, holds(i, probe, cancel));
      if (inside) return i;
    }
    return order_.size();
  }

 private:
  static constexpr std::size_t kMinFiledPoints = 64;

  Expected<bool> holds(std::size_t i, const Point& probe, const CancelFlag& cancel) {
    if (!bounds_[i].may_contain(probe)) return false;
    if (++tested_ % kCancelTestStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    const Contour& contour = contours_[order_[i]];
    if (contour.size() < kMinFiledPoints || ++uses_[i] < 2) return point_in_contour(probe, contour);
    if (!rows_[i]) rows_[i] = std::make_unique<EdgeRows>(contour);
    return rows_[i]->usable() ? rows_[i]->contains(probe) : point_in_contour(probe, contour);
  }

  std::span<const Contour> contours_;
  const std::vector<std::size_t>& order_;
  std::vector<Bounds> bounds_;
  std::optional<BoxGrid> grid_;
  std::vector<std::unique_ptr<EdgeRows>> rows_;
  std::vector<std::uint32_t> uses_;
  std::uint64_t tested_ = 0;
};

// Simplified and smoothed outlines of the mask that pass the area floor,
// kept a valid polygon set by the guard.
// The mask is the window's bytes of a width x height canvas.
Expected<std::vector<Contour>> traced_outlines(std::span<const std::uint8_t> mask,
                                               const MaskWindow& window, std::uint64_t width,
                                               std::uint64_t height, double eps, double tension,
                                               double min_area, const CancelFlag& cancel) {
  // Each outline is thinned as soon as it is traced: a noisy mask has
  // many small outlines that would otherwise all be held at full size.
  std::vector<GuardedOutline> kept;
  BRELVO_CHECK(for_each_mask_boundary(
      mask, window.width, window.height, cancel,
      [&](Contour&& contour) -> Status {
        BRELVO_CHECK(check_maker_cancel(cancel));
        const double traced_area = contour_signed_area(contour);
        const std::uint64_t traced_edges = contour.size();
        Contour base = staircase_midpoints(std::move(contour));
        Contour simple = douglas_peucker_contour(base, eps);
        if (simple.size() <= 2 || std::fabs(contour_signed_area(simple)) < min_area) return {};
        Contour smooth = smooth_contour(std::move(simple), tension);
        if (smooth.size() >= 3) {
          kept.push_back({std::move(base), std::move(smooth), traced_area, traced_edges});
        }
        return {};
      },
      window.x0, window.y0));
  return guard_outlines(std::move(kept),
                        {eps, tension, static_cast<double>(width), static_cast<double>(height)},
                        cancel);
}

}  // namespace

double contour_signed_area(std::span<const Point> points) {
  const std::size_t n = points.size();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2;
}

bool point_in_contour(const Point& p, std::span<const Point> contour) {
  const std::size_t k = contour.size();
  bool inside = false;
  for (std::size_t i = 0; i < k; ++i) {
    if (edge_crosses_ray(p, contour[i], contour[(i + k - 1) % k])) inside = !inside;
  }
  return inside;
}

Point contour_probe_point(std::span<const Point> contour) {
  const std::size_t n = contour.size();
  if (n == 0) return {};
  if (n < 3) return contour[0];
  std::size_t left = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const Point& p = contour[i];
    const Point& best = contour[left];
    if (p.x < best.x || (p.x == best.x && p.y < best.y)) left = i;
  }
  const Point& l = contour[left];
  const Point& a = contour[(left + n - 1) % n];
  const Point& b = contour[(left + 1) % n];
  // sqrt of the sum rather than std::hypot, whose last bit varies by library.
  double len_a = std::sqrt((a.x - l.x) * (a.x - l.x) + (a.y - l.y) * (a.y - l.y));
  double len_b = std::sqrt((b.x - l.x) * (b.x - l.x) + (b.y - l.y) * (b.y - l.y));
  if (len_a == 0) len_a = 1;
  if (len_b == 0) len_b = 1;
  const double dx = (a.x - l.x) / len_a + (b.x - l.x) / len_b;
  const double dy = (a.y - l.y) / len_a + (b.y - l.y) / len_b;
  const double step = std::fmin(len_a, len_b) * 0.25;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d < 1e-12) return {l.x + step, l.y};
  const double ux = dx / d;
  const double uy = dy / d;
  double s = step;
  for (int i = 0; i < kProbeCandidates; ++i, s /= 2) {
    const Point candidate{l.x + s * ux, l.y + s * uy};
    if (point_in_contour(candidate, contour)) return candidate;
  }
  return {l.x + s * ux, l.y + s * uy};
}

Expected<ContourNesting> nest_contour_tree(std::span<const Contour> contours,
                                           const CancelFlag& cancel, std::uint64_t& tests) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  ContourNesting nesting;
  nesting.order = order_by_area(contours);
  const std::size_t n = nesting.order.size();
  nesting.parent.assign(n, n);
  nesting.depth.assign(n, 0);
  NestingTests containment(contours, nesting.order);
  for (std::size_t j = 0; j < n; ++j) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const Point probe = contour_probe_point(contours[nesting.order[j]]);
    BRELVO_TRY(const std::size_t parent, containment.closest_enclosing(probe, j, cancel));
    // The budget counts every larger outline down to the parent, or all of
    // them, whether or not its box let the test be skipped.
    tests += parent < n ? j - parent : j;
    if (tests > kMaxContainmentTests) return fail("MAKER_CONTOUR_COMPLEXITY_LIMIT");
    if (parent < n) {
      nesting.parent[j] = parent;
      nesting.depth[j] = nesting.depth[parent] + 1;
    }
  }
  return nesting;
}

Expected<std::vector<MakerPolygon>> nest_contours(std::vector<Contour> contours,
                                                  const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  if (contours.size() > kMaxNestedContours) return fail("TOO_MANY_MAKER_CONTOURS");
  // An outline without points has no inside and no place in the nesting.
  std::erase_if(contours, [](const Contour& c) { return c.empty(); });

  std::uint64_t tests = 0;
  BRELVO_TRY(const ContourNesting nesting, nest_contour_tree(contours, cancel, tests));
  const std::vector<std::size_t>& order = nesting.order;
  const std::size_t n = order.size();
  std::vector<MakerPolygon> polygons;
  std::vector<std::size_t> polygon_of(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    if (nesting.depth[j] % 2 != 0) continue;
    polygon_of[j] = polygons.size();
    polygons.push_back({std::move(contours[order[j]]), {}});
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (nesting.depth[j] % 2 == 0) continue;
    polygons[polygon_of[nesting.parent[j]]].holes.push_back(std::move(contours[order[j]]));
  }
  return polygons;
}

Expected<std::vector<MakerPolygon>> vectorize_mask(std::span<const std::uint8_t> mask,
                                                   std::uint64_t width, std::uint64_t height,
                                                   double eps, double tension,
                                                   const CancelFlag& cancel) {
  BRELVO_TRY(std::vector<Contour> outlines,
             traced_outlines(mask, {0, 0, width, height}, width, height, eps, tension,
                             kMinTracedArea, cancel));
  return nest_contours(std::move(outlines), cancel);
}

Expected<std::vector<MakerPolygon>> vectorize_mask_mm(std::span<const std::uint8_t> mask,
                                                      std::uint64_t width, std::uint64_t height,
                                                      double scale, double eps, double tension,
                                                      double min_area, const CancelFlag& cancel) {
  return vectorize_window_mm(mask, {0, 0, width, height}, width, height, scale, eps, tension,
                             min_area, cancel);
}

Expected<std::vector<MakerPolygon>> vectorize_window_mm(std::span<const std::uint8_t> window_bytes,
                                                        const MaskWindow& window,
                                                        std::uint64_t width, std::uint64_t height,
                                                        double scale, double eps, double tension,
                                                        double min_area, const CancelFlag& cancel) {
  BRELVO_TRY(std::vector<Contour> outlines,
             traced_outlines(window_bytes, window, width, height, eps, tension, min_area, cancel));
  const double half_width = static_cast<double>(width) / 2;
  const double half_height = static_cast<double>(height) / 2;
  for (Contour& contour : outlines) {
    for (Point& p : contour) p = {(p.x - half_width) * scale, (half_height - p.y) * scale};
  }
  return nest_contours(std::move(outlines), cancel);
}

Expected<std::vector<std::vector<MakerPolygon>>> trace_palette_outlines(
    std::span<const std::int16_t> labels, std::uint64_t width, std::uint64_t height,
    std::size_t palette_size, double eps, double tension, const CancelFlag& cancel) {
  if (labels.size() != width * height || palette_size > 32768) {
    return unexpected(std::string(kInvalidMakerMask));
  }
  std::vector<std::vector<MakerPolygon>> outlines;
  outlines.reserve(palette_size);
  for (std::size_t colour = 0; colour < palette_size; ++colour) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    BRELVO_TRY(std::vector<MakerPolygon> polygons,
               vectorize_mask(colour_mask_from_labels(labels, static_cast<std::int16_t>(colour)),
                              width, height, eps, tension, cancel));
    outlines.push_back(std::move(polygons));
  }
  return outlines;
}

}  // namespace brelvo::maker
