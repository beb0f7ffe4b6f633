#include "maker/masks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/numeric.h"
#include "maker/cancel.h"
#include "maker/distance.h"
#include "maker/mask_ops.h"
#include "maker/mask_window.h"
#include "maker/portable_trig.h"
#include "maker/regions.h"

namespace brelvo::maker {

namespace {

constexpr std::uint64_t kPolygonCancelRowStride = 32;

Unexpected<std::string> invalid() {
  return unexpected(std::string(kInvalidMakerMask));
}

bool finite(double v) {
  return std::isfinite(v);
}

MakerMask empty_mask(std::uint64_t width, std::uint64_t height) {
  return {width, height, std::vector<std::uint8_t>(width * height, 0)};
}

// Pixels reached from the border through passable pixels, 4-connected:
// the regions whose runs have the key `passable` and a pixel on the
// border.
Expected<std::vector<std::uint8_t>> reached_from_border(RunRegions<std::uint8_t>& regions,
                                                        std::uint64_t width, std::uint64_t height,
                                                        std::uint8_t passable,
                                                        const CancelFlag& cancel) {
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  BRELVO_CHECK(check_maker_cancel(cancel));
  const auto runs = regions.runs();
  std::vector<std::uint8_t> on_border(runs.size(), 0);
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    const auto& run = runs[r];
    if (run.key == passable &&
        (run.y == 0 || run.y + 1 == h || run.x == 0 || run.x + run.length == w)) {
      on_border[regions.region_of(r)] = 1;
    }
  }
  std::vector<std::uint8_t> reached(width * height, 0);
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    if (runs[r].key == passable && on_border[regions.region_of(r)]) {
      regions.fill(r, std::span<std::uint8_t>(reached), std::uint8_t{1});
    }
  }
  return reached;
}

// Pixels reached from the border through the pixels whose byte is set
// (`set` true) or 0, whose runs are found eight bytes at a time.
Expected<std::vector<std::uint8_t>> reached_through(std::span<const std::uint8_t> mask,
                                                    std::uint64_t width, std::uint64_t height,
                                                    bool set, const CancelFlag& cancel) {
  RunRegions<std::uint8_t> regions(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height),
                                   RunRegions<std::uint8_t>::NonZeroBytes{mask.data()});
  return reached_from_border(regions, width, height, set ? 1 : 0, cancel);
}

// True when every byte is 0 or 1.
bool zeros_and_ones(std::span<const std::uint8_t> bytes) {
  std::uint8_t above_one = 0;
  for (const std::uint8_t byte : bytes) above_one |= byte & 0xFE;
  return above_one == 0;
}

// The mask with every empty pixel set that no path of empty pixels joins
// to its border.
Expected<std::vector<std::uint8_t>> holes_filled(std::span<const std::uint8_t> mask,
                                                 std::uint64_t width, std::uint64_t height,
                                                 const CancelFlag& cancel) {
  BRELVO_TRY(std::vector<std::uint8_t> reached,
             reached_through(mask, width, height, false, cancel));
  return mask_or_unreached_over(mask, std::move(reached));
}

// Crossings of the row centre line py with the ring's edges, where edge k
// runs from point k - 1 to point k; sorted. A crossing that is not a
// number (only possible from overflowing coordinates) toggles nothing.
void row_crossings(std::span<const Point> points, double py, std::vector<double>& xs) {
  xs.clear();
  const std::size_t n = points.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Point& a = points[(k + n - 1) % n];
    const Point& b = points[k];
    if ((py < b.y) != (py < a.y)) {
      const double x = (py - b.y) * (a.x - b.x) / (a.y - b.y) + b.x;
      if (!std::isnan(x)) xs.push_back(x);
    }
  }
  std::sort(xs.begin(), xs.end());
}

}  // namespace

Expected<MakerMask> rasterize_disc_mask(std::uint64_t width, std::uint64_t height, double cx,
                                        double cy, double radius, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_size(width, height));
  if (!finite(cx) || !finite(cy) || !finite(radius) || radius < 0) return invalid();
  MakerMask out = empty_mask(width, height);
  const double limit = radius * radius;
  // Columns more than a pixel beyond the radius are outside in every row,
  // so the test runs over the disc's columns only.
  const auto column = [width](double x) {
    if (!(x > 0)) return std::uint64_t{0};
    return x >= static_cast<double>(width) ? width : static_cast<std::uint64_t>(x);
  };
  const std::uint64_t first = column(std::floor(cx - radius - 1));
  const std::uint64_t end = column(std::ceil(cx + radius + 1));
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const double dy = static_cast<double>(y) + 0.5 - cy;
    // A row whose dy^2 alone exceeds the limit has no pixel inside.
    if (dy * dy > limit) continue;
    std::uint8_t* row = out.bytes.data() + y * width;
    for (std::uint64_t x = first; x < end; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - cx;
      row[x] = dx * dx + dy * dy <= limit ? 1 : 0;
    }
  }
  return out;
}

