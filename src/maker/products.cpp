/*
 * Turns a quantised picture snapshot and a request's field values into named triangle parts, their
 * overall measurements and warnings. `assemble_product` settles the values and layer colours
 * first, then has `build_product_canvas` make the masks and traced outline, `build_part_stack`
 * emit the parts upwards from the bed, and `close_parts` set the finished stack on z = 0. The
 * canvas masks share one padded pixel frame, and `mm_per_px` links that frame to the millimetres
 * of the fields. Warnings gather in one list passed down through the steps, while a failure or a
 * cancellation ends the build at once. `maker_request_supported_natively` stands apart from that
 * path and only answers whether a request belongs here.
 */
#include "maker/products.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/unicode.h"
#include "maker/bands.h"
#include "maker/bevel.h"
#include "maker/disc_edges.h"
#include "maker/distance.h"
#include "maker/keychain_masks.h"
#include "maker/mask_ops.h"
#include "maker/mask_window.h"
#include "maker/masks.h"
#include "maker/pinned_heights.h"
#include "maker/preview_wire.h"
#include "maker/product_values.h"
#include "maker/ring_fit.h"
#include "maker/text.h"
#include "maker/text_check.h"
#include "maker/text_options.h"
#include "maker/two_faced_layers.h"
#include "maker/vectorize.h"

