#include "maker/edit_pixels.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// A stroke coordinate as the page holds it: a 32-bit float. (Checked
// coordinates lie within the picture; anything beyond a float's range is
// left as it is rather than converted out of range.)
double stroke_coordinate(double v) {
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) return v;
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

namespace {

// Seeds on row `row` (the row above or below a span from `first` to `last`
// of the row before): the first pixel of every run of unmarked pixels of
// the target label.
void push_runs(std::span<const std::int16_t> labels, const std::uint8_t* member,
               std::int16_t target, std::uint64_t first, std::uint64_t last,
               std::vector<std::uint64_t>& stack) {
  bool in_run = false;
  for (std::uint64_t q = first; q <= last; ++q) {
    const bool open = !member[q] && labels[q] == target;
    if (open && !in_run) stack.push_back(q);
    in_run = open;
  }
}

// The neighbour counts and the border flag, from the marks: every marked
// pixel's neighbours that are not marked carry another label (a pixel of
// the target label beside the region would belong to it).
void count_region_neighbours(std::span<const std::int16_t> labels, std::uint64_t width,
                             std::uint64_t height, std::uint64_t first_row, std::uint64_t last_row,
                             FloodRegion& region) {
  const std::uint8_t* member = region.member.data();
  for (std::uint64_t y = first_row; y <= last_row; ++y) {
    const std::uint64_t row = y * width;
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint64_t p = row + x;
      if (!member[p]) continue;
      if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) region.touches_border = true;
      if (x > 0 && !member[p - 1]) count_neighbour(region.neighbours, labels[p - 1]);
      if (x + 1 < width && !member[p + 1]) count_neighbour(region.neighbours, labels[p + 1]);
      if (y > 0 && !member[p - width]) count_neighbour(region.neighbours, labels[p - width]);
      if (y + 1 < height && !member[p + width]) {
        count_neighbour(region.neighbours, labels[p + width]);
      }
    }
  }
}

}  // namespace

// A scan-line fill: each step marks a whole horizontal span of the target
// label and seeds the runs above and below it. The region, its border flag
// and its neighbour counts do not depend on the order of the walk.
Expected<FloodRegion> flood_region(std::span<const std::int16_t> labels, std::uint64_t width,
                                   std::uint64_t height, std::uint64_t seed,
                                   const CancelFlag& cancel) {
  FloodRegion region;
  if (seed >= labels.size() || labels.size() != width * height) return region;
  const std::int16_t target = labels[seed];
  // Only pixels of the target label are ever marked, so the marks are the
  // region itself.
  region.member.assign(labels.size(), 0);
  std::uint8_t* member = region.member.data();
  std::vector<std::uint64_t> stack{seed};
  std::uint64_t first_row = height;
  std::uint64_t last_row = 0;
  std::uint64_t next_poll = 0;
  while (!stack.empty()) {
    const std::uint64_t p = stack.back();
    stack.pop_back();
    if (member[p]) continue;
    if (region.size >= next_poll) {
      BRELVO_CHECK(check_maker_cancel(cancel));
      next_poll = (region.size / kCancelBlock + 1) * kCancelBlock;
    }
    const std::uint64_t y = p / width;
    const std::uint64_t row = y * width;
    std::uint64_t first = p;
    std::uint64_t last = p;
    while (first > row && !member[first - 1] && labels[first - 1] == target) --first;
    while (last + 1 < row + width && !member[last + 1] && labels[last + 1] == target) ++last;
    std::fill(member + first, member + last + 1, std::uint8_t{1});
    region.size += last - first + 1;
    first_row = std::min(first_row, y);
    last_row = std::max(last_row, y);
    if (y > 0) push_runs(labels, member, target, first - width, last - width, stack);
    if (y + 1 < height) push_runs(labels, member, target, first + width, last + width, stack);
  }
  count_region_neighbours(labels, width, height, first_row, last_row, region);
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

// True when pixel p has a neighbour that is transparent and covered by
// the closing: only such opaque pixels can start the wave.
bool borders_covered_gap(std::uint64_t p, std::uint64_t width, std::uint64_t height,
                         const MaskBytes& opaque, const MaskBytes& closed) {
  bool found = false;
  for_each_neighbour(p, width, height,
                     [&](std::uint64_t q) { found = found || (!opaque[q] && closed[q] == 1); });
  return found;
}

Status close_transparent_gaps(std::span<std::int16_t> labels, std::uint64_t width,
                              std::uint64_t height, std::optional<double> rad,
                              const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  const double r = patch_all_radius(rad);
  MaskBytes opaque(labels.size());
  std::uint64_t opaque_count = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    opaque[i] = labels[i] >= 0 ? 1 : 0;
    opaque_count += opaque[i];
  }
  // Without a transparent pixel, or without an opaque one to spread,
  // nothing can change.
  if (opaque_count == 0 || opaque_count == labels.size()) return {};
  BRELVO_TRY(MakerMask grown, offset_mask(opaque, width, height, r, cancel));
  BRELVO_TRY(MakerMask closed, offset_mask(grown.bytes, width, height, -r, cancel));

  // The wave starts from every opaque pixel at once, in row-major order, so
  // a gap takes the colour of the first opaque pixel that reaches it. An
  // opaque pixel without a covered transparent neighbour would pass its
  // turn doing nothing, so only the others are queued.
  std::vector<std::int64_t> source(labels.size(), -1);
  std::vector<std::uint64_t> queue;
  for (std::uint64_t i = 0; i < labels.size(); ++i) {
    if (!opaque[i]) continue;
    source[i] = static_cast<std::int64_t>(i);
    if (borders_covered_gap(i, width, height, opaque, closed.bytes)) queue.push_back(i);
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
  if (region.size == 0) return {};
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
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (region.member[i]) labels[i] = fill;
  }
  return {};
}

}  // namespace brelvo::maker
