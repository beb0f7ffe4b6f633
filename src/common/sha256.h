// SHA-256 through OpenSSL's libcrypto: one-shot digests of byte strings as
// bytes or lower-case hexadecimal, an incremental hasher for data that
// arrives in pieces, and the lower-case hexadecimal writer they share.
// Native only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace brelvo::sha256 {

using Digest = std::array<std::uint8_t, 32>;

Expected<Digest, std::string> digest(std::span<const std::uint8_t> bytes);
Expected<Digest, std::string> digest(std::string_view bytes);

// 64 lower-case hexadecimal digits.
Expected<std::string, std::string> hex_digest(std::span<const std::uint8_t> bytes);
Expected<std::string, std::string> hex_digest(std::string_view bytes);

std::string to_hex(std::span<const std::uint8_t> bytes);

// Feeds pieces with `update`, then `finish` once. A failure of the library
// is kept and reported by `finish`, so that no partial digest passes for a
// real one.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  Expected<Digest, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brelvo::sha256