namespace brelvo::maker {
namespace {

constexpr const char* kCancelText = "Đã hủy dựng Maker.";
constexpr std::string_view kPadWarning =
    "Vành đệm quanh hình bị cắt bớt vì nó vượt 60% cỡ ảnh xử lý — gờ móc hoặc vách bao có thể bị "
    "hụt. Tăng “Kích thước cạnh dài”, hoặc giảm “Giãn viền quanh hình” / “Hàn chi tiết rời” / “Ø "
    "gờ ngoài”.";
constexpr std::string_view kWallWarning =
    "Không dựng được vách đĩa ở cấu hình này — tăng “Dày vách” hoặc “Độ phân giải xử lý”.";
constexpr std::string_view kDiscFlipWarning =
    "Đĩa đang “Lật úp”: miệng vách chúc xuống bàn in và đáy thành nhịp cầu treo trên khoảng "
    "trống — bỏ “Lật úp” để in đĩa.";

// One text for a refused `layers` entry, whichever of the rules below it breaks.
const std::string kInvalidLayer = kInvalidMakerLayerText;

Status fail(const char* text) {
  return unexpected(std::string(text));
}

double v(const MakerValues& values, std::string_view id) {
  return maker_number(values, id);
}

bool is_native_mode(std::string_view mode) {
  return mode == "dia" || mode == "lego" || mode == "charm" || mode == "keychain";
}

// ----- layer options -----

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional "c" and one or two ASCII digits.
bool is_layer_key(std::string_view key) {
  // "7", "c7" and "c63" pass, "c" and "c123" do not. The number itself is not compared with the
  // palette here, so "c99" passes too.
  if (key.starts_with('c')) key.remove_prefix(1);
  return (key.size() == 1 || key.size() == 2) && std::all_of(key.begin(), key.end(), is_digit);
}

// The stricter key form for "colors": `choose_layer_colours` hands the whole key to std::stoul,
// which would throw on a leading "c". Two digits at most also keep that conversion from
// overflowing.
bool is_plain_index_key(std::string_view key) {
  return !key.empty() && key.size() <= 2 && std::all_of(key.begin(), key.end(), is_digit);
}

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_colour_text(const json::Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

// A JSON integer -1..63 written without decimal point or exponent.
bool is_palette_choice(const json::Json& value) {
  if (!value.is_number_integer()) return false;
  // Unsigned values are compared before any signed conversion, because 18446744073709551615
  // converted to a signed 64-bit integer becomes -1 and would pass as "none".
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 63;
  const std::int64_t n = value.get<std::int64_t>();
  return n >= -1 && n <= 63;
}

// Gives a null pointer both for a missing name and for an object that is not one, so a null
// `layers` reads as having no entries. A member whose value is JSON null still gives a pointer,
// which is why callers pair this with `absent_or_null`. The pointer refers into `object` and lasts
// no longer than it does.
const json::Json* member(const json::Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool absent_or_null(const json::Json* value) {
  return value == nullptr || value->is_null();
}

// A map of at most 64 entries whose keys all pass `key_ok`.
Status check_entry_map(const json::Json* map, bool (*key_ok)(std::string_view)) {
  // Looks at the shape and the keys only. `check_layer_options` tests the values afterwards and
  // relies on this check having shown that the map is an object.
  if (absent_or_null(map)) return {};
  if (!map->is_object() || map->size() > kMaxLayerEntries) return unexpected(kInvalidLayer);
  for (auto it = map->begin(); it != map->end(); ++it) {
    if (!key_ok(it.key())) return unexpected(kInvalidLayer);
  }
  return {};
}

// A `layers.heights` key: a colour layer's, or a part's pinned pixel.
bool is_height_key(std::string_view key) {
  return is_layer_key(key) || is_pinned_height_key(key);
}

// A colon is enough to tell the two key forms apart once `check_layer_options` has passed: a layer
// key is an optional "c" and digits, so a key with a colon can only have passed as a pinned one.
bool has_pinned_height(const json::Json& layers) {
  const json::Json* heights = member(layers, "heights");
  if (heights == nullptr || !heights->is_object()) return false;
  for (auto it = heights->begin(); it != heights->end(); ++it) {
    if (it.key().find(':') != std::string::npos) return true;
  }
  return false;
}

// A `layers.bevels` key: a colour layer's (as `heights`), or a part's edit
// key as the part editor writes it: a letter, then at most 100 letters,
// digits, "_", spaces or "-".
bool is_bevel_key(std::string_view key) {
  if (is_layer_key(key)) return true;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (key.empty() || key.size() > 101 || !letter(key.front())) return false;
  return std::all_of(key.begin() + 1, key.end(), [&](char c) {
    return letter(c) || is_digit(c) || c == '_' || c == ' ' || c == '-';
  });
}

// A `layers.bevels` value: an object with only "r" (a number 0..3),
// "shape" ("khong", "tron", "vat" or "bac") and "seg" (a whole number
// 1..12).
bool is_bevel_entry(const json::Json& entry) {
  if (!entry.is_object()) return false;
  // Each member is optional, so an empty object passes. A key outside the three known ones refuses
  // the whole entry.
  for (auto it = entry.begin(); it != entry.end(); ++it) {
    const json::Json& value = *it;
    if (it.key() == "r") {
      // The range is written as a negated "inside" test so that NaN, which fails both comparisons,
      // is refused as well.
      if (!value.is_number() || !(value.get<double>() >= 0 && value.get<double>() <= 3)) {
        return false;
      }
    } else if (it.key() == "shape") {
      if (!value.is_string()) return false;
      const std::string& shape = value.get_ref<const std::string&>();
      if (shape != "khong" && shape != "tron" && shape != "vat" && shape != "bac") return false;
    } else if (it.key() == "seg") {
      if (!value.is_number_integer()) return false;
      // An unsigned value is cut to 1000 before the signed conversion so that it fits. 1000 lies
      // beyond the limit of 12, so a cut value is still refused.
      const std::int64_t seg =
          value.is_number_unsigned()
              ? static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1000))
              : value.get<std::int64_t>();
      if (seg < 1 || seg > 12) return false;
    } else {
      return false;
    }
  }
  return true;
}

// ----- canvas -----

double extra_margin(std::string_view mode, const MakerValues& values, double mm_per_px) {
  // Extra room in millimetres that the canvas needs beyond offset and weld, for whatever the mode
  // builds outside the outline. The first matching case wins, so a disc never looks at the ring
  // fields. A "diaVachDay" of 1.2 asks for 1.7 mm, and a negative one for 0.5 mm.
  if (mode == "dia") return std::max(v(values, "diaVachDay"), 0.0) + 0.5;
  if (mode == "lego" && maker_flag(values, "legoOn") && maker_flag(values, "legoTaiOn")) {
    return v(values, "legoTaiL") + 2.0;
  }
  if (maker_flag(values, "ringOn")) {
    return printable_ring_outer(v(values, "ringOuterD"), v(values, "ringInnerD"), mm_per_px);
  }
  return 0;
}

// Converting a double outside the target's range is undefined in C++, so the ends are handled
// first. Zero, negative values and NaN give 0, values from 1.8e19 (just under 2^64) give the
// largest integer, and the rest lose their fraction.
std::uint64_t to_unsigned(double value) {
  if (!(value > 0)) return 0;
  if (value >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// A picture's pixels (labels, or a mask of it) inside a frame of `fill`
// `pad` pixels wide, each pixel written once (a filled canvas with the
// picture copied over it writes the picture's pixels twice).
template <class T>
std::vector<T> padded(const std::vector<T>& pixels, std::uint64_t w, std::uint64_t h,
                      std::uint64_t pad, T fill) {
  // `pixels` must hold w x h values, because the rows are read without a further check. A picture
  // 2 wide and 1 high with a pad of 1 becomes 4 x 3: four fill values, then fill, two pixels,
  // fill, then four more fill values.
  const std::uint64_t width = w + 2 * pad;
  std::vector<T> out;
  out.reserve(width * (h + 2 * pad));
  out.insert(out.end(), pad * width, fill);
  for (std::uint64_t y = 0; y < h; ++y) {
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y * w);
    out.insert(out.end(), pad, fill);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(w));
    out.insert(out.end(), pad, fill);
  }
  out.insert(out.end(), pad * width, fill);
  return out;
}

// Makes the body's outline as a mask over the whole canvas. The geometric kinds depend only on the
// picture's size and the fields, whereas "silhouette" follows `c.figure`, so the canvas must have
// its figure before this is called. Lengths in millimetres are divided by `mm_per_px` to become
// pixels.
Expected<std::vector<std::uint8_t>> outline_of_kind(const ProductCanvas& c,
                                                    const MakerValues& values,
                                                    const CancelFlag& cancel) {
  const std::string kind = maker_text(values, "outline");
  const double s = c.mm_per_px;
  const double corner = v(values, "cornerR") / s;
  const double pad = static_cast<double>(c.pad);
  const double cw = static_cast<double>(c.width), ch = static_cast<double>(c.height);
  const double w = static_cast<double>(c.w), h = static_cast<double>(c.h);
  if (kind == "round") {
    // The rectangle is drawn half a pixel inside the picture's edge on each side: with a pad of 10
    // and a width of 100 it runs from 10.5 to 109.5.
    BRELVO_TRY(MakerMask m, rounded_rect_mask(c.width, c.height,
                                              {pad + 0.5, pad + 0.5, pad + w - 0.5, pad + h - 0.5},
                                              corner, cancel));
    return std::move(m.bytes);
  }
  if (kind == "circle") {
    // The padding is equal on opposite sides, so the canvas centre is also the picture's centre.
    // The shorter side sets the radius, less one pixel: a picture of 200 x 100 gives 49.
    BRELVO_TRY(MakerMask m, rasterize_disc_mask(c.width, c.height, cw / 2, ch / 2,
                                                std::min(w, h) / 2 - 1, cancel));
    return std::move(m.bytes);
  }
  if (kind == "square") {
    // Half the side length is worked out like the circle's radius. The corner radius passed below
    // is 0, so "cornerR" has no effect on this kind.
    const double half = std::min(w, h) / 2 - 1;
    BRELVO_TRY(
        MakerMask m,
        rounded_rect_mask(c.width, c.height,
                          {cw / 2 - half, ch / 2 - half, cw / 2 + half, ch / 2 + half}, 0, cancel));
    return std::move(m.bytes);
  }
  // 0 stands for "not a polygon" and lets the remaining kinds fall through to the silhouette test.
  const std::uint64_t sides = kind == "tamgiac"   ? 3
                              : kind == "ngugiac" ? 5
                              : kind == "lucgiac" ? 6
                                                  : 0;
  if (sides != 0) {
    BRELVO_TRY(MakerMask m, polygon_shape_mask(c.width, c.height, c.w, c.h, sides, corner,
                                               v(values, "outlineRot"), cancel));
    return std::move(m.bytes);
  }
  if (kind != "silhouette") return unexpected(std::string(kFeatureNotPortedText));
  // A weld of 0 or less leaves a copy of the figure, which the offset
  // then works in.
  const double weld = v(values, "weld") > 0 ? v(values, "weld") / s : 0;
  BRELVO_TRY(MakerMask mask, grow_mask(c.figure, c.width, c.height, weld, cancel));
  // The offset works on the welded mask, so the two distances add up outside the figure. An offset
  // of 0 or less leaves the welded mask as it is.
  if (v(values, "offset") > 0) {
    BRELVO_TRY(mask, offset_mask(std::move(mask), v(values, "offset") / s, cancel));
  }
  // The smallest component to keep is a square of the "minFeature" side, and at least 8 pixels:
  // 0.4 mm at 0.1 mm per pixel is 4 pixels, so 16. This comes after weld and offset so that a
  // loose detail they joined to the body is counted with the body and not dropped by itself.
  const double feature = v(values, "minFeature") / s;
  BRELVO_TRY(MakerMask m,
             remove_small_components(std::move(mask), std::max(feature * feature, 8.0), cancel));
  return std::move(m.bytes);
}

// Places the charm's anchor or the lego grid on the finished outline, so it has to run after holes
// are filled. Other modes pass through untouched. A charm for which no anchor results is no
// failure here: its checks are skipped, and `build_part_stack` later emits no button.
Status place_mode_layouts(std::string_view mode, const MakerValues& values, ProductCanvas& c,
                          std::vector<std::string>& warnings, const CancelFlag& cancel) {
  if (mode == "charm") {
    BRELVO_TRY(c.charm,
               charm_anchor_from_mask(c.outline, c.width, c.height, c.mm_per_px, values, cancel));
    if (c.charm) {
      BRELVO_CHECK(run_charm_checks(*c.charm, c.outline, c.width, c.height, c.mm_per_px, values,
                                    warnings, cancel));
    }
  } else if (mode == "lego") {
    BRELVO_TRY(c.lego, layout_lego_grid(c.outline, c.width, c.height, c.mm_per_px, values, cancel));
  }
  return {};
}

// Replaces the outline by the one that takes the ring into account and keeps the ring's own mask,
// if any, for a separate part. It must come before the outline is traced, or the polygons would
// still show the body without its ring.
Status join_keychain_ring(const MakerValues& values, ProductCanvas& c,
                          std::vector<std::string>& warnings, const CancelFlag& cancel) {
  const KeychainRing ring = keychain_ring_of(values, c.mm_per_px, warnings);
  BRELVO_TRY(KeychainMasks masks,
             build_keychain_masks(c.outline, c.width, c.height, c.mm_per_px, ring, cancel));
  c.outline = std::move(masks.outline_mask);
  c.ring = std::move(masks.ring_mask);
  return {};
}

// ----- part stack -----

bool is_flat_art(std::string_view art) {
  // In these modes the colours lie inside the base's height, flush with its top, and do not stand
  // on it.
  return art == "phang" || art == "phang2" || art == "xuyen";
}

// Heights in millimetres from the bed. For art that is not flat A and B stay 0 and C equals the
// base height.
struct Bands {
  double A = 0;  // flat art thickness
  double B = 0;  // lower band of two-faced art
  double C = 0;  // top of the solid base under a flat art band
};

Bands art_bands(std::string_view art, double base_h, double flat_top) {
  Bands b;
  if (art == "xuyen") {
    b.A = std::fmax(base_h, 0.1);
  } else if (art == "phang" || art == "phang2") {
    // The inner minimum leaves at least 0.1 mm under the band, and the outer maximum wins when the
    // base is too thin for both. A base of 0.15 gives a band of 0.1 and leaves 0.05 under it.
    b.A = std::fmax(std::fmin(flat_top, base_h - 0.1), 0.1);
    if (art == "phang2") b.B = b.A;
  }
  b.C = base_h - b.A;
  return b;
}

// The height of colour i's layer from the `layers` "heights" entry "c<i>".
double layer_height(const json::Json& layers, std::size_t i, double art_h) {
  // An entry for the layer takes the place of "artH". Either one is raised to at least 0.05, so
  // that a height of 0, which the layer check allows, still gives a solid with some thickness.
  const json::Json* heights = member(layers, "heights");
  if (heights != nullptr && heights->is_object()) {
    const auto it = heights->find("c" + std::to_string(i));
    if (it != heights->end() && it->is_number()) return std::fmax(it->get<double>(), 0.05);
  }
  return std::fmax(art_h, 0.05);
}

// Emits the colours as parts standing on `level`, one part per colour or, for "noi" with
// "splitObj", one per connected piece. A mask is cut by the outline and the outside region first,
// then traced and raised.
Status colour_layers(const MakerValues& values, const ProductCanvas& c, const StackColours& colours,
                     const json::Json& layers, double level, const Bands& bands,
                     std::vector<MakerPart>& parts, const CancelFlag& cancel) {
  const std::string art = maker_text(values, "artMode");
  const bool flat = is_flat_art(art);
  const bool split = art == "noi" && maker_flag(values, "splitObj");
  // Labels lie inside the picture, so each colour's mask is worked out
  // there and not over the padding.
  const MaskWindow picture{c.pad, c.pad, c.w, c.h};
  std::vector<MaskBytes> masks = colour_windows_within_minus(
      c.labels, c.width, picture, colours.palette.size(), c.outline, c.outside);
  for (std::size_t i = 0; i < colours.palette.size(); ++i) {
    if (cancel.is_cancelled()) return fail(kCancelText);
    MaskPiece mask{picture, std::move(masks[i])};
    // A colour without pixels is skipped but keeps its number: names follow the palette index, so
    // "Mau-3" is the third colour even when the second is empty.
    if (!any_nonzero(mask.bytes)) continue;
    std::vector<MaskPiece> pieces;
    if (split) {
      // Pieces are held to the larger of the tracing's smallest area and 0.00008 of the canvas. On
      // a canvas of 1000 x 1000 pixels the second is 80 pixels.
      const double limit = std::max(c.min_area, static_cast<double>(c.width * c.height) * 0.00008);
      BRELVO_TRY(pieces, split_mask_pieces(mask.bytes, mask.window, limit, cancel));
    } else {
      pieces.push_back(std::move(mask));
    }
    // Flat colours all take the band's thickness. They start at `bands.C`, and C + A is the base
    // height, so their tops end level with the rim around them.
    const double layer_T = flat ? bands.A : layer_height(layers, i, v(values, "artH"));
    const PieceFrame frame{c.width, c.height, c.pad};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_piece(c.tracing, pieces[k], cancel));
      std::string id = "Mau-" + std::to_string(i + 1);
      // The piece number is added only when the colour came apart: "Mau-3" for a single piece,
      // "Mau-3-2" for the second of several.
      if (pieces.size() > 1) id += "-" + std::to_string(k + 1);
      const std::string& colour = colours.palette[i].hex;
      double T = layer_T;
      // A pinned height overrides the colour's height for this one piece. Flat art ignores it,
      // since a different thickness would break the common top.
      if (!flat) {
        if (const std::optional<double> pinned = pinned_height(layers, i, pieces[k], frame)) {
          T = std::fmax(*pinned, 0.05);
        }
      }
      // Emitting can leave the list as it was. Without comparing the sizes, the key below would
      // then be written onto the previous piece's part, or onto the base.
      const std::size_t before = parts.size();
      BRELVO_CHECK(
          emit_part_mesh(parts, id, colour, polygons, level, level + T, std::nullopt, cancel));
      // The part editor pins a height to this part by its key.
      if (parts.size() > before) parts.back().meta["pieceKey"] = piece_key(i, pieces[k], frame);
      // The lower face repeats the same polygons from the bed up to B, so both faces show the
      // colour in the same place. The edit key goes on the upper part only.
      if (art == "phang2") {
        BRELVO_CHECK(emit_part_mesh(parts, lower_part_id(id), colour, polygons, 0, bands.B,
                                    std::nullopt, cancel));
      }
    }
  }
  return {};
}

