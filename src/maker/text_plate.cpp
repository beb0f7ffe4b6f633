#include "maker/text_plate.h"

#include <cmath>

#include "maker/distance.h"
#include "maker/maker_mask.h"
#include "maker/vectorize.h"

namespace brelvo::maker {

Expected<PlateRaster> fill_letters_raster(const std::vector<MakerPolygon>& letters, double w,
                                          double h, Point anchor, double room,
                                          const CancelFlag& cancel) {
  PlateRaster raster = plan_plate_raster(w, h, anchor, room);
  // The mask operations refuse a raster beyond 4,096 cells a side; refusing
  // it before the cells are allocated gives the same answer without the
  // memory.
  BRELVO_CHECK(check_mask_size(raster.cols, raster.rows));
  BRELVO_CHECK(fill_plate_raster(raster, letters, cancel));
  return raster;
}

Expected<std::vector<std::uint8_t>> grow_plate_cells(const PlateRaster& raster, double border,
                                                     double smooth, const CancelFlag& cancel) {
  const double cpm = raster.cells_per_mm;
  const double close = smooth > 0 ? smooth : 0;
  BRELVO_TRY(MakerMask grown,
             offset_mask(raster.cells, raster.cols, raster.rows, (border + close) * cpm, cancel));
  if (close == 0) return std::move(grown.bytes);
  BRELVO_TRY(MakerMask closed,
             offset_mask(grown.bytes, raster.cols, raster.rows, -close * cpm, cancel));
  return std::move(closed.bytes);
}

Expected<std::vector<MakerPolygon>> trace_plate_cells(std::span<const std::uint8_t> cells,
                                                      const PlateRaster& raster, double tension,
                                                      const CancelFlag& cancel) {
  const double cpm = raster.cells_per_mm;
  BRELVO_TRY(std::vector<MakerPolygon> polygons,
             vectorize_mask_mm(cells, raster.cols, raster.rows, 1 / cpm,
                               std::fmax(0.05 * cpm, 0.35), tension, 3.0, cancel));
  const Point by{raster.origin.x + static_cast<double>(raster.cols) / (2 * cpm),
                 raster.origin.y + static_cast<double>(raster.rows) / (2 * cpm)};
  const auto move = [by](Contour& contour) {
    for (Point& p : contour) p = {p.x + by.x, p.y + by.y};
  };
  for (MakerPolygon& polygon : polygons) {
    move(polygon.outer);
    for (Contour& hole : polygon.holes) move(hole);
  }
  return polygons;
}

}  // namespace brelvo::maker
