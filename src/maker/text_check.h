// The native maker text check: `maker_text_supported_natively` tells
// whether the native product builder can draw a request's text member
// (the built-in font, straight text of at most 200 UTF-16 code units, a
// known unit and side, no curve, offsets or plate smoothing); anything
// else goes to the maker geometry program. Portable C++20.
#pragma once

#include <span>
#include <string_view>

#include "common/json.h"

namespace brelvo::maker {

inline constexpr std::string_view kNativeMakerFont = "BeVietnamProBold";
inline constexpr std::size_t kMaxNativeTextUnits = 200;

bool maker_text_supported_natively(const json::Json& text);

// True when every listed member is absent, not a number, or a number equal
// to 0; an empty list gives true.
bool all_fields_zero(const json::Json& object, std::span<const std::string_view> keys);

}  // namespace brelvo::maker
