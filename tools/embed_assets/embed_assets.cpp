// Build-time generator of the embedded front end: compresses every regular
// file of a folder into one Brotli stream (quality 11, 22-bit window),
// concatenates the streams into a blob that the generated source pulls in
// with the assembler's .incbin, and writes the read-only table that
// desktop/front_end_assets.h reads: entries sorted by path, a two-level
// perfect hash over the paths (hash and displace), the SHA-256 source
// expressions of the scripts and of each HTML page's inline scripts.
//
//   embed_assets --dir DIR --out PREFIX --symbol NAME --function NS::FN [--cache DIR]
//
// writes PREFIX.bin and PREFIX.cpp, each only when its content changed.
// Compressed streams are cached by the SHA-256 of the plain bytes, so a
// rebuild recompresses only the files that changed.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/asset_hash.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path dir;
  fs::path out;
  fs::path cache;
  std::string symbol;
  std::string function;
};

struct Asset {
  std::string path;  // "/assets/x.js"
  fs::path file;
  std::string plain;
  std::string digest;  // 32 bytes
  std::string compressed;
  std::uint64_t offset = 0;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  std::exit(1);
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

void write_if_changed(const fs::path& file, const std::string& bytes) {
  if (std::optional<std::string> old = read_file(file); old && *old == bytes) return;
  // The compressed-stream cache may be shared by builds running at once,
  // and within one build the threads may write the same entry (files with
  // equal bytes): each writer has its own temporary file and renames it
  // into place.
  static std::atomic<unsigned> writes{0};
  fs::path temporary = file;
  temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(writes++);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, file);
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1 ||
      size != 32) {
    fail("SHA-256 failed");
  }
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string source_expression(std::string_view plain) {
  return "'sha256-" + base64(sha256(plain)) + "'";
}

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::vector<Asset> collect(const fs::path& dir) {
  std::vector<Asset> assets;
  std::error_code error;
  if (!fs::is_directory(dir, error)) fail("no front-end folder at " + dir.string());
  for (fs::recursive_directory_iterator it(dir, error), end; it != end; it.increment(error)) {
    if (error) fail("cannot list " + dir.string() + ": " + error.message());
    // Symbolic links and special files are not part of the front end.
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    Asset asset;
    asset.file = it->path();
    asset.path = "/" + fs::relative(it->path(), dir).generic_string();
    assets.push_back(std::move(asset));
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.path < b.path; });
  return assets;
}

void compress_all(std::vector<Asset>& assets, const fs::path& cache) {
  if (!cache.empty()) fs::create_directories(cache);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < assets.size(); i = next++) {
      Asset& asset = assets[i];
      std::optional<std::string> plain = read_file(asset.file);
      if (!plain) fail("cannot read " + asset.file.string());
      if (plain->size() > 0xffffffffu) fail(asset.path + " is too large to embed");
      asset.plain = std::move(*plain);
      asset.digest = sha256(asset.plain);
      fs::path cached = cache.empty() ? fs::path() : cache / (to_hex(asset.digest) + ".br");
      if (!cached.empty()) {
        if (std::optional<std::string> hit = read_file(cached)) {
          asset.compressed = std::move(*hit);
          continue;
        }
      }
      asset.compressed = compress(asset.plain);
      if (!cached.empty()) write_if_changed(cached, asset.compressed);
    }
  };
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
}

// Hash and displace: paths fall into buckets of about four; the largest
// buckets are placed first, each with the smallest seed that puts all of its
// paths into free slots.
struct PerfectHash {
  std::uint64_t bucket_seed = 0;
  std::vector<std::uint32_t> bucket_seeds;
  std::vector<std::uint32_t> slots;
};