// Builds the disc's wall as the band between the outline and the outline grown by the wall's
// thickness. The wall therefore lies wholly outside the body and leaves the picture's area
// unchanged.
Status disc_wall(const MakerValues& values, const ProductCanvas& c, const std::string& base_colour,
                 std::vector<MakerPart>& parts, std::vector<std::string>& warnings,
                 const CancelFlag& cancel) {
  const double t = std::min(std::max(v(values, "diaVachDay"), 0.4), 20.0);
  BRELVO_TRY(MakerMask grown, offset_mask(c.outline, c.width, c.height, t / c.mm_per_px, cancel));
  const std::vector<std::uint8_t> wall = mask_subtract(grown.bytes, c.outline);
  BRELVO_TRY(std::vector<MakerPolygon> wall_polygons, trace_mask(c.tracing, wall, cancel));
  // A wall too thin to leave pixels or polygons ends in a warning and a successful return, so the
  // rest of the disc is still delivered.
  if (!has_material(wall) || wall_polygons.empty()) {
    warnings.push_back(std::string(kWallWarning));
    return {};
  }
  if (disc_has_rounded_edges(values)) {
    return emit_disc_wall_with_edges(values, c, wall_polygons, base_colour, parts, warnings,
                                     cancel);
  }
  // Sunken art raises the surroundings of the picture by "artH", so the wall is measured from that
  // raised surface. With a base of 2, "artH" 0.6 and "diaVachCao" 5, the wall ends at 7.6 for
  // "chim" and at 7 for other art.
  const double S = maker_text(values, "artMode") == "chim" ? std::max(v(values, "artH"), 0.0) : 0;
  const double V = std::min(std::max(v(values, "diaVachCao"), 0.2), 80.0);
  // The wall is the ring around the body only: nesting the body's own
  // outline into it as well would fill the dish up to the wall's height and
  // leave faces inside the solid where the two outlines meet.
  return emit_part_mesh(parts, "Vach", base_colour, wall_polygons, 0, v(values, "baseH") + S + V,
                        "vach", cancel);
}

