// TrueType glyph outlines: a glyph's points are read from `glyf` (composite
// glyphs are assembled from their components, to a fixed depth and within a
// point budget) into a buffer, and only a glyph read whole is handed to the
// builder, as quadratic contours.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fonts/face_reader.h"

namespace brelvo::fonts {

using detail::ByteView;

namespace {

constexpr int kMaxComponentDepth = 8;
constexpr std::size_t kMaxGlyphPoints = 1u << 18;
// Counts every load under one outline call, the outermost glyph included. Depth alone is a weak
// bound: ten components at each of eight levels would be 100 million loads, and components without
// an outline never use up the point budget.
constexpr int kMaxComponentLoads = 16384;

// The two SameOrPositive bits change meaning with the short bit of their axis. With it, they give
// the sign of a one-byte step; without it, set means the coordinate repeats and takes no bytes,
// clear means a signed two-byte step follows.
enum SimpleFlag : uint8_t {
  kOnCurve = 0x01,
  kXShort = 0x02,
  kYShort = 0x04,
  kRepeat = 0x08,
  kXSameOrPositive = 0x10,
  kYSameOrPositive = 0x20,
};

enum ComponentFlag : uint16_t {
  kArgsAreWords = 0x0001,
  kArgsAreXYValues = 0x0002,
  kHaveScale = 0x0008,
  kMoreComponents = 0x0020,
  kHaveXYScale = 0x0040,
  kHaveTwoByTwo = 0x0080,
  kScaledComponentOffset = 0x0800,
};

struct GlyphPoint {
  float x;
  float y;
  uint8_t on;  // on-curve; holds the point's flags while they are decoded
};

// One buffer for the whole component tree. Contours lie back to back, so each starts one past the
// end before it. After a failed load it may hold part of a glyph, and the caller must discard it.
struct GlyphPoints {
  std::vector<GlyphPoint> points;
  std::vector<std::size_t> ends;  // last point of each contour (buffer index)
  int component_loads = 0;
};

// Keeps no progress of its own: `load` passes to load_simple or load_composite, which calls `load`
// again for each component, and all of them append to the same GlyphPoints.
class GlyfReader {
 public:
  GlyfReader(ByteView glyf, ByteView loca, bool long_loca, uint16_t glyph_count)
      : glyf_(glyf), loca_(loca), long_loca_(long_loca), glyph_count_(glyph_count) {}

  // Appends the glyph's points; false when it can't be read.
  bool load(uint16_t glyph, int depth, GlyphPoints& out) const {
    if (depth > kMaxComponentDepth || ++out.component_loads > kMaxComponentLoads) return false;
    if (glyph >= glyph_count_) return false;
    const auto range = glyph_range(glyph);
    if (!range) return false;
    const ByteView data = glyf_.slice(range->first, range->second - range->first);
    // An empty range is success, so a blank component doesn't spoil its composite; a blank glyph
    // on its own is turned away by outline_truetype.
    if (data.size == 0) return true;  // no outline
    if (!data.has(0, 10)) return false;
    const int16_t contours = data.i16(0);
    if (contours >= 0) return load_simple(data, static_cast<std::size_t>(contours), out);
    return load_composite(data, depth, out);
  }

 private:
  // A glyph ends where the next one starts, so both entries are read and one entry past the last
  // glyph is needed. The short form stores half the offset: entries 50 and 80 mean bytes 100 to
  // 160.
  std::optional<std::pair<std::size_t, std::size_t>> glyph_range(uint16_t glyph) const {
    const std::size_t index = glyph;
    std::size_t start = 0;
    std::size_t end = 0;
    if (long_loca_) {
      if (!loca_.has(index * 4, 8)) return std::nullopt;
      start = loca_.u32(index * 4);
      end = loca_.u32(index * 4 + 4);
    } else {
      if (!loca_.has(index * 2, 4)) return std::nullopt;
      start = static_cast<std::size_t>(loca_.u16(index * 2)) * 2;
      end = static_cast<std::size_t>(loca_.u16(index * 2 + 2)) * 2;
    }
    if (end < start || end > glyf_.size) return std::nullopt;
    return std::pair{start, end};
  }

