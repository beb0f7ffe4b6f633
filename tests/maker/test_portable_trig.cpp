// The portable sine, cosine and arc cosine against the C library: within
// a couple of units in the last place, and exact where it matters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "maker/portable_trig.h"

namespace brelvo::maker {
namespace {

// Measures the difference in steps between neighbouring doubles at the size of b: near 1 a step is
// 2^-52, so 1 + 2^-51 is 2 apart. If one side is NaN the result is NaN, which fails the caller's
// ASSERT_LE.
double ulps_apart(double a, double b) {
  if (a == b) return 0;
  const double scale = std::fmax(std::fabs(b), 1e-300);
  return std::fabs(a - b) / (std::nextafter(scale, INFINITY) - scale);
}

TEST(PortableTrig, AgreesWithTheCLibraryWithinTwoUlps) {
  std::uint64_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1, with no
    // rounding.
    const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
    const double x = (u - 0.5) * (i % 2 == 0 ? 20.0 : 2000.0);
    ASSERT_LE(ulps_apart(portable_sin(x), std::sin(x)), 2.0) << x;
    ASSERT_LE(ulps_apart(portable_cos(x), std::cos(x)), 2.0) << x;
    const double c = 2 * u - 1;
    ASSERT_LE(ulps_apart(portable_acos(c), std::acos(c)), 2.0) << c;
  }
}

TEST(PortableTrig, SpecialValues) {
  EXPECT_EQ(portable_sin(0), 0.0);
  EXPECT_EQ(portable_cos(0), 1.0);
  EXPECT_EQ(portable_sin(kPi / 2), 1.0);
  // kPi / 2 is a rounded value, so its cosine is a tiny non-zero number and not 0.
  EXPECT_EQ(portable_cos(kPi / 2), std::cos(kPi / 2));
  EXPECT_EQ(portable_acos(1), 0.0);
  EXPECT_EQ(portable_acos(-1), kPi);
  EXPECT_EQ(portable_acos(0), kPi / 2);
  EXPECT_TRUE(std::isnan(portable_sin(NAN)));
  EXPECT_TRUE(std::isnan(portable_cos(INFINITY)));
  EXPECT_TRUE(std::isnan(portable_acos(1.0000001)));
  EXPECT_TRUE(std::isnan(portable_acos(NAN)));
}

}  // namespace
}  // namespace brelvo::maker
