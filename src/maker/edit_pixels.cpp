#include "maker/edit_pixels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "maker/cancel.h"
#include "maker/distance.h"
#include "maker/mask_ops.h"
#include "maker/polygon.h"

namespace brelvo::maker {
namespace {

// The region walk and the gap wave read the cancel flag once per block.
constexpr std::uint64_t kCancelBlock = 4096;

void count_neighbour(std::vector<NeighbourCount>& list, std::int16_t label) {
  for (NeighbourCount& entry : list) {
    if (entry.label == label) {
      ++entry.count;
      return;
    }
  }
  list.push_back({label, 1});
}

// Calls `visit(neighbour)` for the neighbours of pixel p inside the
// picture, left, right, up, down.
template <class Visit>
void for_each_neighbour(std::uint64_t p, std::uint64_t width, std::uint64_t height, Visit visit) {
  const std::uint64_t x = p % width;
  const std::uint64_t y = p / width;
  if (x > 0) visit(p - 1);
  if (x + 1 < width) visit(p + 1);
  if (y > 0) visit(p - width);
  if (y + 1 < height) visit(p + width);
}

bool is_border_pixel(std::uint64_t p, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t x = p % width;
  const std::uint64_t y = p / width;
  return x == 0 || y == 0 || x + 1 == width || y + 1 == height;
}

// Colours ascending, then transparency and any other negative label.
bool comes_before(std::int16_t a, std::int16_t b) {
  if ((a < 0) != (b < 0)) return a >= 0;
  return a >= 0 ? a < b : a > b;
}

// A seed coordinate rounded half away from zero; validation keeps it
// finite and not negative (negative zero gives 0).
std::uint64_t seed_coordinate(double v) {
  const double rounded = std::round(v);
  return rounded <= 0 ? 0 : static_cast<std::uint64_t>(rounded);
}

// A stroke coordinate as the page holds it: a 32-bit float.
double stroke_coordinate(double v) {
  return static_cast<double>(static_cast<float>(v));
}

// A box bound in whole pixels, clamped to 0 .. last. (A bound below 0
// leaves only pixels farther than the half width from the segment, which
// the distance test refuses anyway.)
std::int64_t clamp_index(double v, std::int64_t last) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(last)) return last;
  return static_cast<std::int64_t>(v);
}

Status paint_segment(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                     Point a, Point b, double h, std::int16_t label, const CancelFlag& cancel) {
  const auto last_x = static_cast<std::int64_t>(width) - 1;
  const auto last_y = static_cast<std::int64_t>(height) - 1;
  const std::int64_t x_first = clamp_index(std::floor(std::min(a.x, b.x) - h - 1), last_x);
  const std::int64_t x_last = clamp_index(std::ceil(std::max(a.x, b.x) + h + 1), last_x);
  const std::int64_t y_first = clamp_index(std::floor(std::min(a.y, b.y) - h - 1), last_y);
  const std::int64_t y_last = clamp_index(std::ceil(std::max(a.y, b.y) + h + 1), last_y);
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double h2 = h * h;
  for (std::int64_t y = y_first; y <= y_last; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const double py = static_cast<double>(y);
    for (std::int64_t x = x_first; x <= x_last; ++x) {
      const double px = static_cast<double>(x);
      Point q = a;
      if (length2 > 1e-9) {
        const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0);
        q = {a.x + t * dx, a.y + t * dy};
      }
      const double ex = px - q.x;
      const double ey = py - q.y;
      if (ex * ex + ey * ey <= h2) labels[static_cast<std::uint64_t>(y) * width + x] = label;
    }
  }
  return {};
}

}  // namespace

Expected<FloodRegion> flood_region(std::span<const std::int16_t> labels, std::uint64_t width,
                                   std::uint64_t height, std::uint64_t seed,
                                   const CancelFlag& cancel) {
  FloodRegion region;
  if (seed >= labels.size() || labels.size() != width * height) return region;
  const std::int16_t target = labels[seed];
  std::vector<std::uint8_t> visited(labels.size(), 0);
  std::vector<std::uint64_t> stack{seed};
  visited[seed] = 1;
  while (!stack.empty()) {
    const std::uint64_t p = stack.back();
    stack.pop_back();
    if (region.pixels.size() % kCancelBlock == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    region.pixels.push_back(p);
    if (is_border_pixel(p, width, height)) region.touches_border = true;
    for_each_neighbour(p, width, height, [&](std::uint64_t q) {
      if (visited[q]) return;
      if (labels[q] == target) {
        visited[q] = 1;
        stack.push_back(q);
      } else {
        count_neighbour(region.neighbours, labels[q]);
      }
    });
  }
  return region;
}

std::optional<std::int16_t> dominant_neighbour_label(std::span<const NeighbourCount> neighbours) {
  std::optional<NeighbourCount> best;
  for (const NeighbourCount& entry : neighbours) {
    if (!best || entry.count > best->count ||
        (entry.count == best->count && comes_before(entry.label, best->label))) {
      best = entry;
    }
  }
  if (!best) return std::nullopt;
  return best->label;
}

Status paint_stroke(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                    std::span<const double> pts, double wpx, std::int16_t label,
                    const CancelFlag& cancel) {
  if (labels.size() != width * height || width == 0 || height == 0) return {};
  const double h = std::fmax(wpx * 0.5, 0.5);
  const std::size_t points = pts.size() / 2;
  for (std::size_t k = 0; k + 1 < points; ++k) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const Point a{stroke_coordinate(pts[2 * k]), stroke_coordinate(pts[2 * k + 1])};
    const Point b{stroke_coordinate(pts[2 * k + 2]), stroke_coordinate(pts[2 * k + 3])};
    BRELVO_CHECK(paint_segment(labels, width, height, a, b, h, label, cancel));
  }
  return {};
}

