// The pixel effects of the maker edit commands on a label map (width x
// height signed 16-bit labels, pixel (x, y) at y * width + x, -1
// transparent): region fills from a seed pixel (`flood_region` and
// `dominant_neighbour_label` for "paint", "erase" and "patch"), round-capped
// strokes along a polyline (`paint_stroke`, for "brush" and "cutline"), the
// frame (`paint_frame`) and the closing of transparent gaps
// (`close_transparent_gaps`, "patchall"). `run_edit_operation` applies one
// already validated edit with these. Neighbours are always taken left,
// right, up, down; diagonal pixels are never neighbours. Every loop reads
// the cancel flag at fixed points and ends with "Đã hủy dựng Maker.". A
// failed operation may leave the labels partly written. Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/maker_records.h"

namespace brelvo::maker {

inline constexpr const char* kPatchTouchesBorder =
    "Chỗ này là nền BÊN NGOÀI hình, vá vào là đặc cả ảnh. Chỉ vá được khe hở / lỗ nằm lọt trong "
    "hình.";
inline constexpr const char* kPatchSameColour = "Chỗ này vốn đã là màu đó rồi.";
inline constexpr double kDefaultPatchAllRadius = 3;

// How often a label bordering a region was met from inside it.
struct NeighbourCount {
  std::int16_t label = 0;
  std::uint64_t count = 0;
  friend bool operator==(const NeighbourCount&, const NeighbourCount&) = default;
};

struct FloodRegion {
  // 1 for the pixels of the region, one byte per pixel of the picture (a
  // region can cover all of it); `size` of them are set.
  std::vector<std::uint8_t> member;
  std::uint64_t size = 0;
  bool touches_border = false;  // holds a pixel of the first or last row or column
  // Each label at most once; a pixel of another label is counted once per
  // region pixel that touches it.
  std::vector<NeighbourCount> neighbours;
};

// All pixels 4-connected to the seed that carry the seed's label (which may
// be -1). The seed must lie inside the picture.
Expected<FloodRegion> flood_region(std::span<const std::int16_t> labels, std::uint64_t width,
                                   std::uint64_t height, std::uint64_t seed,
                                   const CancelFlag& cancel);

// The label with the greatest count; ties go to the lowest palette index,
// and transparency (-1) wins only with a count above every colour's. None
// for an empty list.
std::optional<std::int16_t> dominant_neighbour_label(std::span<const NeighbourCount> neighbours);

// Writes `label` into every pixel within half of `wpx` (at least 0.5) of
// the polyline x0, y0, x1, y1, ... (at least two points); pixels are
// measured at their integer column and row.
Status paint_stroke(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                    std::span<const double> pts, double wpx, std::int16_t label,
                    const CancelFlag& cancel);

// The box is two opposite corners x, y, x, y; `shape` "ellipse" or "rect",
// `mode` "remove" (write `label` inside) or "keep" (write it outside).
// Pixels are measured at their centres. A box narrower or lower than one
// pixel changes nothing.
Status paint_frame(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                   std::span<const double> box, std::string_view shape, std::string_view mode,
                   std::int16_t label, const CancelFlag& cancel);

// The radius "patchall" closes with: 3 for none or 0, else the rounded
// radius and at least 1.
double patch_all_radius(std::optional<double> rad);

// Transparent pixels covered by the morphological closing of the opaque
// pixels (grow, then shrink, by the radius) take the label of the opaque
// pixel from which a breadth-first wave through covered pixels reached
// them first. Opaque pixels never change. Also fails with the failures of
// `offset_mask` (distance.h).
Status close_transparent_gaps(std::span<std::int16_t> labels, std::uint64_t width,
                              std::uint64_t height, std::optional<double> rad,
                              const CancelFlag& cancel);

// Runs one edit other than "undo" on the labels, assuming it passed the
// edit list's checks (edit.h). `background` is the snapshot's background
// index read as a label (-1 when it has none). Fails with the refusals of
// "patch" above, the cancellation or a failure of `offset_mask`.
Status run_edit_operation(std::span<std::int16_t> labels, std::uint64_t width, std::uint64_t height,
                          const Edit& edit, std::int16_t background, const CancelFlag& cancel);

}  // namespace brelvo::maker
