// Fonts for the maker text tests, the parity test and the text benchmark:
// the repository's fixture fonts and Debian's DejaVu and Noto faces, read
// as bytes (empty when a file is missing, so that callers can say so).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brelvo::maker::testing {

inline std::vector<std::uint8_t> read_font_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef BRELVO_SOURCE_DIR
inline std::vector<std::uint8_t> fixture_font(const std::string& name) {
  return read_font_file(std::filesystem::path(BRELVO_SOURCE_DIR) / "tests/fonts/fixtures" / name);
}
#endif

inline const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const char* kNotoSansBold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";

}  // namespace brelvo::maker::testing
