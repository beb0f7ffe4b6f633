// The process-wide store of the geometry programs' code caches.
#include "native_js_node/code_cache.h"

#include <map>
#include <mutex>

#include "common/sha256.h"

namespace brelvo::native_js {

namespace {

// A null cache marks a program that was started but has no cache kept yet.
struct Entry {
  std::shared_ptr<const std::vector<std::uint8_t>> cache;
};

struct Store {
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  // Sum of the sizes of the kept caches; changed only under the mutex, together with the entries.
  std::size_t bytes = 0;
};

Store& store() {
  static Store instance;
  return instance;
}

// Empty when hashing fails, which plan_code_cache turns into a plan that does nothing.
std::string cache_key(const std::filesystem::path& runtime,
                      std::span<const std::uint8_t> program_gzip) {
  auto digest = sha256::hex_digest(program_gzip);
  if (!digest) return {};
  return runtime.string() + '\n' + *digest;
}

}  // namespace

CodeCachePlan plan_code_cache(const std::filesystem::path& runtime,
                              std::span<const std::uint8_t> program_gzip) {
  CodeCachePlan plan;
  std::string key = cache_key(runtime, program_gzip);
  if (key.empty()) return plan;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto found = s.entries.find(key);
  if (found == s.entries.end()) {
    // Entries are never removed, so once the store is full a new program gets an empty plan at
    // every start.
    if (s.entries.size() >= kCodeCacheProgramLimit) return plan;
    s.entries.emplace(key, Entry{});
  } else if (found->second.cache) {
    plan.cache = found->second.cache;
  } else {
    // Asked for again at each start until keep_code_cache has stored one.
    plan.make = true;
  }
  plan.key = std::move(key);
  return plan;
}

void keep_code_cache(const CodeCachePlan& plan, std::vector<std::uint8_t> cache) {
  if (plan.key.empty() || cache.empty()) return;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto found = s.entries.find(plan.key);
  if (found == s.entries.end()) return;
  std::size_t previous = found->second.cache ? found->second.cache->size() : 0;
  // The replaced cache is subtracted first: with 60,000,000 bytes kept, swapping 10,000,000 for
  // 15,000,000 gives 65,000,000 and fits. On refusal the old cache stays.
  if (s.bytes - previous + cache.size() > kCodeCacheBytesLimit) return;
  s.bytes = s.bytes - previous + cache.size();
  // A new vector replaces the pointer, so plans already handed out keep the old bytes.
  found->second.cache = std::make_shared<const std::vector<std::uint8_t>>(std::move(cache));
}

std::size_t kept_code_cache_bytes(const std::filesystem::path& runtime,
                                  std::span<const std::uint8_t> program_gzip) {
  std::string key = cache_key(runtime, program_gzip);
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto found = s.entries.find(key);
  return found != s.entries.end() && found->second.cache ? found->second.cache->size() : 0;
}

}  // namespace brelvo::native_js
