/*
 * Builds the base of a product as stacked slabs: plain, with a charm socket, or with a grid of
 * stud holes in its lowest layer. `build_lego_socket` chooses among the three; the grid path reads
 * the `LegoLayout` carried by the context, prepares one mask for the hole layer, then emits a mesh
 * part for each slab between sorted heights. Masks are row-major bytes with row 0 at the top, so
 * lengths in millimetres are divided by the scale `s` and upward moves are subtracted from y.
 * Errors end the build, while a hollow or groove that does not fit adds a warning and is left out.
 */
#include "maker/lego.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "maker/distance.h"
#include "maker/mask_ops.h"
#include "maker/product_values.h"
#include "maker/vectorize.h"

namespace brelvo::maker {
namespace {

constexpr const char* kCancelText = "Đã hủy dựng Maker.";
constexpr std::string_view kHollowWarning =
    "Khoét rỗng đế không để lại vách nào — giảm “Dày thành quanh lỗ” hoặc tăng “Kích thước cạnh "
    "dài”.";
// The placeholders are filled in this order: groove radius, least thickness needed, present
// thickness.
constexpr std::string_view kGrooveWarning =
    "Rãnh bán kính {} mm không vừa: mép dưới rãnh phải cao hơn nóc lỗ cắm 2 mm để lỗ ở mép không "
    "cắt đứt sản phẩm. Cần “Dày đế / thân” ít nhất {} mm (đang {} mm) — hoặc giảm “Bán kính rãnh” "
    "/ “Sâu lỗ cắm”.";

double v(const MakerValues& values, std::string_view id) {
  return maker_number(values, id);
}

// The grid origin: the mean column and row index of the set pixels, moved
// by the grid offsets (y offset upwards, towards row 0).
struct GridOrigin {
  std::uint64_t count = 0;
  double cx = 0;
  double cy = 0;
};

GridOrigin grid_origin(std::span<const std::uint8_t> outline, std::uint64_t width, double s,
                       const MakerValues& values) {
  GridOrigin origin;
  double sum_x = 0, sum_y = 0;
  for (std::size_t k = 0; k < outline.size(); ++k) {
    if (outline[k] == 0) continue;
    // Pixels are weighted by their byte, so for a mask of 0 and 1 this is a plain count and mean.
    origin.count += outline[k];
    sum_x += static_cast<double>(k % width) * outline[k];
    sum_y += static_cast<double>(k / width) * outline[k];
  }
  // Avoids a division by zero; `layout_lego_grid` recognises the empty outline by the count.
  if (origin.count == 0) return origin;
  // Offsets are turned from millimetres into pixels: an offset of 2 at 0.1 mm per pixel moves the
  // origin by 20 pixels.
  origin.cx = sum_x / static_cast<double>(origin.count) + v(values, "legoOffX") / s;
  origin.cy = sum_y / static_cast<double>(origin.count) - v(values, "legoOffY") / s;
  return origin;
}

// Casting NaN or a value outside the target range is undefined in C++, so those cases are settled
// before the cast, which then truncates towards zero.
std::int32_t saturating_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// "tu" keeps one cell in four, "nua" every second one like a chessboard, any other text all of
// them. Negative indexes work too: -3 % 2 is -1, which is not 0 and so counts as odd.
bool keeps_cell(const std::string& thinning, std::int64_t i, std::int64_t j) {
  if (thinning == "tu") return i % 2 == 0 && j % 2 == 0;
  if (thinning == "nua") return (i + j) % 2 == 0;
  return true;
}

// True when an outline pixel centre lies within rho of (x, y).
bool cell_touches(std::span<const std::uint8_t> outline, std::uint64_t width, std::uint64_t height,
                  double x, double y, double rho) {
  // The pixel box around the circle, cut to the image, so that only nearby pixels are tested.
  const double c0 = std::max(std::floor(x - rho), 0.0);
  const double c1 = std::min(std::ceil(x + rho), static_cast<double>(width) - 1);
  const double r0 = std::max(std::floor(y - rho), 0.0);
  const double r1 = std::min(std::ceil(y + rho), static_cast<double>(height) - 1);
  // The negated comparisons also hold for NaN, so the casts to unsigned below only see bounds from
  // 0 upwards.
  if (!(c0 <= c1) || !(r0 <= r1)) return false;
  const double rho2 = rho * rho;
  for (auto row = static_cast<std::uint64_t>(r0); row <= static_cast<std::uint64_t>(r1); ++row) {
    for (auto col = static_cast<std::uint64_t>(c0); col <= static_cast<std::uint64_t>(c1); ++col) {
      if (outline[row * width + col] == 0) continue;
      const double dx = static_cast<double>(col) + 0.5 - x;
      const double dy = static_cast<double>(row) + 0.5 - y;
      if (dx * dx + dy * dy <= rho2) return true;
    }
  }
  return false;
}

void or_into(std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& source) {
  const std::size_t n = std::min(target.size(), source.size());
  // Only the value 1 counts as set, and the result is 0 or 1. If the lengths differ, the rest of
  // `target` stays as it was.
  for (std::size_t k = 0; k < n; ++k) target[k] = (target[k] == 1 || source[k] == 1) ? 1 : 0;
}

// IEEE 754 total order of doubles as an integer key.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Stacks two parts: the lower one has the socket cut out, the upper one uses the full outline, and
// its underside closes the socket from above.
Status charm_socket_base(const BaseBuildContext& ctx, const CharmSocket& socket,
                         std::vector<MakerPart>& parts, double z0, double z1, double depth) {
  const MaskBytes m = mask_subtract(ctx.outline, socket.socket_mask);
  // Adding the ring as a hole keeps its exact points. The traced mask is used only when no polygon
  // can take the ring.
  std::optional<std::vector<MakerPolygon>> exact =
      region_filter_by_points(*ctx.outline_polygons, socket.socket_ring);
  BRELVO_TRY(std::vector<MakerPolygon> traced, trace_mask(ctx.tracing, m, *ctx.cancel));
  const std::vector<MakerPolygon>& layer = exact ? *exact : traced;
  BRELVO_CHECK(
      emit_part_mesh(parts, "De-o", ctx.base_color, layer, z0, z0 + depth, "base", *ctx.cancel));
  return emit_part_mesh(parts, "De", ctx.base_color, *ctx.outline_polygons, z0 + depth, z1, "base",
                        *ctx.cancel);
}

// Offsets 0.5, 1.5, -0.5, 2.5, -1.5, ... of the lines between stud rows.
double tab_offset(int n) {
  if (n == 0) return 0.5;
  // The integer division comes before the 0.5 is added: n = 1 gives 2 / 2 + 0.5 = 1.5 and n = 3
  // gives 2.5.
  if (n % 2 == 1) return (n + 1) / 2 + 0.5;
  // n = 2 gives -(3 / 2) + 0.5 = -0.5 and n = 4 gives -1.5, so the search moves outwards on
  // alternating sides.
  return -((n + 1) / 2) + 0.5;
}

// Adds at most one tab on the right and one at the top of the outline, each a neck followed by a
// head at least as wide. Each side tries the lines between stud rows, nearest the origin first,
// and stops at the first whose band meets the outline.
Status add_tabs(const BaseBuildContext& ctx, std::vector<std::uint8_t>& layer) {
  const MakerValues& values = *ctx.values;
  const double s = ctx.tracing.mm_per_px;
  const std::uint64_t W = ctx.tracing.width, H = ctx.tracing.height;
  // The material between two neighbouring holes, less a further 0.6 mm, limits the tab's width: a
  // pitch of 8 with holes of 4.8 leaves 2.6. Below 0.4 mm no tabs are added, and no warning is
  // given.
  const double gap = std::max(v(values, "legoPitch") - v(values, "legoHoleD"), 0.0) - 0.6;
  if (gap < 0.4) return {};
  const double tab_mm = std::min(gap, std::max(v(values, "legoTaiW"), 0.4));
  const double wt = tab_mm / s;
  const double wn = std::min(tab_mm, std::max(v(values, "legoTaiCo"), 0.4)) / s;
  const double len = std::max(v(values, "legoTaiL"), 1.0) / s;
  const double pitch = std::max(v(values, "legoPitch"), 1.0) / s;
  const GridOrigin origin = grid_origin(ctx.outline, W, s, values);
  const CancelFlag& cancel = *ctx.cancel;
  for (int n = 0; n < 24; ++n) {
    const double yl = origin.cy + tab_offset(n) * pitch;
    const double lo = std::floor(yl - wt / 2), hi = std::ceil(yl + wt / 2);
    // A band wholly outside the image is passed over, which keeps the clamped bounds below within
    // the rows of the mask.
    if (hi < 0 || lo >= static_cast<double>(H)) continue;
    const auto r0 = static_cast<std::uint64_t>(std::max(lo, 0.0));
    const auto r1 = static_cast<std::uint64_t>(std::min(hi, static_cast<double>(H) - 1));
    std::optional<std::uint64_t> bx;
    for (std::uint64_t row = r0; row <= r1; ++row) {
      for (std::uint64_t col = 0; col < W; ++col) {
        // Looks for the rightmost set pixel over the whole width of the head, not just on the
        // centre line, so that the tab is placed from the furthest edge in its band.
        if (ctx.outline[row * W + col] != 0 && (!bx || col > *bx)) bx = col;
      }
    }
    if (!bx) continue;
    const double x = static_cast<double>(*bx);
    // The neck starts 1 mm inside the edge to overlap the material and ends 1.5 mm outside, where
    // the head begins. At 0.1 mm per pixel it runs from x - 10 to x + 15.
    BRELVO_CHECK(
        add_box_to_mask(layer, W, H, {x - 1 / s, yl - wn / 2, x + 1.5 / s, yl + wn / 2}, cancel));
    BRELVO_CHECK(add_box_to_mask(
        layer, W, H, {x + 1.5 / s, yl - wt / 2, x + 1.5 / s + len, yl + wt / 2}, cancel));
    break;
  }
  // The same search turned by a quarter: the bands are now columns, and the edge sought is the
  // topmost set row.
  for (int n = 0; n < 24; ++n) {
    const double xl = origin.cx + tab_offset(n) * pitch;
    const double lo = std::floor(xl - wt / 2), hi = std::ceil(xl + wt / 2);
    if (hi < 0 || lo >= static_cast<double>(W)) continue;
    const auto c0 = static_cast<std::uint64_t>(std::max(lo, 0.0));
    const auto c1 = static_cast<std::uint64_t>(std::min(hi, static_cast<double>(W) - 1));
    std::optional<std::uint64_t> by;
    // Rows are scanned from the top, so the first hit is the answer; `!by` ends the outer loop,
    // which the inner `break` does not leave.
    for (std::uint64_t row = 0; row < H && !by; ++row) {
      for (std::uint64_t col = c0; col <= c1; ++col) {
        if (ctx.outline[row * W + col] != 0) {
          by = row;
          break;
        }
      }
    }
    if (!by) continue;
    const double y = static_cast<double>(*by);
    // Outwards is towards smaller y here, so the neck reaches from 1 mm below the edge to 1.5 mm
    // above it.
    BRELVO_CHECK(
        add_box_to_mask(layer, W, H, {xl - wn / 2, y - 1.5 / s, xl + wn / 2, y + 1 / s}, cancel));
    BRELVO_CHECK(add_box_to_mask(
        layer, W, H, {xl - wt / 2, y - 1.5 / s - len, xl + wt / 2, y - 1.5 / s}, cancel));
    break;
  }
  return {};
}

// The hollow tubes with their slits, or the plain hole layer when nothing
// of them would be left.
Status hollow_layer(const BaseBuildContext& ctx, const LegoLayout& layout,
                    std::vector<std::uint8_t>& layer) {
  const MakerValues& values = *ctx.values;
  const double s = ctx.tracing.mm_per_px;
  const std::uint64_t W = ctx.tracing.width, H = ctx.tracing.height;
  const CancelFlag& cancel = *ctx.cancel;
  const double wall = std::max(v(values, "legoWall"), 0.1) / s;
  // The grown holes supply the tube walls and the shrunk outline marks the rim. Only `grip_mask`
  // is grown, so cells skipped by the thinning get no tube.
  BRELVO_TRY(MakerMask grown, offset_mask(layout.grip_mask, W, H, wall, cancel));
  BRELVO_TRY(MakerMask eroded, offset_mask(ctx.outline, W, H, -wall, cancel));
  std::vector<std::uint8_t> hollow =
      collect_lego_items(ctx.outline, layout, grown.bytes, eroded.bytes);
  if (maker_flag(values, "legoXeOn")) {
    // `a` is half the slit's width, `b` half its length: wall, hole radius and 0.4 mm, so that the
    // slit passes right through the tube wall. A wall of 1 and a hole of 4.8 give 1 + 2.4 + 0.4 =
    // 3.8 mm.
    const double a = std::max(v(values, "legoXeW"), 0.1) / s / 2;
    const double b =
        (std::max(v(values, "legoWall"), 0.1) + std::max(v(values, "legoHoleD") / 2, 0.2) + 0.4) /
        s;
    std::vector<std::uint8_t> slits(hollow.size(), 0);
    // Two crossed boxes at each kept centre open the tube on four sides.
    for (const Point& c : layout.grip_centres) {
      BRELVO_CHECK(add_box_to_mask(slits, W, H, {c.x - b, c.y - a, c.x + b, c.y + a}, cancel));
      BRELVO_CHECK(add_box_to_mask(slits, W, H, {c.x - a, c.y - b, c.x + a, c.y + b}, cancel));
    }
    for (std::size_t k = 0; k < hollow.size(); ++k) {
      if (slits[k]) hollow[k] = 0;
    }
  }
  // `layer` arrives holding the plain hole layer and is replaced only if enough material is left;
  // otherwise it stays and a warning is added.
  if (mask_sum(hollow) > 4) {
    layer = std::move(hollow);
  } else {
    ctx.warnings->push_back(std::string(kHollowWarning));
  }
  return {};
}

// Cuts the height from z0 to z1 at the top of the holes and along the groove's curve, then
// extrudes each slab from one mask. The hole layer must be complete before the slab loop, which
// only reads it.
Status lego_base(const BaseBuildContext& ctx, std::vector<MakerPart>& parts, double z0, double z1) {
  const MakerValues& values = *ctx.values;
  const CancelFlag& cancel = *ctx.cancel;
  const double s = ctx.tracing.mm_per_px;
  const std::uint64_t W = ctx.tracing.width, H = ctx.tracing.height;
  // A null pointer and a pointer to an empty optional both mean that there is no grid; the base is
  // then built without holes.
  const LegoLayout* layout = ctx.lego && *ctx.lego ? &**ctx.lego : nullptr;
  const double hole_h = std::max(v(values, "legoHoleH"), 0.1);
  // At least 0.2 mm of material stays above the holes: a base of 3 mm with a hole depth of 5 gives
  // t = 2.8.
  const double t = layout ? std::max(std::min((z1 - z0) - 0.2, hole_h), 0.0) : 0.0;
  const bool hole_layer = layout && t > 0.05;
  const bool hollow = maker_flag(values, "legoRong");

  std::vector<std::uint8_t> layer;
  if (hole_layer) {
    layer = mask_subtract(ctx.outline, layout->clear_mask);
    if (hollow) BRELVO_CHECK(hollow_layer(ctx, *layout, layer));
    // Tabs are added after hollowing, because `hollow_layer` replaces the whole mask and would
    // drop them.
    if (maker_flag(values, "legoTaiOn")) BRELVO_CHECK(add_tabs(ctx, layer));
  }

  double R = maker_flag(values, "legoRanhOn") ? std::max(v(values, "legoRanhR"), 0.1) : 0.0;
  // The groove has to lie between 2 mm above the holes and 0.05 mm below the top. With z0 = 0, z1
  // = 8 and t = 2 that is 4 to 7.95, room for a radius of up to 1.975.
  const double lo = z0 + t + 2, hi = z1 - 0.05;
  // A positive height is measured from z0; otherwise the groove is centred in its range.
  double zc = v(values, "legoRanhZ") > 0 ? z0 + v(values, "legoRanhZ") : (lo + hi) / 2;
  // On a thin base `hi - lo` can be negative, so this branch is also taken without a groove; the
  // inner test keeps that case from adding a warning.
  if (2 * R > hi - lo) {
    if (R > 0) {
      ctx.warnings->push_back(
          fill_warning(kGrooveWarning, {R, 2 * R + hole_h + 2 + 0.05, z1 - z0}));
    }
    R = 0;
  } else {
    // Shifts the centre until the whole circle lies in the range, which is possible because the
    // diameter fits.
    zc = std::min(hi - R, std::max(lo + R, zc));
  }

  std::vector<double> levels = {z0, z1};
  if (hole_layer) levels.push_back(z0 + t);
  if (R > 0) {
    // One step per 0.12 mm of groove height, held to 6 to 16: R = 0.5 gives 9 steps, while R = 1
    // would give 17 and gets 16. The loop adds both ends, so there are n + 1 levels.
    const int n = static_cast<int>(std::clamp(std::ceil(2 * R / 0.12), 6.0, 16.0));
    for (int k = 0; k <= n; ++k) levels.push_back(zc - R + k * 2 * R / n);
  }
  // The integer keys order any double, even NaN, for which a plain `<` would break the sort's
  // precondition.
  std::stable_sort(levels.begin(), levels.end(),
                   [](double a, double b) { return total_order_key(a) < total_order_key(b); });

  for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
    const double za = levels[i], zb = levels[i + 1];
    // Passes over gaps between equal or nearly equal levels, which would give flat slabs.
    if (zb - za < 0.02) continue;
    const double zm = (za + zb) / 2;
    // The groove's depth at the slab's middle is half the chord of its circle: with R = 1 and a
    // middle 0.6 away from the centre it is 0.8 mm. The comparison keeps the root's argument
    // positive and gives 0 outside the groove.
    const double e =
        R > 0 && R > std::fabs(zm - zc) ? std::sqrt(R * R - (zm - zc) * (zm - zc)) / s : 0.0;
    // The top of the holes is itself a level, so no slab lies on both sides of it and its middle
    // decides for the whole slab.
    const bool in_holes = hole_layer && zm < z0 + t;
    std::span<const std::uint8_t> source =
        in_holes ? std::span<const std::uint8_t>(layer) : ctx.outline;
    std::vector<std::uint8_t> slab;
    if (e > 1e-9) {
      BRELVO_TRY(MakerMask shrunk, offset_mask(ctx.outline, W, H, -e, cancel));
      slab = mask_intersect(source, shrunk.bytes);
    } else {
      slab.assign(source.begin(), source.end());
    }
    if (mask_sum(slab) < 4) continue;
    const bool last = i + 2 == levels.size();
    std::vector<MakerPolygon> traced;
    const std::vector<MakerPolygon>* polygons = ctx.outline_polygons;
    // The top slab, when no groove cuts it, takes the given outline polygons instead of a traced
    // mask, so its edge is exactly theirs. It is never a hole slab, since `t` leaves 0.2 mm above
    // the holes.
    if (!(last && e <= 1e-9)) {
      BRELVO_TRY(traced, trace_mask(ctx.tracing, slab, cancel));
      polygons = &traced;
    }
    const char* id = in_holes ? (hollow ? "De-ong" : "De-lo") : "De";
    BRELVO_CHECK(emit_part_mesh(parts, id, ctx.base_color, *polygons, za, zb, "base", cancel));
  }
  return {};
}

}  // namespace

