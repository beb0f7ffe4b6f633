#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/numeric.h"

namespace brelvo::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Numeric, SaturatingToUnsigned) {
  struct Case {
    double value;
    std::uint8_t u8;
    std::uint32_t u32;
    std::uint64_t u64;
  };
  const Case cases[] = {
      {kNaN, 0, 0, 0},
      {-kNaN, 0, 0, 0},
      {-1.0, 0, 0, 0},
      {-0.9, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {-kInf, 0, 0, 0},
      {0.9, 0, 0, 0},
      {1.9, 1, 1, 1},
      {255.0, 255, 255, 255},
      {255.9, 255, 255, 255},
      {256.0, 255, 256, 256},
      {4294967295.0, 255, 4294967295u, 4294967295u},
      {4294967296.0, 255, 4294967295u, 4294967296u},
      {18446744073709549568.0, 255, 4294967295u, 18446744073709549568u},  // largest below 2^64
      {18446744073709551616.0, 255, 4294967295u, UINT64_MAX},             // 2^64
      {1e300, 255, 4294967295u, UINT64_MAX},
      {kInf, 255, 4294967295u, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::uint8_t>(c.value), c.u8) << c.value;
    EXPECT_EQ(saturating_cast<std::uint32_t>(c.value), c.u32) << c.value;
    EXPECT_EQ(saturating_cast<std::uint64_t>(c.value), c.u64) << c.value;
  }
}

TEST(Numeric, SaturatingToSigned) {
  struct Case {
    double value;
    std::int8_t i8;
    std::int32_t i32;
    std::int64_t i64;
  };
  const Case cases[] = {
      {kNaN, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {-1.9, -1, -1, -1},
      {1.9, 1, 1, 1},
      {127.5, 127, 127, 127},
      {128.0, 127, 128, 128},
      {-128.9, -128, -128, -128},
      {-129.0, -128, -129, -129},
      {2147483647.9, 127, INT32_MAX, 2147483647},
      {2147483648.0, 127, INT32_MAX, 2147483648LL},
      {-2147483648.9, -128, INT32_MIN, -2147483648LL},
      {-2147483649.0, -128, INT32_MIN, -2147483649LL},
      {9223372036854774784.0, 127, INT32_MAX, 9223372036854774784LL},  // largest below 2^63
      {9223372036854775808.0, 127, INT32_MAX, INT64_MAX},              // 2^63
      {-9223372036854775808.0, -128, INT32_MIN, INT64_MIN},
      {-1e300, -128, INT32_MIN, INT64_MIN},
      {kInf, 127, INT32_MAX, INT64_MAX},
      {-kInf, -128, INT32_MIN, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::int8_t>(c.value), c.i8) << c.value;
    EXPECT_EQ(saturating_cast<std::int32_t>(c.value), c.i32) << c.value;
    EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.i64) << c.value;
  }
}

TEST(Numeric, SaturatingFromFloat) {
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0f), INT32_MIN);
  EXPECT_EQ(saturating_cast<std::uint8_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(saturating_cast<std::uint16_t>(-3.5f), 0);
  EXPECT_EQ(saturating_cast<std::uint16_t>(65535.5f), 65535);
  EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<float>::max()), INT64_MAX);
  static_assert(saturating_cast<std::uint8_t>(300.0) == 255);
}

TEST(Numeric, RoundsHalvesAwayFromZero) {
  const double cases[][2] = {{0.5, 1},   {1.5, 2},   {2.5, 3},
                             {-0.5, -1}, {-2.5, -3}, {0.49999999999999994, 0},
                             {2.4, 2},   {-2.6, -3}};
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c[0]), c[1]) << c[0];
  EXPECT_EQ(round_to<std::int32_t>(-2.5), -3);
  EXPECT_EQ(round_to<std::uint8_t>(254.5), 255);
  EXPECT_EQ(round_to<std::uint8_t>(-0.4), 0);
  EXPECT_EQ(round_to<std::int16_t>(1e9), INT16_MAX);
  EXPECT_EQ(round_half_away(2.5f), 3.0f);
}

TEST(Numeric, MinMaxIgnoreNaN) {
  EXPECT_EQ(min_ignoring_nan(kNaN, 3.0), 3.0);
  EXPECT_EQ(min_ignoring_nan(3.0, kNaN), 3.0);
  EXPECT_EQ(max_ignoring_nan(kNaN, -3.0), -3.0);
  EXPECT_EQ(max_ignoring_nan(-3.0, kNaN), -3.0);
  EXPECT_EQ(min_ignoring_nan(1.0, 2.0), 1.0);
  EXPECT_EQ(max_ignoring_nan(1.0f, 2.0f), 2.0f);
  EXPECT_TRUE(std::isnan(min_ignoring_nan(kNaN, kNaN)));
}

template <class F>
std::vector<F> ascending_total_order() {
  using L = std::numeric_limits<F>;
  return {-L::quiet_NaN(), -L::infinity(), -L::max(),       F(-1),    -L::min(), -L::denorm_min(),
          F(-0.0),         F(0.0),         L::denorm_min(), L::min(), F(1),      L::max(),
          L::infinity(),   L::quiet_NaN()};
}

template <class F>
void expect_total_order() {
  const auto ascending = ascending_total_order<F>();
  ASSERT_TRUE(std::signbit(ascending.front()));
  ASSERT_FALSE(std::signbit(ascending.back()));
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(TotalOrderLess{}(ascending[i], ascending[j]), i < j) << i << " " << j;
      EXPECT_EQ(total_order_compare(ascending[i], ascending[j]) == 0, i == j);
    }
  }
  auto shuffled = ascending;
  std::reverse(shuffled.begin(), shuffled.end());
  std::swap(shuffled[2], shuffled[9]);
  std::stable_sort(shuffled.begin(), shuffled.end(), TotalOrderLess{});
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_EQ(total_order_key(shuffled[i]), total_order_key(ascending[i])) << i;
  }
}

TEST(Numeric, TotalOrderDouble) {
  expect_total_order<double>();
}
TEST(Numeric, TotalOrderFloat) {
  expect_total_order<float>();
}

}  // namespace
}  // namespace brelvo::numeric
