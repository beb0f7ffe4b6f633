/*
 * Plain substring searches: "a..b" holds a double dot, and empty text matches neither.
 */
#include "commands/command_checks.h"

namespace brelvo {

bool contains_path_separator(std::string_view text) {
  return text.find_first_of("/\\") != std::string_view::npos;
}

bool contains_double_dot(std::string_view text) {
  return text.find("..") != std::string_view::npos;
}

}  // namespace brelvo
