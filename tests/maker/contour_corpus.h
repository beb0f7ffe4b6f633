// Small masks with known outlines, shared by the contour tests and by the
// native-versus-WebAssembly comparison. Each row is a text line; '#' is
// inside, anything else outside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brelvo::maker::corpus {

struct AsciiMask {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> bytes;
};

inline AsciiMask mask_from_rows(const std::vector<std::string>& rows) {
  AsciiMask m;
  m.height = rows.size();
  m.width = rows.empty() ? 0 : rows[0].size();
  for (const std::string& row : rows) {
    for (char c : row) m.bytes.push_back(c == '#' ? 1 : 0);
  }
  return m;
}

inline AsciiMask ring_3x3() {
  return mask_from_rows({"###", "#.#", "###"});
}

inline AsciiMask block_with_hole_6x6() {
  return mask_from_rows({"######", "######", "##..##", "##..##", "######", "######"});
}

// A 2-pixel ring around a 4 x 4 island that has a 2 x 2 hole.
inline AsciiMask nested_rings_12x12() {
  return mask_from_rows({
      "############",
      "############",
      "##........##",
      "##........##",
      "##..####..##",
      "##..#..#..##",
      "##..#..#..##",
      "##..####..##",
      "##........##",
      "##........##",
      "############",
      "############",
  });
}

// A deterministic blob picture: overlapping discs of different sizes with
// a few holes and diagonal contacts, for property tests and comparisons.
inline AsciiMask blobs(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  AsciiMask m{width, height, std::vector<std::uint8_t>(width * height, 0)};
  std::uint32_t state = seed;
  const auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int disc = 0; disc < 24; ++disc) {
    const auto cx = static_cast<std::int64_t>(next() % width);
    const auto cy = static_cast<std::int64_t>(next() % height);
    const auto r = static_cast<std::int64_t>(1 + next() % (1 + width / 6));
    const std::uint8_t value = disc % 4 == 3 ? 0 : 1;
    for (std::int64_t y = cy - r; y <= cy + r; ++y) {
      for (std::int64_t x = cx - r; x <= cx + r; ++x) {
        if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(width) ||
            y >= static_cast<std::int64_t>(height)) {
          continue;
        }
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
          m.bytes[static_cast<std::uint64_t>(y) * width + static_cast<std::uint64_t>(x)] = value;
        }
      }
    }
  }
  // Salt: single pixels, some touching others only at a corner.
  for (int i = 0; i < static_cast<int>(width * height / 40); ++i) {
    m.bytes[next() % (width * height)] ^= 1;
  }
  return m;
}

// Thin bands, where thinning and smoothing break outlines: a half ring of
// the given thickness (pixels) around the picture's centre, upper half only,
// and two diagonal strips; `at_frame` moves the ring's centre onto the
// bottom edge so that the band ends on the frame.
inline AsciiMask thin_bands(std::uint64_t width, std::uint64_t height, double thickness,
                            bool at_frame) {
  AsciiMask m{width, height, std::vector<std::uint8_t>(width * height, 0)};
  const double cx = static_cast<double>(width) / 2;
  const double cy = at_frame ? static_cast<double>(height) : static_cast<double>(height) / 2;
  const double radius = static_cast<double>(std::min(width, height)) * 0.4;
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - cx;
      const double dy = static_cast<double>(y) + 0.5 - cy;
      const double off = dx * dx + dy * dy - radius * radius;
      const bool ring = dy <= 0 && off >= -radius * thickness && off <= radius * thickness;
      const auto d = static_cast<std::int64_t>(x) - 2 * static_cast<std::int64_t>(y);
      const bool strip = (d > 3 && d <= 6) || (d > -40 && d <= -37 && x % 50 < 45);
      m.bytes[y * width + x] = ring || strip ? 1 : 0;
    }
  }
  return m;
}

}  // namespace brelvo::maker::corpus
