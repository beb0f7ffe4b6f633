// Colour quantisation of a decoded maker picture into a small palette and
// a `LabelMap` (one signed 16-bit palette index per pixel, -1 where alpha
// is below 128): optional 3 x 3 median denoising, CIELAB colours, k-means++
// seeding on a subsample driven by a fixed-seed generator, Lloyd rounds,
// palette colours averaged in sRGB, merging of near-identical colours, the
// clean-up passes of cleanup.h, compaction and the choice of a background
// colour from the picture border. The result depends only on the pixels
// and the settings. Failures: "EMPTY_IMAGE" and "Đã hủy dựng Maker.".
// Portable C++20.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/field_table.h"

namespace brelvo::maker {

using LabelMap = std::vector<std::int16_t>;

inline constexpr std::int16_t kTransparentLabel = -1;
inline constexpr std::uint16_t kNoBackground = 0xFFFF;

struct PaletteEntry {
  std::string hex;  // "#rrggbb", lower-case
  std::uint64_t count = 0;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

struct QuantizeResult {
  LabelMap labels;
  std::vector<PaletteEntry> palette;  // never empty
  std::uint16_t background = kNoBackground;
  bool transparent = false;
};

// The 31-bit generator of the seeding, evaluated in double precision as
// the quantiser defines it (not exact integer arithmetic).
class QuantizeRandom {
 public:
  static constexpr std::uint64_t kStart = 1'048'490'368;  // 0x3E7EB180
  std::uint64_t state() const { return state_; }
  // Advances and returns state / 2147483647.
  double next();

 private:
  std::uint64_t state_ = kStart;
};

Expected<QuantizeResult> quantize_colours(std::span<const std::uint8_t> pixels, std::uint64_t width,
                                          std::uint64_t height, const QuantizeParams& params,
                                          const CancelFlag& cancel);
// The same, denoising the given buffer in place instead of a copy of it.
Expected<QuantizeResult> quantize_colours(std::vector<std::uint8_t>&& pixels, std::uint64_t width,
                                          std::uint64_t height, const QuantizeParams& params,
                                          const CancelFlag& cancel);

// `passes` 3 x 3 median passes over the red, green and blue channels of
// RGBA pixels; the outermost rows and columns and every alpha byte stay.
Expected<std::vector<std::uint8_t>> median_denoise(std::span<const std::uint8_t> pixels,
                                                   std::uint64_t width, std::uint64_t height,
                                                   std::uint64_t passes, const CancelFlag& cancel);
Status median_denoise_in_place(std::span<std::uint8_t> pixels, std::uint64_t width,
                               std::uint64_t height, std::uint64_t passes,
                               const CancelFlag& cancel);

// Regions smaller than this many pixels are merged (none when below 3):
// round(width x height x (minA / 100)² x 0.01).
std::uint64_t small_region_threshold(std::uint64_t width, std::uint64_t height, double minA);

// One byte per pixel: 1 when the pixel's alpha is 128 or more.
std::vector<std::uint8_t> opaque_flags(std::span<const std::uint8_t> pixels);

// Colour sums of the pixels given one palette colour.
struct ColourSum {
  std::uint64_t r = 0;
  std::uint64_t g = 0;
  std::uint64_t b = 0;
  std::uint64_t count = 0;
};

// The entry whose channels are the rounded means sum / max(count, 1),
// clamped to 0..255, with `count` pixels.
PaletteEntry average_palette_colours(const ColourSum& sum);

// "#" and two lower-case hexadecimal digits per channel.
std::string palette_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace brelvo::maker
