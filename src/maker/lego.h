// The base of every native picture product and the brick-stud mount's
// hole layer. `layout_lego_grid` lays a square grid of stud holes over the
// outline (mode "lego"); `build_lego_socket` emits the base parts: a plain
// slab "De", the charm's socket layer "De-o" under it, or for "lego" a
// stack of slabs with the hole layer ("De-lo" / "De-ong": holes, pockets,
// hollow tubes with cross slits, breakaway tabs) and a semicircular finger
// groove around the rim. Masks live on the product canvas (rows downwards),
// polygons in millimetres centred on it (y upwards). Portable C++20.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/charm.h"
#include "maker/field_table.h"
#include "maker/maker_mask.h"
#include "maker/mask_window.h"
#include "maker/masks.h"
#include "maker/part_mesh.h"
#include "maker/polygon.h"

namespace brelvo::maker {

struct LegoLayout {
  std::vector<std::uint8_t> clear_mask;  // kept holes and pockets of skipped ones
  std::vector<std::uint8_t> grip_mask;   // kept holes only
  std::vector<Point> grip_centres;       // kept hole centres, pixel frame, walk order
};

// The tracing settings of the product canvas (`vectorize_mask_mm`).
struct TracingSettings {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double mm_per_px = 1;
  double eps = 0;
  double tension = 0;
  double min_area = 3;
};

Expected<std::vector<MakerPolygon>> trace_mask(const TracingSettings& tracing,
                                               std::span<const std::uint8_t> mask,
                                               const CancelFlag& cancel);
// The same for a piece of the canvas (`vectorize_window_mm`).
Expected<std::vector<MakerPolygon>> trace_piece(const TracingSettings& tracing,
                                                const MaskPiece& piece, const CancelFlag& cancel);

// Nothing when `legoOn` is off, the outline has fewer than 5 pixels or no
// grid cell touches it. Fails with the cancel text (read at every row) and
// the failures of `rasterize_disc_mask`.
Expected<std::optional<LegoLayout>> layout_lego_grid(std::span<const std::uint8_t> outline,
                                                     std::uint64_t width, std::uint64_t height,
                                                     double mm_per_px, const MakerValues& values,
                                                     const CancelFlag& cancel);

struct BaseBuildContext {
  const std::optional<CharmAnchor>* charm = nullptr;
  std::span<const std::uint8_t> outline;
  const std::vector<MakerPolygon>* outline_polygons = nullptr;
  TracingSettings tracing;
  std::string base_color;
  const CancelFlag* cancel = nullptr;
  std::string mode;
  const std::optional<LegoLayout>* lego = nullptr;
  const MakerValues* values = nullptr;
  std::vector<std::string>* warnings = nullptr;
};

// Appends the base parts for the band z0..z1 (and the groove or hollowing
// warnings); failures of tracing, offsets and extrusion are passed on.
Status build_lego_socket(const BaseBuildContext& context, std::vector<MakerPart>& parts, double z0,
                         double z1);

// Sets every pixel whose centre lies in the box (bounds included).
Status add_box_to_mask(std::vector<std::uint8_t>& mask, std::uint64_t width, std::uint64_t height,
                       const MaskBox& box, const CancelFlag& cancel);

// A copy of the polygons with `ring` added as a hole of the first polygon
// whose outer contour holds every point of the ring and none of whose
// holes holds any, and none of whose rings the ring meets or holds;
// nothing when no polygon qualifies.
std::optional<std::vector<MakerPolygon>> region_filter_by_points(
    const std::vector<MakerPolygon>& polygons, const Contour& ring);

// The hollow hole layer: `combine_lego_masks` at every outline pixel.
std::vector<std::uint8_t> collect_lego_items(std::span<const std::uint8_t> outline,
                                             const LegoLayout& layout,
                                             std::span<const std::uint8_t> grown_holes,
                                             std::span<const std::uint8_t> eroded_outline);

}  // namespace brelvo::maker
