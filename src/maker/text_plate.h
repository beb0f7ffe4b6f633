// The text plate's raster steps, shared by the maker text and the keychain
// ring hung on the text: the plate cells (the letters filled in and grown
// by the plate border, closed by the smoothing radius "Bo viền đế chữ" so
// that the notches between letters fill with round corners), and their
// tracing into millimetre polygons placed where the raster lies.
// Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/polygon.h"
#include "maker/text.h"

namespace brelvo::maker {

// The raster planned around the letters (`plan_plate_raster` with room for
// the border, the smoothing and `extra` millimetres), checked against the
// mask size limit, with the letters filled in.
Expected<PlateRaster> fill_letters_raster(const std::vector<MakerPolygon>& letters, double w,
                                          double h, Point anchor, double room,
                                          const CancelFlag& cancel);

// The filled cells grown by `border` mm, then closed by `smooth` mm (grown
// by it and shrunk back); a smoothing of 0 or less leaves the growth alone.
Expected<std::vector<std::uint8_t>> grow_plate_cells(const PlateRaster& raster, double border,
                                                     double smooth, const CancelFlag& cancel);

// Traces a mask of the raster's size into polygons in millimetres, at the
// raster's place.
Expected<std::vector<MakerPolygon>> trace_plate_cells(std::span<const std::uint8_t> cells,
                                                      const PlateRaster& raster, double tension,
                                                      const CancelFlag& cancel);

}  // namespace brelvo::maker