Expected<std::vector<MakerPolygon>> trace_mask(const TracingSettings& tracing,
                                               std::span<const std::uint8_t> mask,
                                               const CancelFlag& cancel) {
  return vectorize_mask_mm(mask, tracing.width, tracing.height, tracing.mm_per_px, tracing.eps,
                           tracing.tension, tracing.min_area, cancel);
}

// Here the bytes cover only the piece's own box, unlike in `trace_mask`, so the window and the
// canvas size are both passed on.
Expected<std::vector<MakerPolygon>> trace_piece(const TracingSettings& tracing,
                                                const MaskPiece& piece, const CancelFlag& cancel) {
  return vectorize_window_mm(piece.bytes, piece.window, tracing.width, tracing.height,
                             tracing.mm_per_px, tracing.eps, tracing.tension, tracing.min_area,
                             cancel);
}

// An empty result is no error: it means that the grid is off, the outline has too few pixels or no
// cell touches it. Otherwise kept cells put a disc of radius r into both masks, and skipped cells
// a disc of radius r + c into `clear_mask` alone.
Expected<std::optional<LegoLayout>> layout_lego_grid(std::span<const std::uint8_t> outline,
                                                     std::uint64_t width, std::uint64_t height,
                                                     double mm_per_px, const MakerValues& values,
                                                     const CancelFlag& cancel) {
  using Result = std::optional<LegoLayout>;
  if (!maker_flag(values, "legoOn") || outline.empty()) return Result();
  const double s = mm_per_px;
  const GridOrigin origin = grid_origin(outline, width, s, values);
  if (origin.count < kMaterialPixels) return Result();
  const double p = std::max(v(values, "legoPitch"), 1.0) / s;
  const double r = std::max(v(values, "legoHoleD") * 0.5, 0.2) / s;
  const double c = std::max(v(values, "legoHoDu"), 0.0) / s;
  // Enough cells to span the image from an origin anywhere inside it; the loops add two on each
  // side. A width of 400 with p = 80 gives 5, so i runs from -7 to 7. The saturation keeps the
  // loop bounds from overflowing.
  const std::int64_t nx = saturating_int32(std::ceil(static_cast<double>(width) / p));
  const std::int64_t ny = saturating_int32(std::ceil(static_cast<double>(height) / p));
  const std::string thinning = maker_text(values, "legoThua");
  std::vector<Point> kept, skipped;
  for (std::int64_t j = -ny - 2; j <= ny + 2; ++j) {
    if (cancel.is_cancelled()) return unexpected(std::string(kCancelText));
    for (std::int64_t i = -nx - 2; i <= nx + 2; ++i) {
      const bool keep = keeps_cell(thinning, i, j);
      const double x = origin.cx + static_cast<double>(i) * p;
      const double y = origin.cy + static_cast<double>(j) * p;
      // Each cell is tested with the radius its disc is drawn with later, so a skipped cell can
      // count although a kept one at the same place would not.
      if (!cell_touches(outline, width, height, x, y, keep ? r : r + c)) continue;
      (keep ? kept : skipped).push_back({x, y});
    }
  }
  if (kept.empty() && skipped.empty()) return Result();
  LegoLayout layout;
  layout.clear_mask.assign(width * height, 0);
  layout.grip_mask.assign(width * height, 0);
  for (const Point& centre : kept) {
    BRELVO_TRY(MakerMask disc, rasterize_disc_mask(width, height, centre.x, centre.y, r, cancel));
    or_into(layout.clear_mask, disc.bytes);
    or_into(layout.grip_mask, disc.bytes);
  }
  for (const Point& centre : skipped) {
    BRELVO_TRY(MakerMask disc,
               rasterize_disc_mask(width, height, centre.x, centre.y, r + c, cancel));
    or_into(layout.clear_mask, disc.bytes);
  }
  // Discs at the rim reach past the outline; the intersection confines both masks to it.
  layout.clear_mask = mask_intersect(layout.clear_mask, outline);
  layout.grip_mask = mask_intersect(layout.grip_mask, outline);
  layout.grip_centres = std::move(kept);
  return Result(std::move(layout));
}

