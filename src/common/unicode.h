// Unicode text helpers for UTF-8 strings: strict validation and decoding,
// the White_Space property and trimming by it, code-point and UTF-16
// code-unit counts, and NFC normalisation (through libutf8proc, in
// unicode_nfc.cpp; everything else here is portable).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::unicode {

// Well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subpart replaced by U+FFFD; valid
// text comes back unchanged.
std::string to_utf8_lossy(std::string_view text);

// Decodes the scalar value starting at `pos` and moves `pos` past it;
// nothing (and `pos` unchanged) at the end or at an ill-formed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value; surrogates and values above
// U+10FFFF are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// U+FEFF (zero-width no-break space) is not white space.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing White_Space. Trimming stops at an
// ill-formed sequence, which is left in place.
std::string_view trim_white_space(std::string_view text);

// True when nothing but White_Space is left (an empty text included).
bool is_blank(std::string_view text);

// Counts of well-formed UTF-8 text (each ill-formed byte counts as one
// replaced character): scalar values, and UTF-16 code units, where a
// character outside the Basic Multilingual Plane counts two.
std::size_t count_code_points(std::string_view text);
std::size_t count_utf16_units(std::string_view text);

// Normalisation form C (canonical decomposition, then canonical
// composition). Fails on text that is not well-formed UTF-8.
Expected<std::string, std::string> to_nfc(std::string_view text);

}  // namespace brelvo::unicode
