#include "maker/portable_trig.h"

#include <array>
#include <cmath>
#include <limits>

namespace brelvo::maker {

namespace {

// pi/2 in three parts of 33, 33 and 53 bits: k times the first two parts is
// exact for |k| < 2^20, which keeps the reduced argument accurate.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0.6366197723675814;

// Taylor polynomials on [-pi/4, pi/4]; the first omitted terms are below
// 1e-19 there. Coefficients are the exact reciprocal factorials rounded.
double sin_kernel(double r) {
  const double z = r * r;
  const double p =
      -1.0 / 6 +
      z * (1.0 / 120 + z * (-1.0 / 5040 +
                            z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                                                     z * (1.0 / 6227020800.0 +
                                                          z * (-1.0 / 1307674368000.0 +
                                                               z * (1.0 / 355687428096000.0)))))));
  return r + r * z * p;
}

double cos_kernel(double r) {
  const double z = r * r;
  const double p =
      1.0 / 24 +
      z * (-1.0 / 720 +
           z * (1.0 / 40320 +
                z * (-1.0 / 3628800 +
                     z * (1.0 / 479001600 +
                          z * (-1.0 / 87178291200.0 +
                               z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))));
  return 1.0 - 0.5 * z + z * z * p;
}

// x = k * pi/2 + r with |r| <= about pi/4; returns r and k mod 4.
double reduce(double x, int& quadrant) {
  const double k = std::round(x * kTwoOverPi);
  const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  double q = std::fmod(k, 4.0);  // exact
  if (q < 0) q += 4.0;
  quadrant = static_cast<int>(q);
  return r;
}

// Maclaurin coefficients of arcsin after the first: c_n for y^(2n+1),
// c_n = c_(n-1) (2n-1)^2 / (2n (2n+1)), c_0 = 1.
constexpr int kAsinTerms = 30;
constexpr std::array<double, kAsinTerms> asin_coefficients() {
  std::array<double, kAsinTerms> c{};
  double previous = 1.0;
  for (int n = 1; n <= kAsinTerms; ++n) {
    const double odd = 2.0 * n - 1.0;
    previous = previous * (odd * odd) / ((2.0 * n) * (2.0 * n + 1.0));
    c[n - 1] = previous;
  }
  return c;
}
constexpr std::array<double, kAsinTerms> kAsin = asin_coefficients();

// arcsin on [-0.5, 0.5], where the series gains two bits per term.
double small_asin(double y) {
  const double z = y * y;
  double p = kAsin[kAsinTerms - 1];
  for (int i = kAsinTerms - 2; i >= 0; --i) p = kAsin[i] + z * p;
  return y + y * z * p;
}

}  // namespace

double portable_sin(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  int quadrant = 0;
  const double r = reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return sin_kernel(r);
    case 1:
      return cos_kernel(r);
    case 2:
      return -sin_kernel(r);
    default:
      return -cos_kernel(r);
  }
}

double portable_cos(double x) {
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  int quadrant = 0;
  const double r = reduce(x, quadrant);
  switch (quadrant) {
    case 0:
      return cos_kernel(r);
    case 1:
      return -sin_kernel(r);
    case 2:
      return -cos_kernel(r);
    default:
      return sin_kernel(r);
  }
}

double portable_acos(double x) {
  if (!(x >= -1.0 && x <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  if (x > 0.5) return 2.0 * small_asin(std::sqrt((1.0 - x) * 0.5));
  if (x < -0.5) return kPi - 2.0 * small_asin(std::sqrt((1.0 + x) * 0.5));
  return kPi * 0.5 - small_asin(x);
}

}  // namespace brelvo::maker
