/*
 * Turns a picture and its settings into a snapshot, and a snapshot into bytes. Building is a chain
 * of steps that can each fail: settings, pixels, quantised labels and palette, then outlines
 * traced from those labels; the first failure ends the chain and is returned. Encoding appends
 * every value through one small writer, so the order of the calls is the wire layout.
 */
#include "maker/snapshot.h"

#include <bit>

#include "maker/cancel.h"
#include "maker/input.h"
#include "maker/vectorize.h"

namespace brelvo::maker {

namespace {

// Holds only a reference, so the vector must outlive the writer; each call appends at the vector's
// end.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { little_endian(v, 2); }
  void u32(std::uint32_t v) { little_endian(v, 4); }
  void u64(std::uint64_t v) { little_endian(v, 8); }
  void f64(double v) { little_endian(std::bit_cast<std::uint64_t>(v), 8); }
  void text(std::string_view s) {
    for (char c : s) out_.push_back(static_cast<std::uint8_t>(c));
  }

 private:
  // Shifts the low byte out first, so the bytes don't depend on the host's own byte order: 0x1234
  // as two bytes gives 34 12.
  void little_endian(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

void write_contour(ByteWriter& out, const Contour& contour) {
  out.u32(static_cast<std::uint32_t>(contour.size()));
  for (const Point& p : contour) {
    out.f64(p.x);
    out.f64(p.y);
  }
}

}  // namespace

Expected<MakerSnapshot> build_maker_snapshot(std::string_view mode, const json::JsonMap& values,
                                             std::uint64_t width, std::uint64_t height,
                                             std::string_view rgba, const CancelFlag& cancel) {
  BRELVO_CHECK(check_maker_cancel(cancel));
  BRELVO_TRY(QuantizeParams params, resolve_quantize_params(mode, values));
  BRELVO_TRY(std::vector<std::uint8_t> pixels, decode_maker_image(width, height, rgba));
  BRELVO_TRY(QuantizeResult quantized,
             quantize_colours(std::move(pixels), width, height, params, cancel));

  MakerSnapshot snapshot;
  snapshot.width = width;
  snapshot.height = height;
  // The trace below reads the labels and the palette size from the snapshot, so both must be moved
  // in before it.
  snapshot.labels = std::move(quantized.labels);
  snapshot.palette = std::move(quantized.palette);
  snapshot.background = quantized.background;
  snapshot.transparent = quantized.transparent;
  // Every colour's outlines, traced from its mask one colour at a time.
  BRELVO_TRY(snapshot.outlines,
             trace_palette_outlines(snapshot.labels, width, height, snapshot.palette.size(),
                                    params.eps, params.tension, cancel));
  return snapshot;
}

std::vector<std::uint8_t> encode_snapshot(const MakerSnapshot& snapshot) {
  std::vector<std::uint8_t> bytes;
  // The header takes 24 bytes, a palette entry 4 + 8 and a label 2. Outlines aren't counted, so
  // the vector may still grow.
  bytes.reserve(32 + snapshot.palette.size() * 12 + snapshot.labels.size() * 2);
  ByteWriter out(bytes);
  out.text("KVMS");
  out.u32(kSnapshotWireVersion);
  out.u32(static_cast<std::uint32_t>(snapshot.width));
  out.u32(static_cast<std::uint32_t>(snapshot.height));
  out.u16(snapshot.background);
  out.u8(snapshot.transparent ? 1 : 0);
  out.u8(0);
  out.u32(static_cast<std::uint32_t>(snapshot.palette.size()));
  for (const PaletteEntry& entry : snapshot.palette) {
    out.u8(entry.r);
    out.u8(entry.g);
    out.u8(entry.b);
    out.u8(0);
    out.u64(entry.count);
  }
  // The cast keeps the bit pattern: label -1 goes out as FF FF.
  for (std::int16_t label : snapshot.labels) out.u16(static_cast<std::uint16_t>(label));
  // Runs over the palette, not the outlines, so a reader finds exactly one list per colour; a
  // colour without one is written as a count of 0.
  for (std::size_t colour = 0; colour < snapshot.palette.size(); ++colour) {
    static const std::vector<MakerPolygon> kNone;
    const auto& polygons = colour < snapshot.outlines.size() ? snapshot.outlines[colour] : kNone;
    out.u32(static_cast<std::uint32_t>(polygons.size()));
    for (const MakerPolygon& polygon : polygons) {
      write_contour(out, polygon.outer);
      out.u32(static_cast<std::uint32_t>(polygon.holes.size()));
      for (const Contour& hole : polygon.holes) write_contour(out, hole);
    }
  }
  return bytes;
}

}  // namespace brelvo::maker