// True when the text option asks for letters: an object whose "s" holds a
// character other than white space.
bool text_asks_for_letters(const std::optional<json::Json>& text) {
  // This test comes before the font is asked for, so a request with missing, null or blank text
  // builds without one.
  if (!text || !text->is_object()) return false;
  const json::Json* s = member(*text, "s");
  return s != nullptr && s->is_string() && !unicode::is_blank(s->get_ref<const std::string&>());
}

// The plate as "Chu-de" from the bed, the letters as "Chu" on top of it
// (on the bed when there is no plate).
Status build_text_parts(const json::Json& option, std::span<const std::uint8_t> font,
                        const ProductCanvas& c, const std::string& base_colour,
                        std::vector<MakerPart>& parts, const CancelFlag& cancel) {
  BRELVO_TRY(MakerTextLayout layout, layout_maker_text(font, option, cancel));
  BRELVO_TRY(MakerTextGeometry geometry,
             build_maker_text(layout, option, c.outline_polygons, c.tracing.tension, cancel));
  // Thicknesses in millimetres used when the option holds no number for them; null and values of
  // other types also leave them in place.
  double plate_h = 2;
  double text_h = 1.2;
  if (const json::Json* value = member(option, "plateH"); value && value->is_number())
    plate_h = value->get<double>();
  if (const json::Json* value = member(option, "textH"); value && value->is_number())
    text_h = value->get<double>();
  // Text on the picture stands on its top, beside it on the bed.
  const double lift = text_lies_on_picture(option) ? picture_top(parts) : 0;
  // The lift was read from the parts before this call, so the plate itself does not count towards
  // the picture's top. On the bed, with the default thicknesses, the plate runs from 0 to 2 and
  // the letters from 2 to 3.2.
  BRELVO_CHECK(emit_part_mesh(parts, "Chu-de", base_colour, geometry.plate, lift, lift + plate_h,
                              "chude", cancel));
  const json::Json* on = member(option, "plateOn");
  // Only a plain JSON false brings the letters down to the lift. A missing "plateOn", or one of
  // another type, counts as having a plate.
  const double base = lift + (on && on->is_boolean() && !on->get<bool>() ? 0 : plate_h);
  return emit_part_mesh(parts, "Chu", base_colour, geometry.letters, base, base + text_h, "chu",
                        cancel);
}

// ----- closing pass -----

Part to_part(MakerPart&& made) {
  // Takes the part over by moving its name, colour, triangles and role. Its meta entries become
  // extra members, which is how "pieceKey" reaches the reply's header.
  Part part;
  part.name = std::move(made.name);
  part.color = std::move(made.color);
  part.triangles = std::move(made.triangles);
  part.role = std::move(made.role);
  for (auto it = made.meta.begin(); it != made.meta.end(); ++it) part.extras[it.key()] = *it;
  return part;
}

// std::fmin and std::fmax, called only where the libraries' rules matter:
// a value strictly beyond the bound becomes it, one strictly inside leaves
// it, and one with the very bits of the bound leaves it too. What is left,
// NaN and a zero meeting a zero of the other sign, goes to the library (in
// WebAssembly each call is a library call, and most vertices of a part
// lie on its floor or top, equal to a bound, many of them at 0).
bool calls_for_library(double bound, double value) {
  // NaN is unequal to everything and so always gets here. fmin and fmax then return their other
  // operand, and one NaN coordinate does not spoil the bounds.
  return value != bound || std::signbit(value) != std::signbit(bound);
}
void lower_to(double& bound, double value) {
  if (value > bound) return;  // inside, as most values are: one test
  if (value < bound) {
    bound = value;
  } else if (calls_for_library(bound, value)) {
    bound = std::fmin(bound, value);
  }
}
void raise_to(double& bound, double value) {
  if (value < bound) return;
  if (value > bound) {
    bound = value;
  } else if (calls_for_library(bound, value)) {
    bound = std::fmax(bound, value);
  }
}

