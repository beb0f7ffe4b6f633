// The runtime's code caches of the geometry programs started in this
// process. A program's first start asks for nothing; its second start asks
// the host to make a code cache after evaluating; every later start hands
// that cache in, which spares the runtime most of the program's compile
// (hosts are reopened after every cancelled or failed request). Keyed by
// the runtime's path and the program's gzip bytes (SHA-256), bounded in
// count and bytes. Internal to the geometry host module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brelvo::native_js {

inline constexpr std::size_t kCodeCacheProgramLimit = 32;
inline constexpr std::size_t kCodeCacheBytesLimit = 67'108'864;

// What one start does about the code cache. An empty key: nothing at all.
struct CodeCachePlan {
  std::string key;
  std::shared_ptr<const std::vector<std::uint8_t>> cache;  // handed in when set
  bool make = false;                                       // asked for when true
};

// Notes the start and says what it does.
CodeCachePlan plan_code_cache(const std::filesystem::path& runtime,
                              std::span<const std::uint8_t> program_gzip);

// Keeps the cache the host made (or remade, when the one handed in did not
// fit its runtime); dropped when the bounds would be passed.
void keep_code_cache(const CodeCachePlan& plan, std::vector<std::uint8_t> cache);

// Bytes of the cache kept for a program (0 when none); for tests.
std::size_t kept_code_cache_bytes(const std::filesystem::path& runtime,
                                  std::span<const std::uint8_t> program_gzip);

}  // namespace brelvo::native_js
