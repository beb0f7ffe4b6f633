// Mask primitives of the maker product builder, each returning a new
// `MakerMask` (maker_mask.h) or a failure text: shape rasterisers tested
// at pixel centres (disc, box with rounded corners, even-odd polygon, and
// a rounded regular polygon fitted into the picture), hole filling,
// removal of small islands and holes, welding (a Euclidean closing) and
// the background region of a label map reachable from the border. Every
// primitive reads the cancel flag first ("Đã hủy dựng Maker."), then
// checks its arguments ("INVALID_MAKER_MASK"); regions are 4-connected.
// Portable C++20.
#pragma once

#include <cstdint>
#include <span>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/maker_mask.h"
#include "maker/polygon.h"

namespace brelvo::maker {

inline constexpr std::size_t kMaxMaskPolygonPoints = 16384;

struct MaskBox {
  double x0 = 0;  // top-left corner, pixel units
  double y0 = 0;
  double x1 = 0;  // bottom-right corner
  double y1 = 0;
};

// Pixels whose centre lies within `radius` (inclusive) of (cx, cy).
Expected<MakerMask> rasterize_disc_mask(std::uint64_t width, std::uint64_t height, double cx,
                                        double cy, double radius, const CancelFlag& cancel);

// Pixels whose centre lies in the box (edges inclusive) with its corners
// rounded by min(radius, half the shorter side), never below 0.
Expected<MakerMask> rounded_rect_mask(std::uint64_t width, std::uint64_t height, const MaskBox& box,
                                      double corner_radius, const CancelFlag& cancel);

// Even-odd fill of a closed ring of 3 to 16,384 points (any orientation,
// self-intersections allowed, points anywhere, also off the mask).
Expected<MakerMask> rasterize_polygon_mask(std::uint64_t width, std::uint64_t height,
                                           std::span<const Point> points, const CancelFlag& cancel);

// A regular polygon of 3, 5 or 6 sides (a vertex up for 3 and 5, flat top
// and bottom for 6, then turned by `rotation_degrees`) with rounded
// corners, its sharp form's bounding box fitted into (fit_width - 1) x
// (fit_height - 1) pixels and centred in the mask. Another side count
// fails at once, before the cancel flag is read.
Expected<MakerMask> polygon_shape_mask(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t fit_width, std::uint64_t fit_height,
                                       std::uint64_t sides, double corner_radius,
                                       double rotation_degrees, const CancelFlag& cancel);

// Sets every empty pixel that no 4-connected path of empty pixels joins to
// the image border.
Expected<MakerMask> fill_mask_holes(std::span<const std::uint8_t> mask, std::uint64_t width,
                                    std::uint64_t height, const CancelFlag& cancel);

// Flips every 4-connected component (of 1s or of 0s, found on the input)
// with fewer pixels than `min_area`; a minimum of 1 or less changes nothing.
Expected<MakerMask> remove_small_components(std::span<const std::uint8_t> mask, std::uint64_t width,
                                            std::uint64_t height, double min_area,
                                            const CancelFlag& cancel);
// The same in the given mask's own bytes, for a caller that is done with
// it; the same failures.
Expected<MakerMask> remove_small_components(MakerMask&& mask, double min_area,
                                            const CancelFlag& cancel);

// Welding: grow by `distance` then shrink by it (offset_mask); a distance
// of 0 or less returns a copy.
Expected<MakerMask> grow_mask(std::span<const std::uint8_t> mask, std::uint64_t width,
                              std::uint64_t height, double distance, const CancelFlag& cancel);

// The pixels reachable from the border through pixels that are transparent
// (negative label) or of `colour` (taken as signed 16 bits, so 0xFFFF
// passes transparent pixels only).
Expected<MakerMask> outside_region_mask(std::span<const std::int16_t> labels, std::uint64_t width,
                                        std::uint64_t height, std::uint16_t colour,
                                        const CancelFlag& cancel);

}  // namespace brelvo::maker