  static bool load_simple(ByteView data, std::size_t contours, GlyphPoints& out) {
    if (contours == 0) return true;
    std::size_t at = 10;
    if (!data.has(at, contours * 2 + 2)) return false;
    const std::size_t base = out.points.size();
    int32_t previous_end = -1;
    for (std::size_t i = 0; i < contours; ++i) {
      const int32_t end = data.u16(at + i * 2);
      // Strictly rising ends give every contour at least one point, which emit_contour relies on.
      // Ends 3 and 7 mean 8 points, in contours 0 to 3 and 4 to 7.
      if (end <= previous_end) return false;
      previous_end = end;
    }
    const std::size_t count = static_cast<std::size_t>(previous_end) + 1;
    if (base + count > kMaxGlyphPoints) return false;
    for (std::size_t i = 0; i < contours; ++i) out.ends.push_back(base + data.u16(at + i * 2));
    at += contours * 2;
    const std::size_t instructions = data.u16(at);
    at += 2;
    if (!data.has(at, instructions)) return false;
    at += instructions;

    out.points.resize(base + count);
    GlyphPoint* points = out.points.data() + base;
    // Flags, then the bytes the x coordinates take, so that the x loop
    // needs no range test of its own.
    std::size_t x_bytes = 0;
    for (std::size_t i = 0; i < count;) {
      if (!data.has(at, 1)) return false;
      const uint8_t flag = data.u8(at++);
      // The repeat byte counts extra copies: 3 covers four points. A run going past the last point
      // is cut by `i < count`, which keeps the writes inside the buffer.
      std::size_t repeat = 1;
      if (flag & kRepeat) {
        if (!data.has(at, 1)) return false;
        repeat += data.u8(at++);
      }
      const std::size_t width = (flag & kXShort) ? 1 : (flag & kXSameOrPositive) ? 0 : 2;
      for (; repeat > 0 && i < count; --repeat, ++i) {
        points[i].on = flag;
        x_bytes += width;
      }
    }
    if (!data.has(at, x_bytes)) return false;
    // Coordinates are stored as steps from the previous point: steps of 10, -3 and 0 give 10, 7,
    // 7. At most 65,536 points with 16-bit steps keep the sum within 32 bits.
    int32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t flag = points[i].on;
      if (flag & kXShort) {
        const int32_t delta = data.u8(at++);
        value += (flag & kXSameOrPositive) ? delta : -delta;
      } else if (!(flag & kXSameOrPositive)) {
        value += data.i16(at);
        at += 2;
      }
      points[i].x = static_cast<float>(value);
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t flag = points[i].on;
      if (flag & kYShort) {
        if (!data.has(at, 1)) return false;
        const int32_t delta = data.u8(at++);
        value += (flag & kYSameOrPositive) ? delta : -delta;
      } else if (!(flag & kYSameOrPositive)) {
        if (!data.has(at, 2)) return false;
        value += data.i16(at);
        at += 2;
      }
      points[i].y = static_cast<float>(value);
      // The flags can be cut down to the on-curve bit only here, once both loops have used them.
      points[i].on = flag & kOnCurve;
    }
    return true;
  }

  bool load_composite(ByteView data, int depth, GlyphPoints& out) const {
    const std::size_t base = out.points.size();
    std::size_t at = 10;
    for (;;) {
      if (!data.has(at, 4)) return false;
      const uint16_t flags = data.u16(at);
      const uint16_t child = data.u16(at + 2);
      at += 4;
      int32_t arg1 = 0;
      int32_t arg2 = 0;
      const bool xy_values = flags & kArgsAreXYValues;
      if (flags & kArgsAreWords) {
        if (!data.has(at, 4)) return false;
        // Offsets are signed, point numbers are not: in the byte form below, 0xFE is -2 as an
        // offset and 254 as a point number.
        arg1 = xy_values ? data.i16(at) : data.u16(at);
        arg2 = xy_values ? data.i16(at + 2) : data.u16(at + 2);
        at += 4;
      } else {
        if (!data.has(at, 2)) return false;
        arg1 = xy_values ? static_cast<int8_t>(data.u8(at)) : data.u8(at);
        arg2 = xy_values ? static_cast<int8_t>(data.u8(at + 1)) : data.u8(at + 1);
        at += 2;
      }
      double a = 1, b = 0, c = 0, d = 1;
      // Signed fixed point with 14 fraction bits: 0x4000 is 1, 0x2000 is 0.5 and 0xC000 is -1.
      auto f2dot14 = [&](std::size_t where) { return data.i16(where) / 16384.0; };
      if (flags & kHaveScale) {
        if (!data.has(at, 2)) return false;
        a = d = f2dot14(at);
        at += 2;
      } else if (flags & kHaveXYScale) {
        if (!data.has(at, 4)) return false;
        a = f2dot14(at);
        d = f2dot14(at + 2);
        at += 4;
      } else if (flags & kHaveTwoByTwo) {
        if (!data.has(at, 8)) return false;
        a = f2dot14(at);
        b = f2dot14(at + 2);
        c = f2dot14(at + 4);
        d = f2dot14(at + 6);
        at += 8;
      }

      const std::size_t first = out.points.size();
      if (!load(child, depth + 1, out)) return false;
      const std::size_t last = out.points.size();
      // Taken only after the nested load, which may grow the vector and move its storage.
      GlyphPoint* points = out.points.data();
      const bool transformed = a != 1 || b != 0 || c != 0 || d != 1;
      if (transformed) {
        for (std::size_t i = first; i < last; ++i) {
          const double x = points[i].x;
          const double y = points[i].y;
          points[i].x = static_cast<float>(a * x + c * y);
          points[i].y = static_cast<float>(b * x + d * y);
        }
      }
      double dx = 0;
      double dy = 0;
      if (xy_values) {
        dx = arg1;
        dy = arg2;
        // Without this flag the offset is used as it stands, in the composite's own units. With it
        // and a scale of 0.5, an offset of 100 becomes 50.
        if (transformed && (flags & kScaledComponentOffset)) {
          // Not std::hypot, whose last bit differs between C libraries.
          dx *= std::sqrt(a * a + b * b);
          dy *= std::sqrt(c * c + d * d);
        }
      } else {
        // Point matching: the component's point arg2 lands on the glyph's
        // point arg1 (both counted from their own first point).
        const std::size_t parent = base + static_cast<std::size_t>(arg1);
        const std::size_t own = first + static_cast<std::size_t>(arg2);
        // The parent point must come from an earlier component, so a first component placed by
        // point matching fails. The child's points are already transformed here, so the match
        // holds for their final shape.
        if (parent >= first || own >= last) return false;
        dx = static_cast<double>(points[parent].x) - points[own].x;
        dy = static_cast<double>(points[parent].y) - points[own].y;
      }
      if (dx != 0 || dy != 0) {
        for (std::size_t i = first; i < last; ++i) {
          points[i].x = static_cast<float>(points[i].x + dx);
          points[i].y = static_cast<float>(points[i].y + dy);
        }
      }
      if (!(flags & kMoreComponents)) return true;
    }
  }

