/*
 * Builds a relief in which each colour present on the product ends at its own height.
 * build_band_layers masks the colours, orders them from largest to smallest area, stacks their
 * snapped heights, and hands each one to emit_pieces, which traces the mask and emits meshes
 * between two z values. A band is either a slab that continues under the higher colours or, with
 * bandCore set, a column of base colour with a coloured cap.
 */
#include "maker/bands.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "maker/cancel.h"
#include "maker/keychain_masks.h"
#include "maker/lego.h"
#include "maker/mask_ops.h"
#include "maker/product_values.h"

namespace brelvo::maker {
namespace {

constexpr double kDefaultLayer = 0.2;

// A decimal text such as "0.20", read without the C library so that no
// locale changes it; 0 when it is not one.
double decimal_text(const std::string& text) {
  // Digits gather in value while scale counts the decimals, with one division at the end: "0.20"
  // becomes 20 / 100. A sign, a space, an exponent or a second point makes the whole text 0.
  double value = 0, scale = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (scale != 0) scale *= 10;
      digits = true;
    } else {
      return 0;
    }
  }
  if (!digits) return 0;
  return scale == 0 ? value : value / scale;
}

// The layer height of colour i, as the side-by-side layers read it.
double colour_height(const json::Json& layers, std::size_t i, double art_h) {
  // Keys count from c0. A missing or non-numeric entry falls back to art_h, and fmax also turns a
  // NaN into 0.05.
  if (layers.is_object()) {
    const auto heights = layers.find("heights");
    if (heights != layers.end() && heights->is_object()) {
      const auto it = heights->find("c" + std::to_string(i));
      if (it != heights->end() && it->is_number()) return std::fmax(it->get<double>(), 0.05);
    }
  }
  return std::fmax(art_h, 0.05);
}

struct Band {
  std::size_t colour = 0;
  std::vector<std::uint8_t> own;  // the colour's pixels on the product
  std::uint64_t pixels = 0;
  double top = 0;  // above the level
};

Status emit_pieces(const MakerValues& values, const ProductCanvas& c, std::vector<MakerPart>& parts,
                   const std::string& id, const std::string& colour,
                   const std::vector<std::uint8_t>& mask, double z0, double z1,
                   std::optional<std::string_view> role, const CancelFlag& cancel) {
  std::vector<MaskPiece> pieces;
  if (maker_flag(values, "splitObj")) {
    // The limit grows with the canvas: 1000 x 1000 pixels give 80, unless c.min_area is larger.
    const double limit = std::max(c.min_area, static_cast<double>(c.width * c.height) * 0.00008);
    BRELVO_TRY(pieces, split_mask_pieces(mask, {0, 0, c.width, c.height}, limit, cancel));
  } else {
    pieces.push_back(whole_mask_piece(c.width, c.height, mask));
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_piece(c.tracing, pieces[k], cancel));
    // Pieces are numbered from 1, and only when there are several, so a single piece keeps the
    // plain id.
    const std::string piece_id = pieces.size() > 1 ? id + "-" + std::to_string(k + 1) : id;
    BRELVO_CHECK(emit_part_mesh(parts, piece_id, colour, polygons, z0, z1, role, cancel));
  }
  return {};
}

}  // namespace

// The result is at least one layer: 0.05 on 0.2 layers gives 0.2. The negated test also sends a
// NaN layer height to the default.
double snap_to_layers(double value, double layer_h) {
  if (!(layer_h > 0)) layer_h = kDefaultLayer;
  // A hair over the half, so that 0.3 on 0.2 layers counts as 1.5 layers.
  return layer_h * std::max(1.0, std::round(value / layer_h + 1e-9));
}

double print_layer_height(const MakerValues& values) {
  const double h = decimal_text(maker_text(values, "layerH"));
  // Unreadable text arrives as 0 and takes the default, as does a digit string long enough to
  // overflow to infinity.
  return h > 0 && std::isfinite(h) ? h : kDefaultLayer;
}

bool builds_layer_bands(const MakerValues& values) {
  return maker_flag(values, "layerBand") && maker_text(values, "artMode") == "noi";
}

Status build_band_layers(const MakerValues& values, const ProductCanvas& c,
                         const StackColours& colours, const json::Json& layers, double level,
                         std::vector<MakerPart>& parts, const CancelFlag& cancel) {
  const double L = print_layer_height(values);
  std::vector<Band> bands;
  for (std::size_t i = 0; i < colours.palette.size(); ++i) {
    BRELVO_CHECK(check_maker_cancel(cancel));
    Band band{
        i, colour_mask_within_minus(c.labels, static_cast<std::int16_t>(i), c.outline, c.outside)};
    band.pixels = mask_sum(band.own);
    // A colour with no pixels is dropped before stacking, so it adds no height to the others.
    if (band.pixels == 0) continue;
    bands.push_back(std::move(band));
  }
  // The largest area goes to the bottom; equal areas keep their palette order.
  std::stable_sort(bands.begin(), bands.end(),
                   [](const Band& a, const Band& b) { return a.pixels > b.pixels; });
  double top = 0;
  for (Band& band : bands) {
    // Each step is snapped before adding, so tops fall on layer borders: on 0.2 layers, heights
    // 0.3 and 0.5 become 0.4 and 0.6, with tops 0.4 and 1.0.
    top += snap_to_layers(colour_height(layers, band.colour, maker_number(values, "artH")), L);
    band.top = top;
  }
  const bool core = maker_flag(values, "bandCore");
  const double cap = snap_to_layers(maker_number(values, "bandCap"), L);
  // Band j covers its colour and every colour above it.
  std::vector<std::uint8_t> above(c.width * c.height, 0);
  std::vector<std::vector<std::uint8_t>> covers(bands.size());
  // Runs from the top band down, as above must already hold the higher colours; covers[0] ends up
  // with all bands.
  for (std::size_t j = bands.size(); j-- > 0;) {
    above = mask_union(above, bands[j].own);
    covers[j] = above;
  }
  double bottom = 0;
  for (std::size_t j = 0; j < bands.size(); ++j) {
    const Band& band = bands[j];
    // The number is the palette position counted from 1, not the place in the stack.
    const std::string id = "Mau-" + std::to_string(band.colour + 1);
    const std::string& colour = colours.palette[band.colour].hex;
    if (core) {
      // With cap 0.6, a top of 1.0 gives a core up to 0.4 and a cap from there. A top of 0.4
      // leaves no room for a core, so the cap fills the full height.
      const double cap_foot = std::max(band.top - cap, 0.0);
      if (cap_foot > 0) {
        BRELVO_CHECK(emit_pieces(values, c, parts, "Loi-" + std::to_string(band.colour + 1),
                                 colours.base, band.own, level, level + cap_foot, "base", cancel));
      }
      BRELVO_CHECK(emit_pieces(values, c, parts, id, colour, band.own, level + cap_foot,
                               level + band.top, std::nullopt, cancel));
    } else {
      // With tops 0.4 and 1.0, band 0 fills 0 to 0.4 under both colours and band 1 fills 0.4 to
      // 1.0 over its own pixels, leaving the first colour visible beside it.
      BRELVO_CHECK(emit_pieces(values, c, parts, id, colour, covers[j], level + bottom,
                               level + band.top, std::nullopt, cancel));
    }
    bottom = band.top;
  }
  return {};
}

}  // namespace brelvo::maker
