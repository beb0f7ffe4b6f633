// The hash of the embedded asset table: shared by the build-time generator
// (tools/embed_assets) and the run-time lookup, so both place a path in the
// same slot. FNV-1a over the bytes, seeded, with a final avalanche mix.
#pragma once

#include <cstdint>
#include <string_view>

namespace brelvo::desktop {

constexpr std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace brelvo::desktop