// The box is merged into the mask and pixels already set stay set, which lets necks, heads and
// crossed slits overlap.
Status add_box_to_mask(std::vector<std::uint8_t>& mask, std::uint64_t width, std::uint64_t height,
                       const MaskBox& box, const CancelFlag& cancel) {
  BRELVO_TRY(MakerMask rect, rounded_rect_mask(width, height, box, 0, cancel));
  or_into(mask, rect.bytes);
  return {};
}

namespace {

// Some edge of `ring` crosses or touches some edge of `other`.
bool rings_meet(const Contour& ring, const Contour& other) {
  // The sign of the cross product: 1 or -1 for the two sides of the line through a and b, 0 for a
  // point on it.
  const auto side = [](const Point& a, const Point& b, const Point& p) {
    const double turn = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return (turn > 0) - (turn < 0);
  };
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    for (std::size_t j = 0; j < other.size(); ++j) {
      const Point& c = other[j];
      const Point& d = other[(j + 1) % other.size()];
      // Edges whose boxes are apart cannot meet. This also settles edges on one common line, for
      // which all four sides below are 0 even when they lie far apart.
      if (std::max(c.x, d.x) < std::min(a.x, b.x) || std::max(a.x, b.x) < std::min(c.x, d.x) ||
          std::max(c.y, d.y) < std::min(a.y, b.y) || std::max(a.y, b.y) < std::min(c.y, d.y))
        continue;
      // A product of 0 counts as well, so edges that merely touch at an end point are reported.
      if (side(a, b, c) * side(a, b, d) <= 0 && side(c, d, a) * side(c, d, b) <= 0) return true;
    }
  }
  return false;
}

}  // namespace

