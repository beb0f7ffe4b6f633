// Numeric helpers that give the same result on every platform and in the
// WebAssembly build: saturating float-to-integer conversion, rounding of
// halves away from zero, minimum and maximum that ignore NaN, and the
// IEEE 754 totalOrder relation for sorting floats deterministically.
// Header only, portable C++20.
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>

namespace brelvo::numeric {

namespace detail {
// std::bit_cast where the standard library has it; the WebAssembly
// toolchain's library predates it, but its compiler has the builtin.
template <class To, class From>
constexpr To bit_cast(From value) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(value);
#else
  return __builtin_bit_cast(To, value);
#endif
}

template <std::floating_point F>
constexpr F power_of_two(int exponent) {
  F value{1};
  for (int i = 0; i < exponent; ++i) value *= F{2};
  return value;
}
}  // namespace detail

// Truncates toward zero and saturates at the target's range: NaN gives 0,
// values beyond the range give the nearest bound (so negatives give 0 for
// an unsigned target, and infinities give the bounds).
template <std::integral I, std::floating_point F>
requires(!std::same_as<I, bool>) constexpr I saturating_cast(F value) {
  using Limits = std::numeric_limits<I>;
  if (value != value) return 0;  // NaN
  // 2^digits is one past the maximum and exact in every float type, so the
  // comparisons below are exact even where the maximum itself is not.
  constexpr F past_max = detail::power_of_two<F>(Limits::digits);
  if (value >= past_max) return Limits::max();
  if constexpr (Limits::is_signed) {
    if (value <= -past_max) return Limits::min();
  } else {
    if (value <= F{0}) return 0;
  }
  return static_cast<I>(value);
}

// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3).
template <std::floating_point F>
F round_half_away(F value) {
  return std::round(value);
}

// Rounds halves away from zero, then converts with saturation.
template <std::integral I, std::floating_point F>
requires(!std::same_as<I, bool>) I round_to(F value) {
  return saturating_cast<I>(std::round(value));
}

// Minimum and maximum that return the other argument when one is NaN.
template <std::floating_point F>
F min_ignoring_nan(F a, F b) {
  return std::fmin(a, b);
}
template <std::floating_point F>
F max_ignoring_nan(F a, F b) {
  return std::fmax(a, b);
}

// A signed key whose integer order is the IEEE 754 totalOrder of the
// values: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN (NaNs ordered
// among themselves by payload).
constexpr std::int64_t total_order_key(double value) {
  const auto bits = detail::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
constexpr std::int32_t total_order_key(float value) {
  const auto bits = detail::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

template <std::floating_point F>
constexpr std::strong_ordering total_order_compare(F a, F b) {
  return total_order_key(a) <=> total_order_key(b);
}

// Comparator for sorts and ordered containers.
struct TotalOrderLess {
  template <std::floating_point F>
  constexpr bool operator()(F a, F b) const {
    return total_order_key(a) < total_order_key(b);
  }
};

}  // namespace brelvo::numeric