// Sets the whole stack on the bed, turned over if asked, and measures it. The first pass over the
// heights has to finish before any vertex moves, because all parts share one top and one floor.
// Moving each part by its own would pull the stack apart.
Status close_parts(std::vector<MakerPart>& parts, bool flipped, Measurements& out) {
  double zmax = -std::numeric_limits<double>::infinity();
  double zmin = std::numeric_limits<double>::infinity();
  std::size_t total = 0;
  for (const MakerPart& part : parts) {
    // Coordinates lie as x, y, z in turn, so starting at 2 in steps of 3 visits the heights alone.
    for (std::size_t i = 2; i < part.triangles.size(); i += 3) {
      const double z = part.triangles[i];
      raise_to(zmax, z);
      lower_to(zmin, z);
    }
  }
  for (const MakerPart& part : parts) {
    // Nine floats make a triangle. The limit is tested as the sum grows and before the moving
    // pass, so a refused build leaves the coordinates unchanged.
    total += part.triangles.size() / 9;
    if (total > kMaxBuildTriangles) return fail(kTooManyTrianglesText);
  }
  const double inf = std::numeric_limits<double>::infinity();
  double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  for (MakerPart& part : parts) {
    for (std::size_t i = 0; i + 2 < part.triangles.size(); i += 3) {
      float* p = &part.triangles[i];
      if (flipped) {
        // Negating y together with turning z over is a half turn about the x axis. Turning z alone
        // would mirror the body and leave its triangles facing inwards. With a top at 5, a vertex
        // at height 5 goes to 0 and one at 0 goes to 5, so the result rests on the bed.
        p[1] = static_cast<float>(-static_cast<double>(p[1]));
        p[2] = static_cast<float>(zmax - static_cast<double>(p[2]));
      } else {
        // Without a flip the stack is only shifted in height so that its lowest vertex lies at 0;
        // x and y stay as built.
        p[2] = static_cast<float>(static_cast<double>(p[2]) - zmin);
      }
      for (int a = 0; a < 3; ++a) {
        // The bounds are taken from the stored floats after the move, so the measurements describe
        // the coordinates that are sent.
        lower_to(lo[a], p[a]);
        raise_to(hi[a], p[a]);
      }
    }
  }
  out.rong = hi[0] - lo[0];
  out.cao = hi[1] - lo[1];
  out.day = hi[2] - lo[2];
  // Without parts there is no box to measure. The sizes are set to minus infinity, which the
  // reply's header carries as null.
  if (parts.empty()) out.rong = out.cao = out.day = -inf;
  return {};
}

// Values as the assembly reads them: the rim only for charms and
// keychains, the ring only for keychains.
MakerValues values_for_mode(std::string_view mode, MakerValues values) {
  // Switches the flags off in the values themselves, so that later steps can test "rimOn" and
  // "ringOn" without asking for the mode again. A disc with a leftover "ringOn" thus gets neither
  // ring margin nor ring.
  if (mode != "charm" && mode != "keychain") values["rimOn"] = false;
  if (mode != "keychain") values["ringOn"] = false;
  return values;
}

// What this assembly does not build at all: other modes, imported meshes
// and assemblies.
Status check_features(const MakerRequest& request) {
  // A mesh or assembly given as JSON null counts as not given.
  if (!is_native_mode(request.mode)) return fail(kFeatureNotPortedText);
  const auto present = [](const std::optional<json::Json>& m) { return m && !m->is_null(); };
  if (present(request.mesh) || present(request.assembly)) return fail(kFeatureNotPortedText);
  return {};
}

// What the `layers` options settle before any geometry is made: the palette with its replaced
// colours, the base colour, and the label to treat as background.
struct LayerChoice {
  StackColours colours;
  std::uint16_t background = kNoBackground;
};

// Expects a value that `check_layer_options` has passed: the conversion assumes an integer. No
// value means that the request leaves the choice open, which differs from an explicit -1.
std::optional<std::int64_t> choice_of(const json::Json* value) {
  if (absent_or_null(value)) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
  return value->get<std::int64_t>();
}

// Applies the request's colour choices to a copy of the snapshot's palette, so the snapshot keeps
// its own colours for the reply. The options are checked first because the conversions below
// depend on the key and value forms.
Expected<LayerChoice> choose_layer_colours(const json::Json& layers,
                                           const MakerSnapshot& snapshot) {
  BRELVO_CHECK(check_layer_options(layers));
  LayerChoice choice;
  choice.colours.palette = snapshot.palette;
  std::vector<PaletteEntry>& palette = choice.colours.palette;
  if (const json::Json* colors = member(layers, "colors"); colors && colors->is_object()) {
    for (auto it = colors->begin(); it != colors->end(); ++it) {
      const std::size_t index = std::stoul(it.key());
      // The options check knows only that the key has one or two digits. Whether that colour
      // exists shows here: "12" is refused for a palette of 8.
      if (index >= palette.size()) return unexpected(kInvalidLayer);
      palette[index].hex = it->get<std::string>();
    }
  }
  const std::optional<std::int64_t> bg = choice_of(member(layers, "bgSel"));
  // An open choice keeps the background found in the snapshot, -1 or an index past the palette
  // means no background, and any other index names the background colour.
  if (!bg) {
    choice.background = snapshot.background;
  } else if (*bg < 0 || static_cast<std::uint64_t>(*bg) >= palette.size()) {
    choice.background = kNoBackground;
  } else {
    choice.background = static_cast<std::uint16_t>(*bg);
  }
  // An open choice means colour 0. An explicit -1 or an index past the palette goes on to the
  // background's colour and, without one, to the colour with the most pixels.
  const std::int64_t wanted = choice_of(member(layers, "baseColor")).value_or(0);
  std::size_t base = 0;
  if (wanted >= 0 && static_cast<std::uint64_t>(wanted) < palette.size()) {
    base = static_cast<std::size_t>(wanted);
  } else if (choice.background != kNoBackground) {
    base = choice.background;
  } else {
    if (palette.empty()) return unexpected(std::string("EMPTY_IMAGE"));
    for (std::size_t i = 1; i < palette.size(); ++i) {
      // The strict comparison keeps the lower index on a tie: counts of 5, 9 and 9 choose index 1.
      if (palette[i].count > palette[base].count) base = i;
    }
  }
  // Read from the edited palette, so a base that uses a replaced colour shows the replacement.
  choice.colours.base = palette[base].hex;
  return choice;
}

}  // namespace

