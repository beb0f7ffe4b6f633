// The maker snapshot of a picture: its quantised labels and palette with
// the outlines of every palette colour, built once per picture and
// settings and then shared read-only by edits, previews and product
// builds. `build_maker_snapshot` resolves the settings, decodes the picture,
// quantises it and traces each colour's mask (`trace_palette_outlines`,
// vectorize.h); it is deterministic, so the same request always gives the
// same snapshot.
//
// `encode_snapshot` writes a snapshot as bytes (layout below), the form in
// which the WebAssembly build hands snapshots out and in which the two
// builds are compared. Portable C++20.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/records.h"
#include "maker/field_table.h"
#include "maker/polygon.h"
#include "maker/quantize.h"

namespace brelvo::maker {

struct MakerSnapshot {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  LabelMap labels;  // palette index or -1, row by row
  std::vector<PaletteEntry> palette;
  // One list per palette colour, in palette order: the outlines of that
  // colour's pixels in pixel-corner coordinates; a list may be empty.
  std::vector<std::vector<MakerPolygon>> outlines;
  std::uint16_t background = kNoBackground;  // 0xFFFF when `transparent`
  bool transparent = false;
  friend bool operator==(const MakerSnapshot&, const MakerSnapshot&) = default;
};

Expected<MakerSnapshot> build_maker_snapshot(std::string_view mode, const json::JsonMap& values,
                                             std::uint64_t width, std::uint64_t height,
                                             std::string_view rgba, const CancelFlag& cancel);

// The form taking a maker request reads its `mode`, `values` and `image`.
template <class Request>
Expected<MakerSnapshot> build_maker_snapshot(const Request& request, const CancelFlag& cancel) {
  return build_maker_snapshot(request.mode, request.values, request.image.width,
                              request.image.height, request.image.rgba, cancel);
}

// Snapshot bytes, all integers little-endian, floats IEEE 754:
//   "KVMS", u32 version (1), u32 width, u32 height, u16 background,
//   u8 transparent (0/1), u8 0, u32 palette size P,
//   P x (u8 r, u8 g, u8 b, u8 0, u64 count),
//   width x height x i16 labels,
//   P x (u32 polygon count, each polygon: contour outer, u32 hole count,
//        that many contours), a contour being u32 point count and then
//        f64 x, f64 y per point.
inline constexpr std::uint32_t kSnapshotWireVersion = 1;
std::vector<std::uint8_t> encode_snapshot(const MakerSnapshot& snapshot);

}  // namespace brelvo::maker
