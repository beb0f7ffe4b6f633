// SHA-256 for the portable maker core. The program's common digest runs
// on OpenSSL, which the WebAssembly build does not have; the preview digest
// of the maker container is computed here in both builds. Portable C++20.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brelvo::maker {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  std::array<std::uint8_t, 32> finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

// 64 lower-case hexadecimal digits.
std::string to_lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace brelvo::maker
