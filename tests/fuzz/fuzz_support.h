// What the fuzz programs share: a private folder of their own under the
// system's temporary folder, made once per process.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brelvo::fuzzing {

inline std::filesystem::path make_scratch_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brelvo-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return std::filesystem::path(pattern);
}

// The process's folder (the same on every call).
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = make_scratch_folder();
  return folder;
}

}  // namespace brelvo::fuzzing
