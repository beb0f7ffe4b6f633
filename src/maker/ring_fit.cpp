/*
 * Fits a hanging ring to a product and welds it onto the plate behind its text. Ring settings
 * become a `KeychainRing` whose outer diameter is grown when the wall would be too thin. A ring
 * meant for the text moves to the picture when the text makes no plate, so `settle_text_ring` has
 * to act before `ring_hangs_on_text` is used to choose where the ring goes. For a ring on the
 * text, letters are rasterised, grown into plate cells, combined with the ring as masks and traced
 * back into polygons for the meshes.
 */
#include "maker/ring_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/unicode.h"
#include "maker/product_values.h"
#include "maker/text.h"
#include "maker/text_options.h"
#include "maker/text_plate.h"

namespace brelvo::maker {
namespace {

// Keeps a grown diameter just above the wall test despite rounding, so passing it through
// `printable_ring_outer` again leaves it unchanged.
constexpr double kRingWallSlackMm = 1e-6;
constexpr double kMinRingWallPixels = 1.5;

// The four slots take, in order, the inner diameter, the requested outer one, the grown outer one
// and the resulting wall.
constexpr std::string_view kRingGrownWarning =
    "“Ø lỗ” {} mm gần bằng “Ø gờ ngoài” {} mm nên vòng được nới thành Ø {} "
    "mm để thành vòng còn dày {} mm.";
constexpr std::string_view kRingOnPictureWarning =
    "Vòng móc được gắn vào hình vì chưa có đế chữ để gắn (chưa nhập chữ hoặc đế chữ đang tắt).";

double v(const MakerValues& values, std::string_view id) {
  return maker_number(values, id);
}

const json::Json* member(const json::Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

double number_or(const json::Json& option, const char* name, double fallback) {
  const json::Json* value = member(option, name);
  return value && value->is_number() ? value->get<double>() : fallback;
}

// Blank or missing text gives no plate. A `plateOn` that is absent or not a boolean counts as on;
// only an explicit false turns the plate off.
bool makes_plate(const std::optional<json::Json>& text) {
  if (!text || !text->is_object()) return false;
  const json::Json* s = member(*text, "s");
  if (s == nullptr || !s->is_string() || unicode::is_blank(s->get_ref<const std::string&>()))
    return false;
  // A plate standing on the picture would carry the ring in mid air.
  if (text_lies_on_picture(*text)) return false;
  const json::Json* on = member(*text, "plateOn");
  return !(on && on->is_boolean() && !on->get<bool>());
}

struct Box {
  double x0, y0, x1, y1;
};

// With no points the box stays inverted, from +infinity to -infinity.
Box letters_box(const std::vector<MakerPolygon>& letters) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Box box{inf, inf, -inf, -inf};
  for (const MakerPolygon& polygon : letters) {
    for (const Point& p : polygon.outer) {
      box.x0 = std::fmin(box.x0, p.x), box.y0 = std::fmin(box.y0, p.y);
      box.x1 = std::fmax(box.x1, p.x), box.y1 = std::fmax(box.y1, p.y);
    }
  }
  return box;
}

}  // namespace

double printable_ring_outer(double outer, double inner, double mm_per_px) {
  if (outer >= inner + 2 * kPrintableRingWallMm) return outer;
  // The pixel size matters only once the wall is known to be too thin. With inner 4, 1 mm per
  // pixel and a printable wall below 1.5, the wall is 1.5 and the result 7.000001.
  const double wall = std::fmax(kPrintableRingWallMm, kMinRingWallPixels * mm_per_px);
  return inner + 2 * wall + kRingWallSlackMm;
}

KeychainRing keychain_ring_of(const MakerValues& values, double mm_per_px,
                              std::vector<std::string>& warnings) {
  KeychainRing ring{v(values, "ringOuterD"),  v(values, "ringInnerD"), v(values, "ringAngle"),
                    v(values, "ringOverlap"), v(values, "ringH"),      v(values, "baseH")};
  const double outer = printable_ring_outer(ring.outer_diameter, ring.inner_diameter, mm_per_px);
  // Exact comparison works because an acceptable diameter comes back untouched.
  if (outer != ring.outer_diameter) {
    warnings.push_back(fill_warning(kRingGrownWarning, {ring.inner_diameter, ring.outer_diameter,
                                                        outer, (outer - ring.inner_diameter) / 2}));
    ring.outer_diameter = outer;
  }
  return ring;
}

bool ring_hangs_on_text(const MakerValues& values) {
  return maker_flag(values, "ringOn") && maker_text(values, "ringTren") == "chu";
}

MakerValues settle_text_ring(MakerValues values, const std::optional<json::Json>& text,
                             std::vector<std::string>& warnings) {
  // Rewriting `ringTren` makes `ring_hangs_on_text` false for the returned values.
  if (ring_hangs_on_text(values) && !makes_plate(text)) {
    values["ringTren"] = "hinh";
    warnings.push_back(std::string(kRingOnPictureWarning));
  }
  return values;
}

Status emit_text_with_ring(const json::Json& option, std::span<const std::uint8_t> font,
                           const std::vector<MakerPolygon>& picture, double tension,
                           KeychainRing ring, const std::string& base_colour,
                           std::vector<MakerPart>& parts, const CancelFlag& cancel) {
  BRELVO_TRY(MakerTextLayout layout, layout_maker_text(font, option, cancel));
  // The plate is built below together with the ring, so the geometry is asked for letters alone.
  json::Json letters_only = option;
  letters_only["plateOn"] = false;
  BRELVO_TRY(MakerTextGeometry geometry,
             build_maker_text(layout, letters_only, picture, tension, cancel));
  const double border = number_or(option, "plateW", 1.2);
  // A negative smoothing counts as 0, so it cannot shrink the room computed below.
  const double smooth = std::fmax(number_or(option, "plateSmooth", 0), 0.0);
  const double plate_h = number_or(option, "plateH", 2);
  const double text_h = number_or(option, "textH", 1.2);
  const Box box = letters_box(geometry.letters);
  const Point anchor{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
  // Room around the plate for the whole ring and its weld.
  const double room = border + smooth + ring.outer_diameter + ring.overlap + 1;
  BRELVO_TRY(PlateRaster raster, fill_letters_raster(geometry.letters, layout.width, layout.height,
                                                     anchor, room, cancel));
  BRELVO_TRY(std::vector<std::uint8_t> plate_cells,
             grow_plate_cells(raster, border, smooth, cancel));
  // The ring sits on the text plate here, so the plate height replaces the `baseH` read from the
  // settings.
  ring.base_height = plate_h;
  BRELVO_TRY(KeychainMasks masks, build_keychain_masks(plate_cells, raster.cols, raster.rows,
                                                       1 / raster.cells_per_mm, ring, cancel));
  // The plate is traced from the mask made with the ring, not from `plate_cells`.
  BRELVO_TRY(std::vector<MakerPolygon> plate,
             trace_plate_cells(masks.outline_mask, raster, tension, cancel));
  BRELVO_CHECK(emit_part_mesh(parts, "Chu-de", base_colour, plate, 0, plate_h, "chude", cancel));
  if (masks.ring_mask) {
    BRELVO_TRY(std::vector<MakerPolygon> own,
               trace_plate_cells(*masks.ring_mask, raster, tension, cancel));
    // A separate ring part is never taller than the plate.
    BRELVO_CHECK(emit_part_mesh(parts, "Moc-treo", base_colour, own, 0,
                                std::fmin(ring.ring_height, plate_h), "base", cancel));
  }
  // Letters start at the plate's top: with the defaults they span 2 to 3.2.
  return emit_part_mesh(parts, "Chu", base_colour, geometry.letters, plate_h, plate_h + text_h,
                        "chu", cancel);
}

}  // namespace brelvo::maker
