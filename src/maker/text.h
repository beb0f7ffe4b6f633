// Maker text and plates: `layout_maker_text` sets a request's text option
// in the maker font (lines, letter spacing, line pitch) as letter polygons
// in millimetres centred on the origin, and `build_maker_text` moves the
// block beside the picture's outline and draws the plate under it (the
// letters rasterised, grown by the plate border and traced back). Both are
// pure apart from reading the cancel flag; the same font bytes and option
// give the same polygons in the native and the WebAssembly build.
// Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "maker/polygon.h"

namespace brelvo::maker {

inline constexpr const char* kInvalidMakerTextText = "INVALID_MAKER_TEXT";
inline constexpr const char* kInvalidMakerFontText = "INVALID_MAKER_FONT";
inline constexpr const char* kEmptyMakerTextText = "EMPTY_MAKER_TEXT";

// The plate raster's cell budget and its density bounds (cells per mm).
inline constexpr std::uint64_t kPlateCellBudget = 4'200'000;
inline constexpr double kPlateMinCellsPerMm = 12;
inline constexpr double kPlateMaxCellsPerMm = 40;

// Letters in millimetres, y up, centred on their own bounding box; outer
// contours counter-clockwise, holes clockwise.
struct MakerTextLayout {
  std::vector<MakerPolygon> polygons;
  double width = 0;
  double height = 0;
};

struct MakerTextGeometry {
  std::vector<MakerPolygon> letters;
  std::vector<MakerPolygon> plate;  // empty when `plateOn` is false
};

// The plate raster of a block: its density and size, and where its lower
// left corner lies (millimetres).
struct PlateRaster {
  double cells_per_mm = 0;
  std::uint64_t cols = 0;
  std::uint64_t rows = 0;
  Point origin;
  std::vector<std::uint8_t> cells;  // row by row, first row on top; 1 inside
};

// The member's value when it is a JSON number, else `fallback`.
double read_maker_text_number(const json::Json& option, std::string_view name, double fallback);

// Lays out any option the geometry program's reading accepts (text_options.h:
// any font, bent lines, the side "on"); the native gate decides which of
// them the native road builds. Fails with "Đã hủy dựng Maker.",
// "INVALID_MAKER_TEXT", "INVALID_MAKER_FONT", "UNSUPPORTED_GLYPH: " + character,
// "EMPTY_MAKER_TEXT" or the failure of contour nesting.
Expected<MakerTextLayout> layout_maker_text(std::span<const std::uint8_t> font,
                                            const json::Json& option, const CancelFlag& cancel);

// The density, size and origin of the plate raster for a block of w x h mm
// centred on `anchor` with the given border (cells left empty).
PlateRaster plan_plate_raster(double w, double h, Point anchor, double border);

// Scanline fill of the letters into the raster, a cell set when its
// centre lies inside a letter polygon (even-odd within each polygon, the
// polygons' cells added up); the cancel flag is read at every row.
Status fill_plate_raster(PlateRaster& raster, const std::vector<MakerPolygon>& letters,
                         const CancelFlag& cancel);

// `tension` is the outline tension of the build's quantise settings.
// Fails with "Đã hủy dựng Maker." and the failures of the mask growth and
// the tracing ("INVALID_MAKER_MASK" for a raster beyond 4,096 cells a side).
Expected<MakerTextGeometry> build_maker_text(const MakerTextLayout& layout,
                                             const json::Json& option,
                                             const std::vector<MakerPolygon>& picture,
                                             double tension, const CancelFlag& cancel);

// NFC form of the text (the text unchanged when it can't be normalised).
std::string normalize_maker_text(std::string_view text);

}  // namespace brelvo::maker
