// The web front end carried inside the executable. Every file of dist/ is
// stored as one Brotli stream in a read-only table generated at build time
// (tools/embed_assets): a two-level perfect hash over the paths gives a
// lookup in constant time that allocates nothing. The table also holds the
// build-time SHA-256 source expressions of the script files, which the
// shell adds to the policy of every HTML page it serves.
//
// `FrontEndAssets::serve` is the lookup of a request path with its
// fall-backs: the key itself, key + ".html", key + "/index.html", then the
// entry page, so every unknown route of the single-page application gets
// the entry page.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::desktop {

inline constexpr std::string_view kEntryPage = "/index.html";

struct AssetEntry {
  std::string_view path;  // below the front-end folder, starting with "/"
  std::uint64_t offset;   // of the Brotli stream in the table's blob
  std::uint32_t compressed_size;
  std::uint32_t plain_size;
};

struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// What the generator emits; plain constant data.
struct AssetTable {
  const unsigned char* blob = nullptr;
  std::span<const AssetEntry> entries;
  std::uint64_t bucket_seed = 0;
  std::span<const std::uint32_t> bucket_seeds;  // per first-level bucket: its slot seed
  std::span<const std::uint32_t> slots;         // entry index, or kEmptySlot
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> page_script_hashes;

  static constexpr std::uint32_t kEmptySlot = 0xffffffffu;
};

// The table of dist/, defined by the generated source of the executable.
const AssetTable& embedded_front_end();

struct ServedAsset {
  const AssetEntry* entry = nullptr;  // the entry that answers the request
  std::string_view content_type;
  bool is_html = false;
};

// Called with each fall-back line: "Asset `<key>` not found; fallback to <next>".
using AssetLog = std::function<void(std::string_view line)>;

class FrontEndAssets {
 public:
  explicit FrontEndAssets(const AssetTable& table) : table_(&table) {}

  // Exact lookup; nullptr when absent. Allocates nothing.
  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return table_->entries; }
  std::span<const unsigned char> compressed(const AssetEntry& entry) const;

  // Decodes one entry; the only allocation is the output.
  Expected<std::vector<std::uint8_t>> decode(const AssetEntry& entry) const;

  // The lookup of a raw (percent-encoded) request path with its fall-backs.
  // Fails only when not even the entry page is in the table.
  Expected<ServedAsset> serve(std::string_view request_path, const AssetLog& log = {}) const;

  std::span<const std::string_view> global_script_hashes() const {
    return table_->global_script_hashes;
  }
  // The hashes of the page's own inline scripts (empty when it has none).
  std::span<const std::string_view> page_script_hashes(std::string_view page) const;

 private:
  const AssetTable* table_;
};

// "%41" -> "A"; a "%" without two hexadecimal digits stays as it is.
std::string percent_decode_path(std::string_view path);

// By file extension: HTML, JavaScript, CSS, SVG, JSON, plain text, PNG,
// TrueType and a few more; application/octet-stream otherwise.
std::string_view content_type_for(std::string_view path);

// The policy with the hashes added to its script-src directive.
std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> global_hashes,
                                      std::span<const std::string_view> page_hashes);

}  // namespace brelvo::desktop