std::optional<PerfectHash> try_perfect_hash(const std::vector<Asset>& assets,
                                            std::uint64_t bucket_seed) {
  const std::size_t n = assets.size();
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 3) / 4);
  const std::size_t slot_count = std::max<std::size_t>(1, n + n / 4);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  std::vector<std::uint64_t> hashes(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes[i] = brelvo::desktop::asset_path_hash(assets[i].path, bucket_seed);
    buckets[hashes[i] % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash hash{bucket_seed, std::vector<std::uint32_t>(bucket_count, 0),
                   std::vector<std::uint32_t>(slot_count, 0xffffffffu)};
  std::vector<std::size_t> taken;
  for (std::size_t b : order) {
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::uint32_t seed = 1; seed < (1u << 20) && !placed; ++seed) {
      taken.clear();
      for (std::uint32_t index : buckets[b]) {
        std::size_t slot = brelvo::desktop::asset_slot_hash(hashes[index], seed) % slot_count;
        if (hash.slots[slot] != 0xffffffffu ||
            std::find(taken.begin(), taken.end(), slot) != taken.end()) {
          break;
        }
        taken.push_back(slot);
      }
      if (taken.size() != buckets[b].size()) continue;
      for (std::size_t k = 0; k < taken.size(); ++k) hash.slots[taken[k]] = buckets[b][k];
      hash.bucket_seeds[b] = seed;
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return hash;
}

PerfectHash perfect_hash(const std::vector<Asset>& assets) {
  for (std::uint64_t seed = 1; seed < 64; ++seed) {
    if (std::optional<PerfectHash> hash = try_perfect_hash(assets, seed)) return *hash;
  }
  fail("no perfect hash found for the asset paths");
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = text[text.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != tail[i]) return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

struct ScriptTag {
  std::optional<std::string> src;
  std::string inline_text;
};

// The <script> elements of an HTML page: each one's src attribute, or its
// inline text when it has none. A plain scan, which is all a built page
// needs: script text ends at the first "</script".
std::vector<ScriptTag> script_tags(const std::string& html) {
  std::vector<ScriptTag> tags;
  const std::string lowered = lower(html);
  std::size_t at = 0;
  while ((at = lowered.find("<script", at)) != std::string::npos) {
    std::size_t tag_end = lowered.find('>', at);
    if (tag_end == std::string::npos) break;
    std::string_view attributes(html.data() + at + 7, tag_end - at - 7);
    ScriptTag tag;
    std::string lowered_attributes = lower(attributes);
    std::size_t src = lowered_attributes.find("src=");
    if (src != std::string::npos &&
        (src == 0 || lowered_attributes[src - 1] == ' ' || lowered_attributes[src - 1] == '\n' ||
         lowered_attributes[src - 1] == '\t')) {
      std::string_view value = attributes.substr(src + 4);
      char quote = value.empty() ? ' ' : value.front();
      if (quote == '"' || quote == '\'') {
        value.remove_prefix(1);
        value = value.substr(0, value.find(quote));
      } else {
        value = value.substr(0, value.find_first_of(" \t\n>"));
      }
      tag.src = std::string(value);
    }
    std::size_t close = lowered.find("</script", tag_end);
    if (close == std::string::npos) close = html.size();
    if (!tag.src) tag.inline_text = html.substr(tag_end + 1, close - tag_end - 1);
    tags.push_back(std::move(tag));
    at = close;
  }
  return tags;
}

// "./assets/x.js" in page "/index.html" -> "/assets/x.js".
std::string resolve_against(const std::string& page, std::string src) {
  if (src.find("://") != std::string::npos) return {};
  std::size_t cut = src.find_first_of("?#");
  if (cut != std::string::npos) src.resize(cut);
  std::string base = src.starts_with('/') ? "" : page.substr(0, page.rfind('/') + 1);
  std::vector<std::string> parts;
  std::stringstream stream(base + src);
  for (std::string part; std::getline(stream, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out;
}

std::string cpp_string(std::string_view text) {
  std::string out = "std::string_view(\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  out += "\", " + std::to_string(text.size()) + ")";
  return out;
}

template <class T, class Write>
std::string array_or_empty(const std::string& type, const std::string& name,
                           const std::vector<T>& items, Write write, std::string& declarations) {
  if (items.empty()) return "std::span<const " + type + ">{}";
  declarations += "const " + type + " " + name + "[] = {\n";
  for (const T& item : items) declarations += "    " + write(item) + ",\n";
  declarations += "};\n";
  return name;
}

std::string generate_source(
    const Options& options, const std::vector<Asset>& assets, const PerfectHash& hash,
    const std::vector<std::string>& global_hashes,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& pages,
    const fs::path& blob) {
  const std::string blob_symbol = options.symbol + "_blob";
  std::string out;
  out += "// Generated by embed_assets from " + options.dir.generic_string() + "; do not edit.\n";
  out += "#include <cstdint>\n#include <span>\n#include <string_view>\n\n";
  out += "#include \"desktop/front_end_assets.h\"\n\n";
  out += "__asm__(\".section .rodata." + options.symbol + ",\\\"a\\\",@progbits\\n\"\n";
  out += "        \".balign 16\\n\"\n";
  out += "        \".globl " + blob_symbol + "\\n\"\n";
  out += "        \".hidden " + blob_symbol + "\\n\"\n";
  out += "        \".type " + blob_symbol + ", @object\\n\"\n";
  out += "        \"" + blob_symbol + ":\\n\"\n";
  out += "        \".incbin \\\"" + fs::absolute(blob).generic_string() + "\\\"\\n\"\n";
  out += "        \".byte 0\\n\"\n";
  out += "        \".size " + blob_symbol + ", .-" + blob_symbol + "\\n\"\n";
  out += "        \".previous\\n\");\n";
  out += "extern \"C\" __attribute__((visibility(\"hidden\"))) const unsigned char " + blob_symbol +
         "[];\n\n";
  out +=
      "namespace {\n\nusing brelvo::desktop::AssetEntry;\nusing "
      "brelvo::desktop::PageScriptHashes;\n\n";

  std::string declarations;
  std::vector<const Asset*> entry_list;
  for (const Asset& asset : assets) entry_list.push_back(&asset);
  std::string entries = array_or_empty(
      "AssetEntry", "kEntries", entry_list,
      [](const Asset* asset) {
        return "{" + cpp_string(asset->path) + ", " + std::to_string(asset->offset) + "u, " +
               std::to_string(asset->compressed.size()) + "u, " +
               std::to_string(asset->plain.size()) + "u}";
      },
      declarations);
  auto number = [](std::uint32_t value) { return std::to_string(value) + "u"; };
  std::string bucket_seeds =
      array_or_empty("std::uint32_t", "kBucketSeeds", hash.bucket_seeds, number, declarations);
  std::string slots = array_or_empty("std::uint32_t", "kSlots", hash.slots, number, declarations);
  std::string globals = array_or_empty(
      "std::string_view", "kGlobalScriptHashes", global_hashes,
      [](const std::string& text) { return cpp_string(text); }, declarations);
  std::vector<std::string> page_rows;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string list = array_or_empty(
        "std::string_view", "kPage" + std::to_string(i), pages[i].second,
        [](const std::string& text) { return cpp_string(text); }, declarations);
    page_rows.push_back("{" + cpp_string(pages[i].first) + ", " + list + "}");
  }
  std::string page_table = array_or_empty(
      "PageScriptHashes", "kPageScriptHashes", page_rows,
      [](const std::string& row) { return row; }, declarations);
  out += declarations;
  out += "\n}  // namespace\n\n";

  std::string function = options.function;
  std::size_t split = function.rfind("::");
  std::string ns = split == std::string::npos ? "" : function.substr(0, split);
  std::string name = split == std::string::npos ? function : function.substr(split + 2);
  if (!ns.empty()) out += "namespace " + ns + " {\n\n";
  out += "const brelvo::desktop::AssetTable& " + name + "() {\n";
  out += "  static const brelvo::desktop::AssetTable table{" + blob_symbol + ", " + entries + ", " +
         std::to_string(hash.bucket_seed) + "u, " + bucket_seeds + ", " + slots + ", " + globals +
         ", " + page_table + "};\n";
  out += "  return table;\n}\n";
  if (!ns.empty()) out += "\n}  // namespace " + ns + "\n";
  return out;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--dir")
      options.dir = value;
    else if (key == "--out")
      options.out = value;
    else if (key == "--cache")
      options.cache = value;
    else if (key == "--symbol")
      options.symbol = value;
    else if (key == "--function")
      options.function = value;
    else
      fail("unknown option " + std::string(key));
  }
  if (options.dir.empty() || options.out.empty() || options.symbol.empty() ||
      options.function.empty()) {
    fail(
        "usage: embed_assets --dir DIR --out PREFIX --symbol NAME --function NS::FN [--cache DIR]");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::vector<Asset> assets = collect(options.dir);
  compress_all(assets, options.cache);

  std::string blob;
  for (Asset& asset : assets) {
    asset.offset = blob.size();
    blob += asset.compressed;
  }

  // Script hashes: the entry page's scripts in document order, then every
  // other script file by path.
  std::vector<std::string> global_hashes;
  std::vector<std::string> hashed_paths;
  auto add_script = [&](const std::string& path) {
    if (std::find(hashed_paths.begin(), hashed_paths.end(), path) != hashed_paths.end()) return;
    for (const Asset& asset : assets) {
      if (asset.path == path) {
        hashed_paths.push_back(path);
        global_hashes.push_back(source_expression(asset.plain));
      }
    }
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  for (const Asset& asset : assets) {
    if (!ends_with_ignoring_case(asset.path, ".html")) continue;
    std::vector<std::string> inline_hashes;
    for (const ScriptTag& tag : script_tags(asset.plain)) {
      if (tag.src) {
        if (asset.path == "/index.html") {
          std::string resolved = resolve_against(asset.path, *tag.src);
          if (ends_with_ignoring_case(resolved, ".js")) add_script(resolved);
        }
      } else {
        inline_hashes.push_back(source_expression(tag.inline_text));
      }
    }
    pages.emplace_back(asset.path, std::move(inline_hashes));
  }
  for (const Asset& asset : assets) {
    if (ends_with_ignoring_case(asset.path, ".js")) add_script(asset.path);
  }

  const PerfectHash hash = perfect_hash(assets);
  fs::path blob_file = options.out;
  blob_file += ".bin";
  fs::path source_file = options.out;
  source_file += ".cpp";
  fs::create_directories(blob_file.parent_path());
  write_if_changed(blob_file, blob);
  write_if_changed(source_file,
                   generate_source(options, assets, hash, global_hashes, pages, blob_file));
  std::size_t plain_total = 0;
  for (const Asset& asset : assets) plain_total += asset.plain.size();
  std::printf("embed_assets: %zu files, %zu bytes plain, %zu bytes compressed\n", assets.size(),
              plain_total, blob.size());
  return 0;
}
