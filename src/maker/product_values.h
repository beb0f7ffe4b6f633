// Small readers shared by the product builders: field values of
// `MakerValues` as numbers, switches and texts, the material count of a
// mask, and the one-decimal numbers of the warning texts. Portable C++20.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "maker/field_table.h"

namespace brelvo::maker {

// A mask has material when at least this many of its pixels are set.
inline constexpr std::uint64_t kMaterialPixels = 5;

// True only for the JSON value true.
inline bool maker_flag(const MakerValues& values, std::string_view id) {
  const auto it = values.find(std::string(id));
  return it != values.end() && it->second.is_boolean() && it->second.get<bool>();
}

// The text of a text field; empty for any other value.
inline std::string maker_text(const MakerValues& values, std::string_view id) {
  const auto it = values.find(std::string(id));
  if (it == values.end() || !it->second.is_string()) return {};
  return it->second.get<std::string>();
}

// The sum of a mask's bytes, added up in blocks whose sums fit 32 bits:
// a loop adding bytes into a 64-bit sum stays scalar in WebAssembly.
inline std::uint64_t mask_sum(std::span<const std::uint8_t> mask) {
  constexpr std::size_t kBlock = std::size_t{1} << 16;  // 255 x 2^16 < 2^32
  const std::uint8_t* bytes = mask.data();
  const std::size_t n = mask.size();
  std::uint64_t sum = 0;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = n - start < kBlock ? n : start + kBlock;
    std::uint32_t block = 0;
    for (std::size_t i = start; i < end; ++i) block += bytes[i];
    sum += block;
  }
  return sum;
}

inline bool has_material(std::span<const std::uint8_t> mask) {
  return mask_sum(mask) >= kMaterialPixels;
}

// A number with exactly one digit after the decimal point, rounded to the
// nearest (halves away from zero), with a point as the separator; written
// by hand so that no locale can change it.
inline std::string one_decimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  const double tenths = std::round(value * 10);
  const bool negative = tenths < 0;
  const double magnitude = std::fabs(tenths);
  if (magnitude >= 1e18) return std::to_string(value);
  const auto whole = static_cast<std::uint64_t>(magnitude);
  std::string text = negative ? "-" : "";
  text += std::to_string(whole / 10) + "." + std::to_string(whole % 10);
  return text;
}

// Replaces each "{}" of the template, in order, by the next number.
inline std::string fill_warning(std::string_view pattern, std::initializer_list<double> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        next != numbers.end()) {
      out += one_decimal(*next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace brelvo::maker