// Accepts a null `layers` or an object with known keys only. Shapes and keys are tested before
// values, since the value loops convert without asking again. The type of "flip" is left to the
// callers.
Status check_layer_options(const json::Json& layers) {
  if (layers.is_null()) return {};
  if (!layers.is_object()) return unexpected(kInvalidLayer);
  static const std::vector<std::string> allowed = {"flip",   "bgSel",   "slots",    "colors",
                                                   "bevels", "heights", "baseColor"};
  for (auto it = layers.begin(); it != layers.end(); ++it) {
    if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
      return unexpected(kInvalidLayer);
    }
  }
  const json::Json* bevels = member(layers, "bevels");
  if (!absent_or_null(bevels) && !bevels->is_object()) return unexpected(kInvalidLayer);
  // These calls also show that the three maps are objects of limited size, which the loops over
  // their values further down take for granted.
  BRELVO_CHECK(check_entry_map(member(layers, "heights"), is_height_key));
  for (const char* name : {"colors", "slots"}) {
    BRELVO_CHECK(check_entry_map(member(layers, name), is_layer_key));
  }
  if (!absent_or_null(bevels)) {
    if (bevels->size() > kMaxLayerEntries) return unexpected(kInvalidLayer);
    for (auto it = bevels->begin(); it != bevels->end(); ++it) {
      if (!is_bevel_key(it.key()) || !is_bevel_entry(*it)) return unexpected(kInvalidLayer);
    }
  }
  if (const json::Json* slots = member(layers, "slots"); !absent_or_null(slots)) {
    for (const json::Json& slot : *slots) {
      if (!slot.is_number_integer() || slot.get<std::int64_t>() < 1 ||
          slot.get<std::int64_t>() > 16) {
        return unexpected(kInvalidLayer);
      }
    }
  }
  if (const json::Json* heights = member(layers, "heights"); !absent_or_null(heights)) {
    for (const json::Json& height : *heights) {
      if (!height.is_number()) return unexpected(kInvalidLayer);
      const double h = height.get<double>();
      // Both ends are allowed. A height of 0 passes and is raised to 0.05 when the layer is built.
      if (!std::isfinite(h) || h < 0 || h > 20) return unexpected(kInvalidLayer);
    }
  }
  if (const json::Json* colors = member(layers, "colors"); !absent_or_null(colors)) {
    for (auto it = colors->begin(); it != colors->end(); ++it) {
      // The key is tested again because the map check above let "c3" through, and colours are
      // looked up by a bare number.
      if (!is_plain_index_key(it.key()) || !is_colour_text(*it)) return unexpected(kInvalidLayer);
    }
  }
  for (const char* name : {"bgSel", "baseColor"}) {
    const json::Json* choice = member(layers, name);
    if (!absent_or_null(choice) && !is_palette_choice(*choice)) return unexpected(kInvalidLayer);
  }
  return {};
}

// Answers whether this code should take the request. False is a routing answer and carries no
// reason, so an invalid request and one with an option left to the other road look the same.
// Several cases refused here, such as bevels and pinned heights, are still built when
// `assemble_product` is called directly.
bool maker_request_supported_natively(const MakerRequest& request) {
  auto resolved = resolve_maker_mode(request.mode, request.values);
  if (!resolved) return false;
  const MakerValues& values = *resolved;
  if (!is_native_mode(request.mode)) return false;
  // Whatever the assembly would refuse in `layers` goes to the program.
  const json::Json& layers = request.layers;
  if (!check_layer_options(layers)) return false;
  // Heights pinned to single parts are the program's (it asks the core by
  // "model"), as are the colours and slots per part.
  if (has_pinned_height(layers)) return false;
  // A "flip" that is present must be true or false; null is turned away too, as it is in
  // `assemble_product`.
  if (const json::Json* flip = member(layers, "flip"); flip && !flip->is_boolean()) return false;
  const auto present = [](const std::optional<json::Json>& m) { return m && !m->is_null(); };
  if (present(request.mesh) || present(request.assembly)) return false;
  if (present(request.text) && !maker_text_supported_natively(*request.text)) return false;
  for (const char* id : {"topBevel", "bevelChu", "layerBand"}) {
    if (maker_flag(values, id)) return false;
  }
  // Bevels are built by the core, but this road leaves them to the program.
  if (const json::Json* bevels = member(layers, "bevels"); bevels && bevels->is_object()) {
    if (!bevels->empty()) return false;
  }
  // The values here have not been through `values_for_mode`, so the mode is tested along with the
  // flag.
  if (request.mode == "keychain" && maker_flag(values, "ringOn")) {
    if (maker_text(values, "ringTren") == "chu") return false;
    // Diameters that differ by less than 1.2 mm leave a ring wall thinner than 0.6 mm: an inner 5
    // with an outer 6 is turned away, since 5 exceeds 4.8.
    if (v(values, "ringInnerD") > v(values, "ringOuterD") - 1.2) return false;
  }
  if (request.mode == "dia") {
    for (const char* id : {"diaBoDay", "diaBoNgoai", "diaBoMieng"}) {
      if (v(values, id) >= 0.1) return false;
    }
  }
  if (maker_text(values, "artMode") == "phang2") {
    const double base_h = v(values, "baseH");
    // The same band thickness as in `art_bands`, used to see how much base is left between the two
    // faces. A base of 2 with a flat top of 0.8 leaves 0.4 and stays here; a base of 1.5 leaves
    // nothing and goes elsewhere.
    const double t = std::fmax(std::fmin(v(values, "flatTop"), base_h - 0.1), 0.1);
    if (base_h - 2 * t < 0.3) return false;
  }
  return true;
}