  ByteView glyf_;
  ByteView loca_;
  bool long_loca_;
  uint16_t glyph_count_;
};

// Hands one contour (points first..last) to the builder as quadratic
// segments: consecutive off-curve points imply the on-curve point midway.
void emit_contour(const GlyphPoint* g, std::size_t first, std::size_t last,
                  OutlineBuilder& builder) {
  // A contour may begin off the curve. The start is then the last point, if that is on the curve
  // and so needs no second visit, or else the midpoint of first and last.
  float start_x, start_y;
  std::size_t from = first;
  std::size_t to = last;
  if (g[first].on) {
    start_x = g[first].x;
    start_y = g[first].y;
    from = first + 1;
  } else if (g[last].on) {
    start_x = g[last].x;
    start_y = g[last].y;
    to = last - 1;
  } else {
    start_x = (g[first].x + g[last].x) * 0.5f;
    start_y = (g[first].y + g[last].y) * 0.5f;
  }
  builder.move_to(start_x, start_y);
  float pen_x = start_x, pen_y = start_y;
  bool pending = false;
  float control_x = 0, control_y = 0;
  for (std::size_t i = from; i <= to; ++i) {
    const float x = g[i].x;
    const float y = g[i].y;
    if (!g[i].on) {
      if (pending) {
        // With (0, 0), (10, 0), (10, 10), (0, 10) all off the curve, the start is (0, 5) and this
        // call ends curves at (5, 0), (10, 5) and (5, 10); the code after the loop adds the
        // fourth, back to (0, 5).
        builder.quad_to(control_x, control_y, (control_x + x) * 0.5f, (control_y + y) * 0.5f);
      }
      control_x = x;
      control_y = y;
      pending = true;
      continue;
    }
    if (pending)
      builder.quad_to(control_x, control_y, x, y);
    else
      builder.line_to(x, y);
    pending = false;
    pen_x = x;
    pen_y = y;
  }
  // A control point left over curves back to the start; otherwise a line is drawn only if the pen
  // isn't there already.
  if (pending)
    builder.quad_to(control_x, control_y, start_x, start_y);
  else if (pen_x != start_x || pen_y != start_y)
    builder.line_to(start_x, start_y);
  builder.close();
}

}  // namespace

std::optional<GlyphBox> FaceReader::outline_truetype(const FontFace& face, uint16_t glyph,
                                                     OutlineBuilder& builder) {
  const ByteView file(face.bytes_);
  const GlyfReader reader(file.slice(face.glyf_.offset, face.glyf_.length),
                          file.slice(face.loca_.offset, face.loca_.length), face.long_loca_,
                          face.metrics_.glyph_count);
  GlyphPoints glyph_points;
  glyph_points.points.reserve(128);
  if (!reader.load(glyph, 0, glyph_points) || glyph_points.points.empty()) return std::nullopt;

  const GlyphPoint* points = glyph_points.points.data();
  float x_min = points[0].x, x_max = points[0].x;
  float y_min = points[0].y, y_max = points[0].y;
  // Off-curve points count too, so the box can be larger than the curve drawn.
  for (const GlyphPoint& p : glyph_points.points) {
    x_min = std::min(x_min, p.x);
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  std::size_t first = 0;
  for (std::size_t end : glyph_points.ends) {
    emit_contour(points, first, end, builder);
    first = end + 1;
  }
  return round_box_outwards(x_min, y_min, x_max, y_max);
}

}  // namespace brelvo::fonts
