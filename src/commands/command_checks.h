// Small checks that builder commands share: contains_path_separator and
// contains_double_dot (font keys of character products).
#pragma once

#include <string_view>

namespace brelvo {

// True when `text` holds "/" or "\" anywhere.
bool contains_path_separator(std::string_view text);

// True when `text` holds two full stops in a row anywhere.
bool contains_double_dot(std::string_view text);

}  // namespace brelvo