Status paint_frame(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                   std::span<const double> box, std::string_view shape, std::string_view mode,
                   std::int16_t label, const CancelFlag& cancel) {
  if (box.size() != 4 || labels.size() != width * height) return {};
  const double x0 = std::fmin(box[0], box[2]);
  const double x1 = std::fmax(box[0], box[2]);
  const double y0 = std::fmin(box[1], box[3]);
  const double y1 = std::fmax(box[1], box[3]);
  if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return {};
  const double centre_x = (x0 + x1) / 2;
  const double centre_y = (y0 + y1) / 2;
  const double radius_x = (x1 - x0) / 2;
  const double radius_y = (y1 - y0) / 2;
  const bool ellipse = shape == "ellipse";
  const bool keep = mode == "keep";
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    const double cy = static_cast<double>(y) + 0.5;
    const double ny = (cy - centre_y) / radius_y;
    for (std::uint64_t x = 0; x < width; ++x) {
      const double cx = static_cast<double>(x) + 0.5;
      bool inside = x0 <= cx && cx <= x1 && y0 <= cy && cy <= y1;
      if (inside && ellipse) {
        const double nx = (cx - centre_x) / radius_x;
        inside = nx * nx + ny * ny <= 1;
      }
      if (inside != keep) labels[y * width + x] = label;
    }
  }
  return {};
}

double patch_all_radius(std::optional<double> rad) {
  if (!rad || *rad == 0) return kDefaultPatchAllRadius;
  return std::fmax(std::round(*rad), 1);
}

Status close_transparent_gaps(std::span<std::int16_t> labels, std::uint64_t width,
                              std::uint64_t height, std::optional<double> rad,
                              const CancelFlag& cancel) {
  const double r = patch_all_radius(rad);
  MaskBytes opaque(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) opaque[i] = labels[i] >= 0 ? 1 : 0;
  BRELVO_TRY(MakerMask grown, offset_mask(opaque, width, height, r, cancel));
  BRELVO_TRY(MakerMask closed, offset_mask(grown.bytes, width, height, -r, cancel));

  // The wave starts from every opaque pixel at once, in row-major order, so
  // a gap takes the colour of the first opaque pixel that reaches it.
  std::vector<std::int64_t> source(labels.size(), -1);
  std::vector<std::uint64_t> queue;
  queue.reserve(labels.size());
  for (std::uint64_t i = 0; i < labels.size(); ++i) {
    if (opaque[i]) {
      source[i] = static_cast<std::int64_t>(i);
      queue.push_back(i);
    }
  }
  for (std::size_t j = 0; j < queue.size(); ++j) {
    if (j % kCancelBlock == 0) BRELVO_CHECK(check_maker_cancel(cancel));
    const std::uint64_t p = queue[j];
    for_each_neighbour(p, width, height, [&](std::uint64_t q) {
      if (source[q] != -1 || closed.bytes[q] != 1) return;
      source[q] = source[p];
      queue.push_back(q);
    });
  }
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!opaque[i] && source[i] != -1) labels[i] = labels[static_cast<std::size_t>(source[i])];
  }
  return {};
}

Status run_edit_operation(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          const Edit& edit, std::int16_t background, const CancelFlag& cancel) {
  const std::int16_t cut_label = edit.cut.value_or(false) ? std::int16_t{-1} : background;
  if (edit.cmd == "brush" || edit.cmd == "cutline") {
    const std::int16_t label = edit.cmd == "brush" ? edit.ci.value_or(0) : cut_label;
    return paint_stroke(labels, width, height, edit.pts.value_or(std::vector<double>{}),
                        edit.wpx.value_or(0), label, cancel);
  }
  if (edit.cmd == "frame") {
    return paint_frame(labels, width, height, edit.box.value_or(std::vector<double>{}),
                       edit.shape.value_or(""), edit.mode.value_or(""), cut_label, cancel);
  }
  if (edit.cmd == "patchall")
    return close_transparent_gaps(labels, width, height, edit.rad, cancel);

  // The region commands: "paint", "erase" and "patch".
  const std::uint64_t column = seed_coordinate(edit.x.value_or(0));
  const std::uint64_t row = seed_coordinate(edit.y.value_or(0));
  if (column >= width || row >= height) return {};
  const std::uint64_t seed = row * width + column;
  BRELVO_TRY(FloodRegion region, flood_region(labels, width, height, seed, cancel));
  if (region.pixels.empty()) return {};
  const std::int16_t target = labels[seed];
  std::int16_t fill = edit.ci.value_or(0);
  if (edit.cmd == "erase") {
    if (edit.cut.value_or(false)) {
      fill = -1;
    } else {
      fill = dominant_neighbour_label(region.neighbours).value_or(background);
    }
  } else if (edit.cmd == "patch") {
    if (region.touches_border) return unexpected(std::string(kPatchTouchesBorder));
    if (fill == target) return unexpected(std::string(kPatchSameColour));
  } else if (edit.cmd != "paint") {
    return {};
  }
  for (std::uint64_t p : region.pixels) labels[p] = fill;
  return {};
}

}  // namespace brelvo::maker