Expected<MakerMask> rounded_rect_mask(std::uint64_t width, std::uint64_t height, const MaskBox& box,
                                      double corner_radius, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_size(width, height));
  if (!finite(box.x0) || !finite(box.y0) || !finite(box.x1) || !finite(box.y1) ||
      !finite(corner_radius)) {
    return invalid();
  }
  const double r =
      std::max(std::min(corner_radius, std::min(box.x1 - box.x0, box.y1 - box.y0) * 0.5), 0.0);
  MakerMask out = empty_mask(width, height);
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const double py = static_cast<double>(y) + 0.5;
    if (!(box.y0 <= py && py <= box.y1)) continue;
    const double dy = std::max({py - (box.y1 - r), (box.y0 + r) - py, 0.0});
    std::uint8_t* row = out.bytes.data() + y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      const double px = static_cast<double>(x) + 0.5;
      if (!(box.x0 <= px && px <= box.x1)) continue;
      const double dx = std::max({px - (box.x1 - r), (box.x0 + r) - px, 0.0});
      row[x] = dx * dx + dy * dy <= r * r ? 1 : 0;
    }
  }
  return out;
}

// For one row the toggling edges are the same for every pixel, and a pixel
// at px is toggled by each crossing x with px < x. With the crossings
// sorted, the parity of those right of px gives the even-odd answer of the
// per-pixel test exactly, in one sweep along the row.
Expected<MakerMask> rasterize_polygon_mask(std::uint64_t width, std::uint64_t height,
                                           std::span<const Point> points,
                                           const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_size(width, height));
  if (points.size() < 3 || points.size() > kMaxMaskPolygonPoints) return invalid();
  for (const Point& p : points) {
    if (!finite(p.x) || !finite(p.y)) return invalid();
  }
  MakerMask out = empty_mask(width, height);
  std::vector<double> xs;
  for (std::uint64_t y = 0; y < height; ++y) {
    if (y % kPolygonCancelRowStride == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    row_crossings(points, static_cast<double>(y) + 0.5, xs);
    if (xs.empty()) continue;
    std::uint8_t* row = out.bytes.data() + y * width;
    std::size_t passed = 0;  // crossings at or left of px
    for (std::uint64_t x = 0; x < width; ++x) {
      const double px = static_cast<double>(x) + 0.5;
      while (passed < xs.size() && xs[passed] <= px) ++passed;
      if (passed == xs.size()) break;
      row[x] = static_cast<std::uint8_t>((xs.size() - passed) & 1);
    }
  }
  return out;
}

Expected<MakerMask> polygon_shape_mask(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t fit_width, std::uint64_t fit_height,
                                       std::uint64_t sides, double corner_radius,
                                       double rotation_degrees, const CancelFlag& cancel) {
  if (sides != 3 && sides != 5 && sides != 6) return invalid();
  const auto n = static_cast<double>(sides);
  const double start = rotation_degrees + (sides == 6 ? 0.0 : 90.0);
  std::vector<double> angles(sides);
  for (std::uint64_t i = 0; i < sides; ++i) {
    angles[i] = (static_cast<double>(i) * 360 / n + start) * kPi / 180;
  }
  double cmin = portable_cos(angles[0]), cmax = cmin;
  double smin = portable_sin(angles[0]), smax = smin;
  for (double a : angles) {
    cmin = std::fmin(cmin, portable_cos(a));
    cmax = std::fmax(cmax, portable_cos(a));
    smin = std::fmin(smin, portable_sin(a));
    smax = std::fmax(smax, portable_sin(a));
  }
  const double radius = std::fmin((static_cast<double>(fit_width) - 1) / (cmax - cmin),
                                  (static_cast<double>(fit_height) - 1) / (smax - smin));
  const double half_angle_cos = portable_cos(kPi / n);
  const double rc = std::fmin(std::fmax(corner_radius, 0.0), radius * half_angle_cos * 0.999);
  const double cx = static_cast<double>(width) / 2 - (cmin + cmax) / 2 * radius;
  const double cy = static_cast<double>(height) / 2 + (smin + smax) / 2 * radius;
  const double arc_radius = radius - rc / half_angle_cos;
  std::uint64_t segments = 0;
  if (rc > 0.5) {
    const auto m = numeric::saturating_cast<std::uint64_t>(std::ceil((2 * kPi / n) * rc / 1.5));
    segments = std::clamp<std::uint64_t>(m, 3, 64);
  }

  std::vector<Point> ring;
  ring.reserve(sides * (segments + 1));
  for (double theta : angles) {
    const double ccx = cx + arc_radius * portable_cos(theta);
    const double ccy = cy - arc_radius * portable_sin(theta);
    if (segments == 0) {
      ring.push_back({ccx, ccy});
      continue;
    }
    for (std::uint64_t s = 0; s <= segments; ++s) {
      const double phi =
          theta - kPi / n + static_cast<double>(s) * (2 * kPi / n) / static_cast<double>(segments);
      ring.push_back({ccx + rc * portable_cos(phi), ccy - rc * portable_sin(phi)});
    }
  }
  return rasterize_polygon_mask(width, height, ring, cancel);
}

