#include "desktop/front_end_assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "desktop/asset_hash.h"

namespace brelvo::desktop {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

void log_fallback(const AssetLog& log, std::string_view key, std::string_view next) {
  if (!log) return;
  std::string line = "Asset `";
  line.append(key).append("` not found; fallback to ").append(next);
  log(line);
}

}  // namespace

const AssetEntry* FrontEndAssets::find(std::string_view key) const {
  const AssetTable& table = *table_;
  if (table.slots.empty() || table.bucket_seeds.empty()) return nullptr;
  std::uint64_t bucket = asset_path_hash(key, table.bucket_seed) % table.bucket_seeds.size();
  std::uint64_t slot = asset_path_hash(key, table.bucket_seeds[bucket]) % table.slots.size();
  std::uint32_t index = table.slots[slot];
  if (index == AssetTable::kEmptySlot || index >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[index];
  return entry.path == key ? &entry : nullptr;
}

std::span<const unsigned char> FrontEndAssets::compressed(const AssetEntry& entry) const {
  return {table_->blob + entry.offset, entry.compressed_size};
}

Expected<std::vector<std::uint8_t>> FrontEndAssets::decode(const AssetEntry& entry) const {
  std::vector<std::uint8_t> plain(entry.plain_size);
  std::size_t decoded_size = plain.size();
  std::span<const unsigned char> stream = compressed(entry);
  BrotliDecoderResult result =
      BrotliDecoderDecompress(stream.size(), stream.data(), &decoded_size, plain.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain.size()) {
    return unexpected("embedded asset " + std::string(entry.path) + " does not decode");
  }
  return plain;
}

Expected<ServedAsset> FrontEndAssets::serve(std::string_view request_path,
                                            const AssetLog& log) const {
  std::string path = percent_decode_path(request_path);
  if (path.empty() || path == "/") path = "index.html";
  std::string_view relative = path;
  if (relative.starts_with('/')) relative.remove_prefix(1);
  std::string key = "/" + std::string(relative);

  std::string with_html = key + ".html";
  std::string with_index = key + (key.ends_with('/') ? "index.html" : "/index.html");
  const std::array<std::string_view, 4> candidates = {key, with_html, with_index, kEntryPage};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (const AssetEntry* entry = find(candidates[i])) {
      std::string_view type = content_type_for(entry->path);
      return ServedAsset{entry, type, type == "text/html"};
    }
    if (i + 1 < candidates.size()) log_fallback(log, candidates[i], candidates[i + 1]);
  }
  return unexpected(std::string("the embedded front end has no entry page"));
}

std::span<const std::string_view> FrontEndAssets::page_script_hashes(std::string_view page) const {
  for (const PageScriptHashes& hashes : table_->page_script_hashes) {
    if (hashes.page == page) return hashes.hashes;
  }
  return {};
}

std::string percent_decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int high = hex_digit(path[i + 1]);
      int low = hex_digit(path[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes = {{
      {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},         {"svg", "image/svg+xml"},
      {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},     {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  }};
  std::string_view extension = extension_of(path);
  for (const auto& [known, type] : kTypes) {
    if (equals_ignoring_case(extension, known)) return type;
  }
  return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string_view> global_hashes,
                                      std::span<const std::string_view> page_hashes) {
  std::string extra;
  for (std::string_view hash : global_hashes) extra.append(" ").append(hash);
  for (std::string_view hash : page_hashes) extra.append(" ").append(hash);

  constexpr std::string_view kDirective = "script-src";
  std::string out(policy);
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find(';', start);
    if (end == std::string::npos) end = out.size();
    std::size_t name = out.find_first_not_of(' ', start);
    if (name != std::string::npos && name < end &&
        out.compare(name, kDirective.size(), kDirective) == 0 &&
        (name + kDirective.size() == end || out[name + kDirective.size()] == ' ')) {
      out.insert(end, extra);
      return out;
    }
    start = end + 1;
  }
  // A policy without script-src: scripts fall back to default-src, so the
  // hashes go into a directive of their own that keeps that source list.
  if (!out.empty()) out.append("; ");
  out.append("script-src 'self'").append(extra);
  return out;
}

}  // namespace brelvo::desktop
