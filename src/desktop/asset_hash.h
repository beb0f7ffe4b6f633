// The hashes of the embedded asset table: shared by the build-time generator
// (tools/embed_assets) and the run-time lookup, so both place a path in the
// same slot. The path is hashed once (FNV-1a over the bytes, seeded, with a
// final avalanche mix); its bucket comes from that hash, and its slot from
// the hash remixed with the bucket's seed, so a lookup reads the path once.
#pragma once

#include <cstdint>
#include <string_view>

namespace brelvo::desktop {

constexpr std::uint64_t asset_mix(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

constexpr std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return asset_mix(hash);
}

// The slot hash of a path whose `asset_path_hash` is `path_hash`, under a
// bucket's seed.
constexpr std::uint64_t asset_slot_hash(std::uint64_t path_hash, std::uint64_t bucket_seed) {
  return asset_mix(path_hash ^ (bucket_seed * 0xd6e8feb86659fd93ull));
}

}  // namespace brelvo::desktop
