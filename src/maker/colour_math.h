// Colour arithmetic of the quantiser that must give the same bits in the
// native and the WebAssembly build: the sRGB linearisation table, a cube
// root built from basic IEEE operations only (the C libraries' cube roots
// differ in the last bit), and the conversion of an sRGB pixel to CIELAB
// (D65 white) as three 32-bit floats. Portable C++20.
#pragma once

#include <array>
#include <cstdint>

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

// Squared distance of two colours: dL² + da² + db² in double precision
// from the 32-bit components, summed in that order.
inline double lab_distance_squared(const Lab& p, const Lab& q) {
  const double dl = static_cast<double>(p.L) - static_cast<double>(q.L);
  const double da = static_cast<double>(p.a) - static_cast<double>(q.a);
  const double db = static_cast<double>(p.b) - static_cast<double>(q.b);
  return dl * dl + da * da + db * db;
}

}  // namespace brelvo::maker