// Returns a copy in which the first polygon that wholly contains the ring has it as a further
// hole, or nothing when none does; the input stays unchanged.
std::optional<std::vector<MakerPolygon>> region_filter_by_points(
    const std::vector<MakerPolygon>& polygons, const Contour& ring) {
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const MakerPolygon& polygon = polygons[i];
    const bool inside = std::all_of(ring.begin(), ring.end(), [&](const Point& p) {
      return point_in_contour(p, polygon.outer);
    });
    if (!inside) continue;
    const bool in_hole =
        std::any_of(polygon.holes.begin(), polygon.holes.end(), [&](const Contour& hole) {
          return std::any_of(ring.begin(), ring.end(),
                             [&](const Point& p) { return point_in_contour(p, hole); });
        });
    if (in_hole) continue;
    // A ring whose points lie inside may still leave the outer contour
    // between them, or pass round a hole: a hole that crossed its region
    // folds the caps and opens the walls.
    const bool meets =
        rings_meet(ring, polygon.outer) ||
        std::any_of(polygon.holes.begin(), polygon.holes.end(), [&](const Contour& hole) {
          // Once no edges meet, a hole lies either wholly inside the ring or wholly outside, so
          // testing its first point is enough.
          return rings_meet(ring, hole) || (!hole.empty() && point_in_contour(hole[0], ring));
        });
    if (meets) continue;
    std::vector<MakerPolygon> out = polygons;
    out[i].holes.push_back(ring);
    return out;
  }
  return std::nullopt;
}