// Every empty pixel outside the box of the set pixels reaches the border
// (straight away from the box), and so does the ring of empty pixels
// just around the box: a pixel of the box widened by one reaches the
// border exactly when it reaches the widened box's edge, and holes are
// filled there alone.
Expected<MakerMask> fill_mask_holes(std::span<const std::uint8_t> mask, std::uint64_t width,
                                    std::uint64_t height, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.size(), width, height));
  const MaskWindow window = widened_window(nonzero_box(mask, width, height), 1, width, height);
  if (window.empty() || window.area() * 4 >= width * height * 3) {
    BRELVO_TRY(std::vector<std::uint8_t> filled, holes_filled(mask, width, height, cancel));
    return MakerMask{width, height, std::move(filled)};
  }
  BRELVO_TRY(std::vector<std::uint8_t> part,
             holes_filled(copy_window(mask, width, window), window.width, window.height, cancel));
  std::vector<std::uint8_t> out(width * height);
  paste_window(part, window, out, width, 0);
  return MakerMask{width, height, std::move(out)};
}

Expected<MakerMask> remove_small_components(std::span<const std::uint8_t> mask, std::uint64_t width,
                                            std::uint64_t height, double min_area,
                                            const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.size(), width, height));
  if (!finite(min_area)) return invalid();
  return remove_small_components(MakerMask{width, height, {mask.begin(), mask.end()}}, min_area,
                                 cancel);
}

// The regions are found from the bytes before any is flipped, so the
// flips can be written over the same bytes.
Expected<MakerMask> remove_small_components(MakerMask&& mask, double min_area,
                                            const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.bytes.size(), mask.width, mask.height));
  if (!finite(min_area)) return invalid();
  if (min_area <= 1) return std::move(mask);

  const std::uint8_t* bytes = mask.bytes.data();
  const auto width = static_cast<std::uint32_t>(mask.width);
  const auto height = static_cast<std::uint32_t>(mask.height);
  // A mask of 0s and 1s, as the offsets leave it, has the regions of its
  // set and clear pixels, whose runs are found eight bytes at a time.
  RunRegions<std::uint8_t> regions =
      zeros_and_ones(mask.bytes)
          ? RunRegions<std::uint8_t>(width, height, RunRegions<std::uint8_t>::NonZeroBytes{bytes})
          : RunRegions<std::uint8_t>(width, height, [bytes](std::uint64_t i) { return bytes[i]; });
  BRELVO_CHECK(check_maker_cancel(cancel));
  const std::vector<std::uint64_t> sizes = regions.sizes();
  const auto runs = regions.runs();
  for (std::uint32_t r = 0; r < runs.size(); ++r) {
    if (static_cast<double>(sizes[regions.region_of(r)]) < min_area) {
      regions.fill(r, std::span<std::uint8_t>(mask.bytes),
                   static_cast<std::uint8_t>(runs[r].key == 0 ? 1 : 0));
    }
  }
  return std::move(mask);
}

Expected<MakerMask> grow_mask(std::span<const std::uint8_t> mask, std::uint64_t width,
                              std::uint64_t height, double distance, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(mask.size(), width, height));
  if (!finite(distance)) return invalid();
  if (distance <= 0) return MakerMask{width, height, {mask.begin(), mask.end()}};
  BRELVO_TRY(MakerMask grown, offset_mask(mask, width, height, distance, cancel));
  return offset_mask(std::move(grown), -distance, cancel);
}

Expected<MakerMask> outside_region_mask(std::span<const std::int16_t> labels, std::uint64_t width,
                                        std::uint64_t height, std::uint16_t colour,
                                        const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_CHECK(check_mask_shape(labels.size(), width, height));
  const auto own = static_cast<std::int16_t>(colour);
  // Transparent and background pixels, in one pass of vector code (through
  // plain pointers: a byte written through the vector could be its own
  // pointer, as far as the compiler knows).
  std::vector<std::uint8_t> passable(labels.size());
  const std::int16_t* label = labels.data();
  std::uint8_t* out = passable.data();
  const std::size_t n = passable.size();
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>((label[i] < 0) | (label[i] == own));
  }
  BRELVO_TRY(std::vector<std::uint8_t> reached,
             reached_through(passable, width, height, true, cancel));
  return MakerMask{width, height, std::move(reached)};
}

}  // namespace brelvo::maker
