/*
 * Places a charm button on the back of a figure, warns about dimensions that would not hold and
 * appends the button's solids to the part list. The outline mask gives an anchor in millimetres,
 * measured from the canvas centre with y upwards, and both the checks and the mesh building start
 * from that anchor. The checks only add warnings, so the building step limits the chamfer itself.
 * Flange, neck and peg are all built as stacks of round slabs.
 */
#include "maker/charm.h"

#include <algorithm>
#include <cmath>

#include "maker/distance.h"
#include "maker/masks.h"
#include "maker/portable_trig.h"
#include "maker/product_values.h"

namespace brelvo::maker {
namespace {

constexpr std::string_view kFlangeTooSmall =
    "Ø vành chặn {} mm không lớn hơn Ø cổ {} mm nên không có gì giữ charm lại — nó tuột khỏi "
    "lỗ dép ngay. Vành phải lớn hơn LỖ DÉP, tức lớn hơn cổ ít nhất ~1,5 mm.";
constexpr std::string_view kChamferTooLarge =
    "Vát dẫn hướng {} mm ăn hết phần vành chìa ra ({} mm) nên đầu vành thu về bằng cổ và không "
    "còn bám. Giảm “Vát dẫn hướng mép vành”.";
constexpr std::string_view kButtonOffFigure =
    "Nút charm Ø{} mm không nằm trọn trong lưng charm — nó chìa ra khỏi đường bao. Tăng “Kích "
    "thước cạnh dài”, giảm Ø vành, hoặc đưa “Dời nút ngang/dọc” về gần tâm hơn.";
constexpr std::string_view kPegTooWide =
    "Ø chốt {} mm gần bằng Ø cổ {} mm nên cổ gần như rỗng, chốt sẽ xé cổ khi bấm qua lỗ. Giảm "
    "“Ø chốt cắm” xuống dưới {} mm.";

struct MaskCentre {
  // Sum of the mask values, which equals the number of set pixels only while the mask holds just 0
  // and 1.
  std::uint64_t count = 0;
  double mean_x = 0;
  double mean_y = 0;
};

// Weighted mean of the pixel indices, taken from a row-by-row mask. A mask with nothing set
// returns zeros, so callers must test `count` before using the means.
MaskCentre mask_centre(std::span<const std::uint8_t> mask, std::uint64_t width) {
  MaskCentre centre;
  double sum_x = 0, sum_y = 0;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    if (mask[k] == 0) continue;
    centre.count += mask[k];
    sum_x += static_cast<double>(k % width) * mask[k];
    sum_y += static_cast<double>(k / width) * mask[k];
  }
  if (centre.count > 0) {
    centre.mean_x = sum_x / static_cast<double>(centre.count);
    centre.mean_y = sum_y / static_cast<double>(centre.count);
  }
  return centre;
}

double v(const MakerValues& values, std::string_view id) {
  return maker_number(values, id);
}

}  // namespace

// Counter-clockwise ring with y upwards, starting at angle 0; the starting point is not repeated
// at the end.
Contour charm_circle(double xc, double yc, double radius) {
  Contour ring;
  ring.reserve(kCharmCirclePoints);
  for (int k = 0; k < kCharmCirclePoints; ++k) {
    const double angle = 2 * kPi * k / kCharmCirclePoints;
    ring.push_back({xc + radius * portable_cos(angle), yc + radius * portable_sin(angle)});
  }
  return ring;
}

