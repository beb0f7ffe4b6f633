// Two C++20 library pieces that the C++ library of Debian's emscripten
// (3.1.6) lacks, for the WebAssembly build only (force-included there):
//  - std::bit_cast, from the compiler's built-in;
//  - shortest round-trip std::to_chars for float and double (it has the
//    integer forms only), which the JSON layer writes numbers with.
// A library that has them (__cpp_lib_bit_cast, __cpp_lib_to_chars) leaves
// them out.
//
// to_chars:
// The digits are found the plain way: for 1, 2, ... significant digits,
// print the correctly rounded decimal and keep the first that reads back as
// the same value; at a power of two, where the rounding interval is
// lopsided, the neighbouring decimal of the same length is tried too.
#pragma once

#include <bit>
#include <charconv>
#include <type_traits>
#include <version>

#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

#if defined(__EMSCRIPTEN__) && !defined(__cpp_lib_to_chars)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace brelvo_wasm_compat {

struct Decimal {
  std::string digits;  // significant digits, no leading zero (except for 0)
  int exponent = 0;    // value = 0.d1d2d3... x 10^(exponent + 1)
};

template <class F>
bool reads_back(const Decimal& d, F value) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  text += "e" + std::to_string(d.exponent);
  if constexpr (std::is_same_v<F, float>) {
    return std::strtof(text.c_str(), nullptr) == value;
  } else {
    return std::strtod(text.c_str(), nullptr) == value;
  }
}

inline Decimal printed(double magnitude, int significant) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
  Decimal d;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p) {
    if (*p != '.') d.digits += *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

// The decimal one unit of the last digit above or below.
inline Decimal step(Decimal d, int direction) {
  int i = static_cast<int>(d.digits.size()) - 1;
  if (direction > 0) {
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[i];
    }
  } else {
    while (i >= 0 && d.digits[i] == '0') d.digits[i--] = '9';
    if (i < 0) return Decimal{"", 0};
    --d.digits[i];
    if (d.digits[0] == '0') {
      if (d.digits.size() == 1) return Decimal{"", 0};
      d.digits.erase(d.digits.begin());
      d.digits.push_back('9');
      --d.exponent;
    }
  }
  return d;
}

template <class F>
Decimal shortest_digits(F magnitude) {
  constexpr int kMaxDigits = std::is_same_v<F, float> ? 9 : 17;
  for (int significant = 1; significant < kMaxDigits; ++significant) {
    Decimal candidate = printed(static_cast<double>(magnitude), significant);
    if (reads_back(candidate, magnitude)) return candidate;
    for (int direction : {-1, 1}) {
      Decimal neighbour = step(candidate, direction);
      if (!neighbour.digits.empty() && neighbour.digits.size() == candidate.digits.size() &&
          reads_back(neighbour, magnitude)) {
        return neighbour;
      }
    }
  }
  return printed(static_cast<double>(magnitude), kMaxDigits);
}

inline std::string strip_trailing_zeros(std::string digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

inline std::string scientific(const Decimal& d) {
  std::string out = d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += d.exponent < 0 ? "e-" : "e+";
  const int e = std::abs(d.exponent);
  if (e < 10) out += '0';
  out += std::to_string(e);
  return out;
}

inline std::string fixed(const Decimal& d) {
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
  if (static_cast<std::size_t>(point) >= d.digits.size()) {
    return d.digits + std::string(static_cast<std::size_t>(point) - d.digits.size(), '0');
  }
  return d.digits.substr(0, static_cast<std::size_t>(point)) + "." +
         d.digits.substr(static_cast<std::size_t>(point));
}

template <class F>
std::to_chars_result write(char* first, char* last, F value, std::chars_format format) {
  std::string out;
  if (std::isnan(value)) {
    out = std::signbit(value) ? "-nan" : "nan";
  } else if (std::isinf(value)) {
    out = value < 0 ? "-inf" : "inf";
  } else {
    if (std::signbit(value)) out = "-";
    const F magnitude = std::fabs(value);
    Decimal d = magnitude == 0 ? Decimal{"0", 0} : shortest_digits(magnitude);
    d.digits = strip_trailing_zeros(d.digits);
    out += format == std::chars_format::fixed ? fixed(d) : scientific(d);
  }
  if (out.size() > static_cast<std::size_t>(last - first))
    return {last, std::errc::value_too_large};
  std::memcpy(first, out.data(), out.size());
  return {first + out.size(), std::errc()};
}

}  // namespace brelvo_wasm_compat

namespace std {
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
  return brelvo_wasm_compat::write(first, last, value, format);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format) {
  return brelvo_wasm_compat::write(first, last, value, format);
}
}  // namespace std

#endif
