// Vectorising of masks into `MakerPolygon`s: `nest_contours` decides which
// outline is a hole of which (even-odd containment of a probe point near
// each outline's leftmost corner, tested against the larger outlines),
// and `vectorize_mask` / `vectorize_mask_mm` chain tracing, simplification,
// smoothing and nesting, in pixel coordinates or in millimetres centred on
// the picture (y upwards). `contour_signed_area` is the one definition of
// an outline's orientation and size: positive is clockwise on the screen
// in pixel coordinates. Polygons come largest first, holes likewise; equal
// areas keep their given order. Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/mask_window.h"
#include "maker/polygon.h"

namespace brelvo::maker {

inline constexpr std::size_t kMaxNestedContours = 16384;
inline constexpr std::uint64_t kMaxContainmentTests = 2'000'000;
inline constexpr double kMinTracedArea = 3;  // square pixels, `vectorize_mask`

// Half the cyclic sum of x_i y_(i+1) - x_(i+1) y_i; 0 for an empty list.
double contour_signed_area(std::span<const Point> points);

// Even-odd test of p against the closed contour.
bool point_in_contour(const Point& p, std::span<const Point> contour);

// A point just inside the contour near its leftmost corner, on the corner's
// bisector; the first point for contours of fewer than 3 points.
Point contour_probe_point(std::span<const Point> contour);

// Nests the contours into polygons: even depths open polygons, odd depths
// are holes of the polygon of their closest enclosing contour. Contours
// without points enclose nothing and are left out. Fails with
// "Đã hủy dựng Maker.", "TOO_MANY_MAKER_CONTOURS" (more than 16,384
// contours) or "MAKER_CONTOUR_COMPLEXITY_LIMIT" (more than 2,000,000
// containment tests).
Expected<std::vector<MakerPolygon>> nest_contours(std::vector<Contour> contours,
                                                  const CancelFlag& cancel);

// The containment tree that `nest_contours` builds, for contours that all
// have points: `order` lists the contours' positions largest first, and
// `parent[j]` and `depth[j]` belong to the contour at order[j], the parent
// being a position in `order` (order.size() for none). `tests` carries the
// count of containment tests, which fails the call above 2,000,000 as in
// `nest_contours`.
struct ContourNesting {
  std::vector<std::size_t> order;
  std::vector<std::size_t> parent;
  std::vector<std::uint32_t> depth;
};
Expected<ContourNesting> nest_contour_tree(std::span<const Contour> contours,
                                           const CancelFlag& cancel, std::uint64_t& tests);

// Traces, simplifies (eps, pixels), drops outlines of 2 points or fewer or
// of absolute area below 3, smooths (tension) and nests; pixel-corner
// coordinates.
Expected<std::vector<MakerPolygon>> vectorize_mask(std::span<const std::uint8_t> mask,
                                                   std::uint64_t width, std::uint64_t height,
                                                   double eps, double tension,
                                                   const CancelFlag& cancel);

// As `vectorize_mask` with the given minimum area (square pixels), then
// every point (x, y) mapped to ((x - width/2) * scale, (height/2 - y) *
// scale) before nesting; outers then have negative signed area.
Expected<std::vector<MakerPolygon>> vectorize_mask_mm(std::span<const std::uint8_t> mask,
                                                      std::uint64_t width, std::uint64_t height,
                                                      double scale, double eps, double tension,
                                                      double min_area, const CancelFlag& cancel);

// As `vectorize_mask_mm` for a width x height canvas that is 0 outside
// the window, from the window's bytes alone: the same polygons, for the
// cost of the window.
Expected<std::vector<MakerPolygon>> vectorize_window_mm(std::span<const std::uint8_t> window_bytes,
                                                        const MaskWindow& window,
                                                        std::uint64_t width, std::uint64_t height,
                                                        double scale, double eps, double tension,
                                                        double min_area, const CancelFlag& cancel);

// The outlines of every palette colour of a label map, in palette order,
// as the maker snapshot keeps them: for colour j the mask of the pixels
// labelled j (transparent pixels, labelled -1, belong to no colour)
// vectorised with eps and tension in pixel coordinates; a colour whose
// regions are all too small gets an empty list. One mask exists at a time.
// Fails with "INVALID_MAKER_MASK" when the label count is not width x
// height or the palette has more than 32,768 colours, and with the
// vectoriser's failures.
Expected<std::vector<std::vector<MakerPolygon>>> trace_palette_outlines(
    std::span<const std::int16_t> labels, std::uint64_t width, std::uint64_t height,
    std::size_t palette_size, double eps, double tension, const CancelFlag& cancel);

}  // namespace brelvo::maker
