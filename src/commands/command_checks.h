// Small checks that builder commands share: contains_double_dot (font keys
// of character products).
#pragma once

#include <string_view>

namespace brelvo {

// True when `text` holds two full stops in a row anywhere.
bool contains_double_dot(std::string_view text);

}  // namespace brelvo