// Keeps outline pixels outside the cleared holes that belong to a tube wall, within the grown
// holes, or to the rim, which the erosion removed.
std::vector<std::uint8_t> collect_lego_items(std::span<const std::uint8_t> outline,
                                             const LegoLayout& layout,
                                             std::span<const std::uint8_t> grown_holes,
                                             std::span<const std::uint8_t> eroded_outline) {
  std::vector<std::uint8_t> out(outline.size(), 0);
  // Only indexes present in all four masks are judged; the others stay 0.
  const std::size_t n = std::min(
      {outline.size(), layout.clear_mask.size(), grown_holes.size(), eroded_outline.size()});
  for (std::size_t k = 0; k < n; ++k) {
    out[k] = outline[k] == 1 && layout.clear_mask[k] == 0 &&
                     (grown_holes[k] != 0 || eroded_outline[k] == 0)
                 ? 1
                 : 0;
  }
  return out;
}

// A charm socket takes precedence over the "lego" mode. When its usable depth is 0.05 mm or less
// it is passed over, and the mode decides as if there were none.
Status build_lego_socket(const BaseBuildContext& ctx, std::vector<MakerPart>& parts, double z0,
                         double z1) {
  if (ctx.charm && *ctx.charm && (*ctx.charm)->socket) {
    const CharmSocket& socket = *(*ctx.charm)->socket;
    // Keeps 0.2 mm of base above the socket: a base of 3 mm limits a socket depth of 4 to 2.8.
    const double room = (z1 - z0) - 0.2;
    const double depth =
        std::isnan(room) ? socket.socket_depth : std::min(socket.socket_depth, room);
    if (depth > 0.05) return charm_socket_base(ctx, socket, parts, z0, z1, depth);
  }
  if (ctx.mode != "lego") {
    return emit_part_mesh(parts, "De", ctx.base_color, *ctx.outline_polygons, z0, z1, "base",
                          *ctx.cancel);
  }
  return lego_base(ctx, parts, z0, z1);
}

}  // namespace brelvo::maker