// Makes the masks and polygons that the part stack is built from. The order matters: the pad fixes
// the frame, labels and outside region give the figure, the figure gives the outline, and the
// outline is changed by hole filling and the ring before it is traced. A change to the outline
// after the tracing would leave mask and polygons out of step.
Expected<ProductCanvas> build_product_canvas(std::string_view mode, const MakerValues& values,
                                             const QuantizeParams& quantize,
                                             const MakerSnapshot& snapshot,
                                             std::uint16_t background,
                                             std::vector<std::string>& warnings,
                                             const CancelFlag& cancel) {
  ProductCanvas c;
  c.w = snapshot.width;
  c.h = snapshot.height;
  const double longer = static_cast<double>(std::max(c.w, c.h));
  // The size field is the length of the longer side: 60 mm over 600 pixels is 0.1 mm per pixel.
  c.mm_per_px = v(values, "size") / longer;
  const double s = c.mm_per_px;
  const double E = extra_margin(mode, values, s);
  // The pad holds all growth beyond the picture plus 1.5 mm. At 0.1 mm per pixel an offset of 2
  // and a weld of 0.5 need 4 mm, so 40 pixels. A longer side of 600 pixels caps the pad at 360,
  // and a capped pad brings the warning because some of that growth may be cut off.
  const double raw = std::ceil((v(values, "offset") + E + v(values, "weld") + 1.5) / s);
  const double cap = std::round(0.6 * longer);
  c.pad = to_unsigned(std::fmin(raw, cap));
  if (raw > static_cast<double>(c.pad)) warnings.push_back(std::string(kPadWarning));
  c.width = c.w + 2 * c.pad;
  c.height = c.h + 2 * c.pad;
  // The canvas size is checked before the padded arrays are allocated.
  BRELVO_CHECK(check_mask_size(c.width, c.height));
  c.labels = padded(snapshot.labels, c.w, c.h, c.pad, kTransparentLabel);
  // The padding is transparent all round: all of it is outside, and a
  // picture pixel reaches the canvas's border exactly when it reaches the
  // picture's, so the picture's own outside region is found and padded.
  BRELVO_TRY(MakerMask outside, outside_region_mask(snapshot.labels, c.w, c.h, background, cancel));
  c.outside = padded(outside.bytes, c.w, c.h, c.pad, std::uint8_t{1});
  // The figure is what is neither transparent nor joined to the outside as background. Both masks
  // are already in canvas coordinates.
  c.figure = opaque_and_not_mask(c.labels, c.outside);
  BRELVO_TRY(c.outline, outline_of_kind(c, values, cancel));
  // Filling comes before the layouts and the ring, so they are placed on the body as it will be
  // built.
  if (maker_flag(values, "fillHoles")) {
    BRELVO_TRY(MakerMask filled, fill_mask_holes(c.outline, c.width, c.height, cancel));
    c.outline = std::move(filled.bytes);
  }
  BRELVO_CHECK(place_mode_layouts(mode, values, c, warnings, cancel));
  // A ring on the text is hung on the text plate (build_part_stack).
  if (maker_flag(values, "ringOn") && !ring_hangs_on_text(values)) {
    BRELVO_CHECK(join_keychain_ring(values, c, warnings, cancel));
  }
  // The smallest traced area is 0.6 of a "minFeature" square, and at least 3 pixels: 0.4 mm at 0.1
  // mm per pixel gives 16 x 0.6 = 9.6.
  const double feature = v(values, "minFeature") / s;
  c.min_area = std::fmax(feature * feature * 0.6, 3);
  c.tracing = {c.width, c.height, s, quantize.eps, quantize.tension, c.min_area};
  BRELVO_TRY(c.outline_polygons, trace_mask(c.tracing, c.outline, cancel));
  // An outline without polygons leaves nothing for the other parts to stand on, so this is a
  // failure and not a warning.
  if (c.outline_polygons.empty()) return unexpected(std::string(kEmptyGeometryText));
  return c;
}

// Emits the parts from the bed upwards, with `level` carrying the height at which the colours
// start. The parts' order in the list is the order in the reply. Text comes after the layers
// because text on the picture asks the parts built so far for their top.
Status build_part_stack(const MakerRequest& request, const MakerValues& values,
                        const ProductCanvas& c, const StackColours& colours,
                        const json::Json& layers, std::optional<std::span<const std::uint8_t>> font,
                        std::vector<MakerPart>& parts, std::vector<std::string>& warnings,
                        const CancelFlag& cancel) {
  const std::string art = maker_text(values, "artMode");
  const double base_h = v(values, "baseH");
  Bands bands = art_bands(art, base_h, v(values, "flatTop"));
  // Two faces that would leave too little between them get a thickness fitted to the base. C is
  // worked out again so that the upper band still ends exactly at the base height.
  if (art == "phang2" && base_h - 2 * bands.A < kTwoFacedCoreMm) {
    bands.A = bands.B = fit_two_faced_layer(base_h, bands.A, print_layer_mm(values), warnings);
    bands.C = base_h - bands.A;
  }
  const bool flat = is_flat_art(art);
  const bool rim = maker_flag(values, "rimOn");
  const std::string rim_colour = rim ? "#ffffff" : colours.base;
  const char* rim_role = rim ? "vien" : "base";

  // 1. Base.
  BaseBuildContext base{&c.charm,     c.outline, &c.outline_polygons, c.tracing,
                        colours.base, &cancel,   request.mode,        &c.lego,
                        &values,      &warnings};
  // Raised and sunken art get a base of full height. Flat art gets only what lies between its
  // bands, and none when 0.02 mm or less remains, as with "xuyen", where C and B are both 0.
  if (!flat) {
    BRELVO_CHECK(build_lego_socket(base, parts, 0, base_h));
  } else if (bands.C > bands.B + 0.02) {
    BRELVO_CHECK(build_lego_socket(base, parts, bands.B, bands.C));
  }

  // 2. Edge or rim.
  double level = base_h;
  // The band between the outline and the figure, which only flat and sunken
  // art build on.
  const std::vector<std::uint8_t> edge =
      flat || art == "chim" ? mask_subtract(c.outline, c.figure) : std::vector<std::uint8_t>();
  if (flat) {
    // Around the figure the colour band would leave a step, so the surrounding area is filled from
    // C up to the base height as well, and from the bed up to B for two-faced art.
    if (has_material(edge)) {
      BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_mask(c.tracing, edge, cancel));
      BRELVO_CHECK(emit_part_mesh(parts, rim ? "Vien-ngoai" : "De-vanh", rim_colour, polygons,
                                  bands.C, base_h, rim_role, cancel));
      if (art == "phang2") {
        BRELVO_CHECK(emit_part_mesh(parts, rim ? "Vien-duoi" : "De-vanh-duoi", rim_colour, polygons,
                                    0, bands.B, rim_role, cancel));
      }
    }
    // Colours begin where the solid base ends and fill the rest up to the base height.
    level = bands.C;
  } else if (rim && art != "chim") {
    // A rim height of exactly 0 stands for 0.6; other values are raised to at least 0.05. The part
    // covers the whole outline and not just its border, so the colours can stand on top of it.
    const double R = v(values, "rimH") == 0 ? 0.6 : std::fmax(v(values, "rimH"), 0.05);
    BRELVO_CHECK(emit_part_mesh(parts, "Vien-ngoai", "#ffffff", c.outline_polygons, base_h,
                                base_h + R, "vien", cancel));
    level = base_h + R;
  }

  // 3. / 4. Sunken art or colour layers.
  if (art == "chim") {
    // For sunken art the surroundings rise and the picture's area stays at the base height. No
    // colour layers are built in this case.
    BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_mask(c.tracing, edge, cancel));
    BRELVO_CHECK(emit_part_mesh(parts, rim ? "Vien-ngoai" : "Mat-tren", rim_colour, polygons,
                                base_h, base_h + v(values, "artH"), rim_role, cancel));
  } else {
    if (builds_layer_bands(values)) {
      BRELVO_CHECK(build_band_layers(values, c, colours, layers, level, parts, cancel));
    } else {
      BRELVO_CHECK(colour_layers(values, c, colours, layers, level, bands, parts, cancel));
    }
  }

  // 5. Keychain ring of its own height.
  if (c.ring && has_material(*c.ring)) {
    // The ring starts on the bed and stops at the lower of its own height and the base's, so it
    // does not stand above the plate it is joined to.
    BRELVO_TRY(std::vector<MakerPolygon> polygons, trace_mask(c.tracing, *c.ring, cancel));
    BRELVO_CHECK(emit_part_mesh(parts, "Moc-treo", colours.base, polygons, 0,
                                std::fmin(v(values, "ringH"), base_h), "base", cancel));
  }

  // 6. Disc wall.
  if (request.mode == "dia")
    BRELVO_CHECK(disc_wall(values, c, colours.base, parts, warnings, cancel));

  // 7. Text beside the picture, on its plate.
  if (text_asks_for_letters(request.text)) {
    // The font is optional for the whole build and is demanded only when there are letters to
    // draw.
    if (!font) return fail(kFontRequiredText);
    if (ring_hangs_on_text(values)) {
      // The plate's raster is fine enough for a 0.6 mm ring wall.
      std::vector<std::string> ring_warnings;
      // This ring was left out of the outline in `build_product_canvas`, so it is read from the
      // values here, with 0 in place of a pixel size because it does not follow the picture's
      // raster.
      BRELVO_CHECK(emit_text_with_ring(*request.text, *font, c.outline_polygons, c.tracing.tension,
                                       keychain_ring_of(values, 0, ring_warnings), colours.base,
                                       parts, cancel));
      warnings.insert(warnings.end(), ring_warnings.begin(), ring_warnings.end());
    } else {
      BRELVO_CHECK(build_text_parts(*request.text, *font, c, colours.base, parts, cancel));
    }
  }

  // 8. Charm button.
  if (request.mode == "charm" && c.charm) {
    BRELVO_CHECK(emit_charm_button(parts, *c.charm, values, colours.base, cancel));
  }

  // 9. A flipped disc.
  if (request.mode == "dia") {
    // Only the warning is raised at this point. The turn itself is made by `close_parts`, once the
    // last part exists.
    const json::Json* flip = member(layers, "flip");
    if (flip && flip->is_boolean() && flip->get<bool>()) {
      warnings.push_back(std::string(kDiscFlipWarning));
    }
  }
  return {};
}