// Too little material is a success with no anchor, not a failure. Rows grow downwards, so
// `charmOffY` is subtracted and y is flipped. With a width of 200 pixels at 0.1 mm, cx = 120 gives
// x = 2 mm.
Expected<std::optional<CharmAnchor>> charm_anchor_from_mask(std::span<const std::uint8_t> outline,
                                                            std::uint64_t width,
                                                            std::uint64_t height, double mm_per_px,
                                                            const MakerValues& values,
                                                            const CancelFlag& cancel) {
  const MaskCentre centre = mask_centre(outline, width);
  if (centre.count < kMaterialPixels) return std::optional<CharmAnchor>();
  const double s = mm_per_px;
  const double cx = centre.mean_x + v(values, "charmOffX") / s;
  const double cy = centre.mean_y - v(values, "charmOffY") / s;
  CharmAnchor anchor;
  anchor.x = (cx - static_cast<double>(width) / 2) * s;
  anchor.y = (static_cast<double>(height) / 2 - cy) * s;
  if (maker_text(values, "charmGan") == "lien") {
    anchor.separate_button = false;
    return std::optional<CharmAnchor>(std::move(anchor));
  }
  anchor.separate_button = true;
  // The clearance is added to the diameter, so each side gets half: a 3 mm peg with 0.2 mm
  // clearance needs a radius of 1.6 mm.
  const double rs = (v(values, "charmChotD") + v(values, "charmClr")) / 2;
  BRELVO_TRY(MakerMask disc, rasterize_disc_mask(width, height, cx, cy, rs / s, cancel));
  std::uint64_t kept = 0;
  const std::size_t n = std::min(disc.bytes.size(), outline.size());
  disc.bytes.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Keeps the socket within the figure's own material. Only the mask is clipped; the socket's
    // contour stays a full circle.
    disc.bytes[k] = disc.bytes[k] == 1 && outline[k] == 1 ? 1 : 0;
    kept += disc.bytes[k];
  }
  // With fewer than 4 pixels left the anchor has no socket, yet it still asks for a separate
  // button.
  if (kept >= 4) {
    anchor.socket = CharmSocket{std::move(disc.bytes), charm_circle(anchor.x, anchor.y, rs),
                                v(values, "charmChotH") + v(values, "charmClr")};
  }
  return std::optional<CharmAnchor>(std::move(anchor));
}

Status run_charm_checks(const CharmAnchor& anchor, std::span<const std::uint8_t> outline,
                        std::uint64_t width, std::uint64_t height, double mm_per_px,
                        const MakerValues& values, std::vector<std::string>& warnings,
                        const CancelFlag& cancel) {
  const double neck = v(values, "charmCoD");
  const double flange = v(values, "charmVanhD");
  const double chamfer = v(values, "charmVat");
  const double peg = v(values, "charmChotD");
  if (neck + 0.2 >= flange) {
    warnings.push_back(fill_warning(kFlangeTooSmall, {flange, neck}));
  } else {
    const double overhang = (flange - neck) / 2;
    if (chamfer > overhang + 1e-9) {
      warnings.push_back(fill_warning(kChamferTooLarge, {chamfer, overhang}));
    }
  }
  // Once the outline is shrunk by the button's largest radius, testing the single pixel under its
  // centre tells whether the whole disc fits.
  const double d = std::max(flange, neck);
  const double s = mm_per_px;
  BRELVO_TRY(MakerMask shrunk, offset_mask(outline, width, height, -(d / 2 / s), cancel));
  const double px = std::round(static_cast<double>(width) / 2 + anchor.x / s - 0.5);
  const double py = std::round(static_cast<double>(height) / 2 - anchor.y / s - 0.5);
  // Must be tested before the lookup below, because a negative coordinate cannot be cast to an
  // index.
  const bool inside =
      px >= 0 && py >= 0 && px < static_cast<double>(width) && py < static_cast<double>(height);
  if (!inside ||
      shrunk.bytes[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] == 0) {
    warnings.push_back(fill_warning(kButtonOffFigure, {d}));
  }
  // Warns when the neck wall around the peg is 0.4 mm or less per side. A joined button has no
  // peg.
  if (anchor.separate_button && peg >= neck - 0.8) {
    warnings.push_back(fill_warning(kPegTooWide, {peg, neck, neck - 0.8}));
  }
  return {};
}

