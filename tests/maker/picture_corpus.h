// Pictures for the maker tests and benchmarks, made from a fixed formula
// so that every run (and both builds) sees the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/json.h"

namespace brelvo::maker::testing {

struct TestPicture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A small integer hash, so that noise needs no library generator.
inline std::uint32_t mix(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// Gradients, two discs, stripes and per-pixel noise: thousands of colours
// with edges, like a photograph. `transparent_parts` adds a transparent
// corner region and a soft alpha ramp along the bottom.
inline TestPicture photo_like(std::uint64_t width, std::uint64_t height, std::uint32_t seed,
                              bool transparent_parts = false) {
  TestPicture p{width, height, std::vector<std::uint8_t>(width * height * 4)};
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint32_t n = mix(static_cast<std::uint32_t>(y * width + x) ^ seed);
      const int noise = static_cast<int>(n % 21) - 10;
      const std::int64_t dx = static_cast<std::int64_t>(x * 3) - static_cast<std::int64_t>(width);
      const std::int64_t dy = static_cast<std::int64_t>(y * 3) - static_cast<std::int64_t>(height);
      const std::int64_t r2 = static_cast<std::int64_t>(width * width + height * height) / 9;
      int r = static_cast<int>(x * 255 / width), g = static_cast<int>(y * 255 / height), b = 128;
      if (dx * dx + dy * dy < r2) r = 230, g = 60, b = 40;
      if ((x / 16 + y / 24) % 7 == 0) b = 240;
      const std::int64_t ex =
          static_cast<std::int64_t>(x * 4) - static_cast<std::int64_t>(width * 3);
      const std::int64_t ey =
          static_cast<std::int64_t>(y * 4) - static_cast<std::int64_t>(height * 3);
      if (ex * ex + ey * ey < r2 / 2) r = 20, g = 200, b = 90;
      std::uint8_t* px = p.rgba.data() + (y * width + x) * 4;
      px[0] = static_cast<std::uint8_t>(std::clamp(r + noise, 0, 255));
      px[1] = static_cast<std::uint8_t>(std::clamp(g + noise, 0, 255));
      px[2] = static_cast<std::uint8_t>(std::clamp(b - noise, 0, 255));
      px[3] = 255;
      if (transparent_parts) {
        if (x < width / 5 && y < height / 4) px[3] = 0;
        if (y + 4 >= height) px[3] = static_cast<std::uint8_t>((x * 255 / width) & 0xFF);
      }
    }
  }
  return p;
}

inline TestPicture flat_picture(std::uint64_t width, std::uint64_t height, std::uint8_t r,
                                std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  TestPicture p{width, height, std::vector<std::uint8_t>(width * height * 4)};
  for (std::size_t i = 0; i < width * height; ++i) {
    p.rgba[i * 4] = r, p.rgba[i * 4 + 1] = g, p.rgba[i * 4 + 2] = b, p.rgba[i * 4 + 3] = a;
  }
  return p;
}

// Four vertical bands of flat colour, the first two within 2 per channel
// of each other: the quantiser finds fewer colours than asked for (empty
// clusters are reseeded) and merges the near-identical pair.
inline TestPicture colour_bands(std::uint64_t width, std::uint64_t height) {
  static const std::uint8_t colours[4][3] = {
      {100, 100, 100}, {101, 102, 100}, {20, 200, 30}, {200, 30, 40}};
  TestPicture p{width, height, std::vector<std::uint8_t>(width * height * 4)};
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const std::uint8_t* c = colours[std::min<std::uint64_t>(x * 4 / width, 3)];
      std::uint8_t* px = p.rgba.data() + (y * width + x) * 4;
      px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
    }
  }
  return p;
}

// {"request": {"mode", "values", "image"}} with an optional knownPreview.
inline std::string maker_call(const std::string& mode, const json::Json& values,
                              std::uint64_t width, std::uint64_t height, const std::string& rgba,
                              const std::string& known_preview = "") {
  json::Json call = {{"request",
                      {{"mode", mode},
                       {"values", values},
                       {"image", {{"width", width}, {"height", height}, {"rgba", rgba}}}}}};
  if (!known_preview.empty()) call["knownPreview"] = known_preview;
  return json::dump(call);
}

inline std::string maker_call(const std::string& mode, const json::Json& values,
                              const TestPicture& p) {
  return maker_call(mode, values, p.width, p.height, base64::encode(p.rgba));
}

}  // namespace brelvo::maker::testing