// Runs the whole build for one request. Values are settled before anything is measured from them,
// and bevels and the closing pass come last because they work on finished parts. The first failure
// is returned as it is, and warnings gathered up to then are lost with it.
Expected<Output> assemble_product(const MakerRequest& request, const MakerSnapshot& snapshot,
                                  std::optional<std::span<const std::uint8_t>> font,
                                  const CancelFlag& cancel) {
  if (cancel.is_cancelled()) return unexpected(std::string(kCancelText));
  BRELVO_TRY(MakerValues resolved, resolve_maker_mode(request.mode, request.values));
  BRELVO_TRY(QuantizeParams quantize, resolve_quantize_params(request.mode, request.values));
  BRELVO_CHECK(check_features(request));
  std::vector<std::string> warnings;
  const MakerValues values =
      settle_text_ring(values_for_mode(request.mode, std::move(resolved)), request.text, warnings);
  // The snapshot must belong to this request's picture. The label count is tested too, because
  // padding reads full rows and would otherwise run past the end.
  if (request.image.width != snapshot.width || request.image.height != snapshot.height ||
      snapshot.labels.size() != snapshot.width * snapshot.height) {
    return unexpected(std::string(kStaleSnapshotText));
  }
  const json::Json& layers = request.layers;
  BRELVO_TRY(LayerChoice choice, choose_layer_colours(layers, snapshot));

  BRELVO_TRY(ProductCanvas canvas, build_product_canvas(request.mode, values, quantize, snapshot,
                                                        choice.background, warnings, cancel));
  std::vector<MakerPart> parts;
  BRELVO_CHECK(build_part_stack(request, values, canvas, choice.colours, layers, font, parts,
                                warnings, cancel));
  // Bevels are cut while the stack still has its building heights; after the closing pass of a
  // flipped product the tops would face the bed.
  BRELVO_CHECK(
      apply_top_bevels(parts,
                       read_bevel_options(values, layers, canvas.mm_per_px, canvas.tracing.eps,
                                          canvas.tracing.tension, canvas.min_area),
                       warnings, cancel));

  Output output;
  // All warnings leave as a single text joined by " · ", so the reply holds either no warning or
  // one.
  if (!warnings.empty()) {
    std::string joined = warnings.front();
    for (std::size_t i = 1; i < warnings.size(); ++i) joined += " · " + warnings[i];
    output.warnings.push_back(std::move(joined));
  }
  bool flipped = false;
  // A flip turns any mode over, although only the disc is warned about it. The type is tested here
  // because the options check accepts the key without looking at its value.
  if (const json::Json* flip = member(layers, "flip")) {
    if (!flip->is_boolean()) return unexpected(kInvalidLayer);
    flipped = flip->get<bool>();
  }
  // Has to run before the conversion below, which moves the triangles out of these parts.
  BRELVO_CHECK(close_parts(parts, flipped, output.measurements));
  output.parts.reserve(parts.size());
  for (MakerPart& part : parts) output.parts.push_back(to_part(std::move(part)));
  return output;
}

Expected<std::vector<std::uint8_t>> encode_product_reply(
    const MakerSnapshot& snapshot, const Output& output,
    std::optional<std::string_view> known_preview, const CancelFlag& cancel) {
  // The snapshot should be the one the output was built from, since its picture and palette travel
  // in the same reply as the parts.
  return encode_snapshot_reply(snapshot, output.parts, output.warnings, output.measurements,
                               known_preview, cancel);
}

}  // namespace brelvo::maker