// `dA` is the diameter at the upper end `zB` and `dB` the one at the lower end `zA`. A tiny
// diameter or a height not above 0.005 adds nothing and still succeeds.
Status emit_frustum_part(std::vector<MakerPart>& parts, double xc, double yc,
                         std::string_view color, const CancelFlag& cancel, std::string_view part_id,
                         double dA, double dB, double zA, double zB) {
  const double h = zB - zA;
  if (dA <= 0.05 || h <= 0.005) return {};
  int count = 1;
  // Equal diameters need one slab; a taper gets 2 to 24 slabs, at most 0.15 mm high until the
  // upper limit is reached.
  if (!(std::fabs(dA - dB) < 0.01))
    count = static_cast<int>(std::clamp(std::ceil(h / 0.15), 2.0, 24.0));
  for (int i = 0; i < count; ++i) {
    const double z0 = zA + i * h / count;
    const double z1 = zA + (i + 1) * h / count;
    // Each slab takes the cone's diameter at its mid-height: from 6 to 8 mm over 0.5 mm, four
    // slabs measure 6.25, 6.75, 7.25 and 7.75.
    const double d = count == 1 ? dA : dB + (i + 0.5) * (dA - dB) / count;
    const std::vector<MakerPolygon> slab = {MakerPolygon{charm_circle(xc, yc, d / 2), {}}};
    BRELVO_CHECK(emit_part_mesh(parts, part_id, color, slab, z0, z1, "base", cancel));
  }
  return {};
}

Status emit_charm_button(std::vector<MakerPart>& parts, const CharmAnchor& anchor,
                         const MakerValues& values, std::string_view color,
                         const CancelFlag& cancel) {
  const double neck = v(values, "charmCoD");
  const double neck_h = v(values, "charmCoH");
  const double flange = v(values, "charmVanhD");
  const double flange_h = v(values, "charmVanhH");
  const double peg = v(values, "charmChotD");
  const double peg_h = v(values, "charmChotH");
  // Limited to the flange's overhang so that the tip never gets narrower than the neck: flange 8,
  // neck 4 and chamfer 3 give 2, hence a tip of 4.
  const double chamfer =
      std::max(std::min(v(values, "charmVat"), std::max((flange - neck) / 2, 0.0)), 0.0);
  const double tip = std::max(flange - 2 * chamfer, 0.1);
  // A button without a separate peg has to be built in place, whatever `charmRap` says.
  const bool assembled = maker_flag(values, "charmRap") || !anchor.separate_button;
  if (assembled) {
    // The figure's back is at z = 0: neck and flange hang below it, with the chamfered tip lowest,
    // and the peg rises above it.
    BRELVO_CHECK(emit_frustum_part(parts, anchor.x, anchor.y, color, cancel, "Charm-vanh", flange,
                                   tip, -(neck_h + flange_h), -neck_h));
    BRELVO_CHECK(emit_frustum_part(parts, anchor.x, anchor.y, color, cancel, "Charm-co", neck, neck,
                                   -neck_h, 0));
    if (anchor.separate_button) {
      BRELVO_CHECK(emit_frustum_part(parts, anchor.x, anchor.y, color, cancel, "Charm-chot", peg,
                                     peg, 0, peg_h));
    }
    return {};
  }
  const double d = std::max(flange, neck);
  // Leaves 6 mm between the button's edge and half the figure's `size` from the anchor: size 40
  // and flange 8 shift it by 30 mm.
  const double x = anchor.x + v(values, "size") / 2 + d / 2 + 6;
  BRELVO_CHECK(
      emit_frustum_part(parts, x, anchor.y, color, cancel, "Charm-vanh", flange, tip, 0, flange_h));
  // The same stack raised to stand on z = 0: heights of 1, 3 and 2 mm put the flange at 0 to 1,
  // the neck at 1 to 4 and the peg at 4 to 6.
  BRELVO_CHECK(emit_frustum_part(parts, x, anchor.y, color, cancel, "Charm-co", neck, neck,
                                 flange_h, flange_h + neck_h));
  BRELVO_CHECK(emit_frustum_part(parts, x, anchor.y, color, cancel, "Charm-chot", peg, peg,
                                 flange_h + neck_h, flange_h + neck_h + peg_h));
  return {};
}

}  // namespace brelvo::maker
