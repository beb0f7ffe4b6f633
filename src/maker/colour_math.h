// Colour arithmetic of the quantiser that must give the same bits in the
// native and the WebAssembly build: the sRGB linearisation table, a cube
// root built from basic IEEE operations only (the C libraries' cube roots
// differ in the last bit), and the conversion of an sRGB pixel to CIELAB
// (D65 white) as three 32-bit floats. Portable C++20.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brelvo::maker {

// Entry v: c = v / 255, c / 12.92 when c <= 0.04045, else
// ((c + 0.055) / 1.055)^2.4, computed in double precision and stored as a
// 32-bit float.
const std::array<float, 256>& srgb_linear_table();

// The real cube root, within one unit in the last place, with the same
// result on every platform.
double portable_cbrt(double x);

struct Lab {
  float L = 0;
  float a = 0;
  float b = 0;
  friend bool operator==(const Lab&, const Lab&) = default;
};

Lab srgb_to_lab(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// What `srgb_to_lab` applies the CIELAB curve to: X / Xn, Y and Z / Zn of
// the pixel, as computed there. Each is non-decreasing in every channel
// (the tables grow, and rounding keeps the order of sums and quotients).
std::array<double, 3> srgb_white_ratios(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The CIELAB curve of one ratio as `srgb_to_lab` computes it: the cube
// root above the knee, the straight piece below it.
double lab_curve(double t);

// Squared distance of two colours: dL² + da² + db² in double precision
// from the 32-bit components, summed in that order.
inline double lab_distance_squared(const Lab& p, const Lab& q) {
  const double dl = static_cast<double>(p.L) - static_cast<double>(q.L);
  const double da = static_cast<double>(p.a) - static_cast<double>(q.a);
  const double db = static_cast<double>(p.b) - static_cast<double>(q.b);
  return dl * dl + da * da + db * db;
}

// The first of the centres at the smallest squared distance from the
// colour; `centres` is not empty. Inline: the k-means rounds call it for
// every sample.
inline std::size_t nearest_lab_centre(const Lab& colour, const std::vector<Lab>& centres) {
  std::size_t best = 0;
  double best_distance = lab_distance_squared(colour, centres[0]);
  for (std::size_t c = 1; c < centres.size(); ++c) {
    const double distance = lab_distance_squared(colour, centres[c]);
    if (distance < best_distance) {
      best_distance = distance;
      best = c;
    }
  }
  return best;
}

// The nearest centre of every colour of a cell of 4 x 4 x 4 colours, where
// one centre is nearest to all of them, found once per cell. A cell's
// CIELAB values lie in a box found from its two extreme corners (each
// white ratio grows with every channel and the curve grows with the
// ratio; the slack covers the cube root's last bit, the curve's knee and
// the rounding to floats). When the farthest point of the box from one
// centre is nearer than the nearest point of the box to every other
// centre, that centre is the strict winner for each colour of the cell,
// exactly as `nearest_lab_centre` of the colour's own conversion would
// find; other cells answer kMixed and are left to that. A cell is first
// looked up in its block of 8 x 8 x 8 colours, decided the same way: a
// block with a strict winner answers for its eight cells, so that only
// the cells of mixed blocks are decided one by one.
class NearestCentreCells {
 public:
  static constexpr std::uint8_t kMixed = 0xFE;

  // Holds a reference to `centres`, which must outlive it.
  explicit NearestCentreCells(const std::vector<Lab>& centres);

  // The centre nearest to every colour of the colour's cell, or kMixed.
  std::uint8_t operator()(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::uint8_t& known = cells_[cell_of(red, green, blue)];
    if (known == kUnknown) known = decide_cell(red, green, blue);
    return known;
  }

  // What the colour's cell holds without deciding it: its winner, kMixed,
  // or a value above it when the cell is not decided yet.
  std::uint8_t known(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return cells_[cell_of(red, green, blue)];
  }
  static constexpr bool is_winner(std::uint8_t known) { return known < kMixed; }

 private:
  static constexpr std::uint8_t kUnknown = 0xFF;
  static std::uint32_t cell_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red >> 2) << 12 |
           static_cast<std::uint32_t>(green >> 2) << 6 | static_cast<std::uint32_t>(blue >> 2);
  }
  std::uint8_t decide_cell(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // The strict winner of the colours from (red, green, blue) to `span`
  // more in every channel, or kMixed.
  std::uint8_t decide(int red, int green, int blue, int span) const;

  const std::vector<Lab>& centres_;
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint8_t> blocks_;
};

}  // namespace brelvo::maker
