/*
 * Answers request paths from a constant asset table and prepares the script policy for HTML pages.
 * serve decodes the path, builds one candidate key after another and passes each to find until an
 * entry matches; the caller then takes that entry's bytes as stored through compressed, or
 * unpacked through decode. The object holds only a pointer to the table and changes nothing, so
 * calls need no order, but the table must outlive it and the views it returns.
 */
#include "desktop/front_end_assets.h"

#include <brotli/decode.h>

#include <algorithm>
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
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded to lower case, so `b` must already be lower case, as the entries of
    // kTypes are.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

void log_fallback(const AssetLog& log, std::string_view key, std::string_view next) {
  // With no log function set, the line is not even built.
  if (!log) return;
  std::string line = "Asset `";
  line.append(key).append("` not found; fallback to ").append(next);
  log(line);
}

}  // namespace

const AssetEntry* FrontEndAssets::find(std::string_view key) const {
  const AssetTable& table = *table_;
  // Both sizes are divisors below, so an empty table has to leave here.
  if (table.slots.empty() || table.bucket_seeds.empty()) return nullptr;
  std::uint64_t hash = asset_path_hash(key, table.bucket_seed);
  std::uint64_t bucket = hash % table.bucket_seeds.size();
  // The path's hash picks a bucket, and that bucket's seed mixes the same hash again to pick the
  // slot. The seeds and slots must come from a generator that uses these same two hash functions,
  // or present files would not be found.
  std::uint64_t slot = asset_slot_hash(hash, table.bucket_seeds[bucket]) % table.slots.size();
  std::uint32_t index = table.slots[slot];
  if (index == AssetTable::kEmptySlot || index >= table.entries.size()) return nullptr;
  const AssetEntry& entry = table.entries[index];
  // An unknown key also lands on some slot, often a used one, so only this comparison proves a
  // match.
  return entry.path == key ? &entry : nullptr;
}

std::span<const unsigned char> FrontEndAssets::compressed(const AssetEntry& entry) const {
  return {table_->blob + entry.offset, entry.compressed_size};
}

Expected<std::vector<std::uint8_t>> FrontEndAssets::decode(const AssetEntry& entry) const {
  std::vector<std::uint8_t> plain(entry.plain_size);
  // Holds the room available on entry and the bytes written on return. A stream that yields fewer
  // bytes than plain_size is therefore an error too, not a short file.
  std::size_t decoded_size = plain.size();
  std::span<const unsigned char> stream = compressed(entry);
  BrotliDecoderResult result =
      BrotliDecoderDecompress(stream.size(), stream.data(), &decoded_size, plain.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain.size()) {
    return unexpected("embedded asset " + std::string(entry.path) + " does not decode");
  }
  return plain;
}

namespace {

// A key built in place: paths of up to kInline bytes need no allocation.
class KeyBuffer {
 public:
  static constexpr std::size_t kInline = 1024;

  // Room for `size` bytes; the text is then `size` long until resized.
  char* reserve(std::size_t size) {
    char* out = inline_;
    if (size > kInline) {
      heap_.resize(size);
      out = heap_.data();
    }
    view_ = std::string_view(out, size);
    return out;
  }
  void shrink(std::size_t size) { view_ = view_.substr(0, size); }
  void assign(std::string_view a, std::string_view b) {
    // Neither input may lie in this buffer, because reserve can move the heap text and the copy
    // overwrites it. serve therefore keeps each candidate in a buffer of its own.
    char* out = reserve(a.size() + b.size());
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), out));
  }
  std::string_view view() const { return view_; }

 private:
  char inline_[kInline];
  std::string heap_;
  // Points into inline_ or heap_, so the object must not be copied or moved, and a view taken
  // earlier is stale after the next reserve.
  std::string_view view_;
};

// Percent-decodes into `out` (which must hold path.size() bytes).
std::size_t percent_decode_into(std::string_view path, char* out) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path, so a "%4" at the end is copied as it is. Each sequence
    // is decoded once: "%2541" becomes "%41", not "A".
    if (path[i] == '%' && i + 2 < path.size()) {
      int high = hex_digit(path[i + 1]);
      int low = hex_digit(path[i + 2]);
      if (high >= 0 && low >= 0) {
        out[size++] = static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out[size++] = path[i];
  }
  return size;
}

}  // namespace

Expected<ServedAsset> FrontEndAssets::serve(std::string_view request_path,
                                            const AssetLog& log) const {
  KeyBuffer decoded_buffer;  // a decoded path is never longer than the request's
  decoded_buffer.shrink(
      percent_decode_into(request_path, decoded_buffer.reserve(request_path.size())));
  std::string_view decoded = decoded_buffer.view();
  if (decoded.empty() || decoded == "/") decoded = "index.html";
  // One leading slash is dropped and one put back when the key is built, so "about" and "/about"
  // both look up "/about", the form in which the table stores paths.
  if (decoded.starts_with('/')) decoded.remove_prefix(1);

  KeyBuffer key;
  key.assign("/", decoded);
  KeyBuffer next;
  auto served = [](const AssetEntry* entry) {
    // The type comes from the entry found, not from the request: an unknown "/x.png" that ends at
    // the entry page is served as text/html.
    std::string_view type = content_type_for(entry->path);
    return ServedAsset{entry, type, type == "text/html"};
  };

  if (const AssetEntry* entry = find(key.view())) return served(entry);
  next.assign(key.view(), ".html");
  log_fallback(log, key.view(), next.view());
  if (const AssetEntry* entry = find(next.view())) return served(entry);
  KeyBuffer index;
  // A key that ends in a slash gets no second one: "/docs/" and "/docs" both try
  // "/docs/index.html".
  index.assign(key.view(), key.view().ends_with('/') ? "index.html" : "/index.html");
  log_fallback(log, next.view(), index.view());
  if (const AssetEntry* entry = find(index.view())) return served(entry);
  log_fallback(log, index.view(), kEntryPage);
  if (const AssetEntry* entry = find(kEntryPage)) return served(entry);
  return unexpected(std::string("the embedded front end has no entry page"));
}

std::span<const std::string_view> FrontEndAssets::page_script_hashes(std::string_view page) const {
  for (const PageScriptHashes& hashes : table_->page_script_hashes) {
    if (hashes.page == page) return hashes.hashes;
  }
  return {};
}

std::string percent_decode_path(std::string_view path) {
  std::string out(path.size(), '\0');
  out.resize(percent_decode_into(path, out.data()));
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
  // An empty extension equals no entry of the list and so gets the general type at the end.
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
    // The name must start before `end`, since after an empty directive the search runs on into the
    // next one. The character after it must be a space or the end, so "script-src-elem" does not
    // match.
    if (name != std::string::npos && name < end &&
        out.compare(name, kDirective.size(), kDirective) == 0 &&
        (name + kDirective.size() == end || out[name + kDirective.size()] == ' ')) {
      // Each hash in `extra` brings its own leading space, so it can go straight in before the
      // semicolon: "script-src 'self'; img-src *" becomes "script-src 'self' H; img-src *" for one
      // hash H. Only the first script-src directive is extended.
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
