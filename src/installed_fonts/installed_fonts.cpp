/*
 * Walks the font folders, keeps the files whose bytes parse as usable fonts, and later turns an id
 * back into those bytes. A scan gathers its list and its id-to-path map privately in a `Scan` and
 * takes the registry lock only to put the finished map in place, so no reader sees a half-filled
 * one. Reading by id copies the record out under the lock, rescans once if the id is absent, then
 * repeats the path, digest and name checks, since the file may have changed after the scan.
 */
#include "installed_fonts/installed_fonts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "common/sha256.h"
#include "common/unicode.h"
#include "runtime/poisonable_mutex.h"
#include "storage/regular_file.h"

namespace brelvo::installed_fonts {
namespace {

namespace fs = std::filesystem;

struct InstalledFontRecord {
  fs::path path;  // canonical file path, as the scan found it
  fs::path root;  // canonical font folder it was found under
};

using RecordMap = std::unordered_map<std::string, InstalledFontRecord>;

// The map is allocated once and not freed, so code still running while the process exits cannot
// find it destroyed. Initialising the local static is thread-safe.
runtime::PoisonableMutex<RecordMap>& registry() {
  static auto* instance = new runtime::PoisonableMutex<RecordMap>();  // never dropped
  return *instance;
}

// An unset variable and an empty one both come back as an empty string, so callers treat them
// alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool is_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// Resolves symbolic links and "..", and requires the path to exist. The `error_code` overload
// turns a missing or unreadable path into an empty result instead of an exception.
std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path found = fs::canonical(path, error);
  if (error) return std::nullopt;
  return found;
}

// Component by component, so "/a/bc" is not under "/a/b".
bool lies_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // Running out of `path` first means it is an ancestor of `root`, not inside it. A path equal
    // to the root passes.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Strict UTF-16 big-endian: even length, surrogates only in pairs.
std::optional<std::string> decode_utf16_be(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = static_cast<char32_t>((bytes[i] << 8) | bytes[i + 1]);
    // Low halves of valid pairs are consumed below, so one met here stands alone.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t low = static_cast<char32_t>((bytes[i + 2] << 8) | bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of two then skips the low half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    unicode::append_utf8(text, unit);
  }
  return text;
}

// The limit counts code points, not bytes, so accented names are not cut short; exactly 200 still
// passes. Control characters are refused anywhere in the name.
bool acceptable_name(const std::string& text) {
  if (unicode::is_blank(text)) return false;
  if (unicode::count_code_points(text) > kMaxNameCharacters) return false;
  std::size_t pos = 0;
  while (auto c = unicode::next_code_point(text, pos)) {
    if (is_control(*c)) return false;
  }
  return true;
}

// Takes records in table order and ignores their language. A record that fails to decode or has an
// unacceptable name does not end the search; the next one with the same id is tried. The platform
// and encoding pairs let through are ones whose names are stored as big-endian UTF-16.
std::optional<std::string> pick_one(const fonts::FontFace& face, std::uint16_t name_id) {
  for (const fonts::NameRecord& record : face.name_records()) {
    if (record.name_id != name_id) continue;
    bool usable = record.platform_id == 0 ||
                  (record.platform_id == 3 && (record.encoding_id == 0 || record.encoding_id == 1));
    if (!usable) continue;
    auto text = decode_utf16_be(record.bytes);
    if (text && acceptable_name(*text)) return text;
  }
  return std::nullopt;
}

// The full lower-case mapping: the simple one, except that U+0130 becomes
// "i" with a combining dot above.
std::string lower_case_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = unicode::next_code_point(text, pos);
    if (!c) {
      // A byte that does not decode is copied unchanged and stepped over, which keeps the loop
      // moving.
      out += text[pos++];
      continue;
    }
    // utf8proc_tolower answers a single code point, so this two-code-point result has to be
    // written out; CC 87 is U+0307 in UTF-8.
    if (*c == 0x130) {
      out += "i\xCC\x87";
      continue;
    }
    unicode::append_utf8(
        out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(*c))));
  }
  return out;
}

// `depth` counts the steps below the root, which itself is 0.
struct Folder {
  fs::path path;
  std::size_t depth = 0;
};

// The state of one whole scan, shared by all roots: the entry limit, the walked folders and the
// duplicate check therefore span every font folder together. Setting `stopped` ends the walk but
// keeps the fonts found so far.
struct Scan {
  std::vector<InstalledFont> fonts;
  RecordMap records;
  std::unordered_set<std::string> walked;
  std::uint64_t entries = 0;
  bool stopped = false;
};

// Adds the file only if every check passes; a failure just leaves it out of the list. The
// canonical path is stored because `read_installed_font` later compares against it exactly.
void consider_file(Scan& scan, const fs::path& path, const fs::path& root) {
  auto canonical = canonical_path(path);
  if (!canonical || !lies_under(*canonical, root)) return;
  auto bytes = read_font_file(*canonical);
  if (!bytes) return;
  auto names = read_font_names(*bytes);
  if (!names) return;
  std::string id = font_id_digest(*bytes);
  // The id depends on content alone, so a renamed copy in another folder counts as the same font.
  if (scan.records.count(id) != 0) return;  // the first copy found wins
  std::string label = names->first + " — " + names->second;
  scan.fonts.push_back(InstalledFont{id, names->first, names->second, std::move(label)});
  // `id` was copied into the list entry above and is moved only here; reversing the two would
  // leave the entry with a moved-from id.
  scan.records.emplace(std::move(id), InstalledFontRecord{*canonical, root});
}

// Lists one folder; pushes its sub-folders on `stack`.
void walk_folder(Scan& scan, const Folder& folder, const fs::path& root,
                 std::vector<Folder>& stack) {
  DIR* dir = ::opendir(folder.path.c_str());
  // A folder that cannot be opened is skipped, and the scan goes on.
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems do not report the kind in the directory entry, so it is looked up without
    // following a link. Sockets, pipes and devices end up as DT_REG here.
    if (type == DT_UNKNOWN) {
      // An entry whose kind can't be read is skipped and not counted.
      struct stat info {};
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
    }
    // Entry 20,000 is still handled and the next one stops the scan. Links and files that are not
    // fonts count too. `break` rather than `return` lets the folder be closed.
    if (++scan.entries > kMaxScanEntries) {
      scan.stopped = true;
      break;
    }
    if (type == DT_LNK) continue;  // links are never followed
    fs::path path = folder.path / std::string(name);
    if (type == DT_DIR) {
      // Files in a folder at depth 8 are still considered, but its sub-folders are not entered.
      if (folder.depth < kMaxWalkDepth) stack.push_back(Folder{path, folder.depth + 1});
      continue;
    }
    // Anything else that is not a regular file is refused by the read.
    if (has_font_extension(name)) consider_file(scan, path, root);
  }
  ::closedir(dir);
}

// Walks depth first with an explicit stack, taking the sub-folder pushed last first.
void walk_root(Scan& scan, const fs::path& root) {
  std::vector<Folder> stack{Folder{root, 0}};
  while (!stack.empty() && !scan.stopped) {
    Folder folder = std::move(stack.back());
    stack.pop_back();
    // Roots may overlap or repeat; a folder already walked under an earlier root is not listed
    // again.
    if (!scan.walked.insert(folder.path.string()).second) continue;
    walk_folder(scan, folder, root, stack);
  }
}

}  // namespace

std::string font_unavailable_error() {
  return std::string(kFontUnavailableText);
}

std::vector<fs::path> font_roots() {
  std::vector<fs::path> roots;
  std::string data_dirs = environment("XDG_DATA_DIRS");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // For "/a:/b" the entries start at 0 and 3, and `start` then becomes 6, past the size of 5,
  // which ends the loop. Empty entries, as in "/a::/b", fail the absolute test.
  while (start <= data_dirs.size()) {
    std::size_t end = data_dirs.find(':', start);
    if (end == std::string::npos) end = data_dirs.size();
    std::string entry = data_dirs.substr(start, end - start);
    // Relative entries are ignored, as the XDG rules require.
    if (is_absolute(entry)) roots.push_back(fs::path(entry) / "fonts");
    start = end + 1;
  }
  std::string home = environment("HOME");
  std::string data_home = environment("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated like an unset one and falls back to the home folder.
  if (is_absolute(data_home)) {
    roots.push_back(fs::path(data_home) / "fonts");
  } else if (is_absolute(home)) {
    roots.push_back(fs::path(home) / ".local" / "share" / "fonts");
  }
  if (is_absolute(home)) roots.push_back(fs::path(home) / ".fonts");
  return roots;
}

Expected<std::vector<InstalledFont>, std::string> list_installed_fonts() {
  Scan scan;
  for (const fs::path& root : font_roots()) {
    if (scan.stopped) break;
    auto canonical = canonical_path(root);
    if (!canonical) continue;
    walk_root(scan, *canonical);
  }
  std::sort(scan.fonts.begin(), scan.fonts.end(), installed_font_before);
  // Locked only after the walk and the sort, so slow disk work does not hold up readers of the
  // registry.
  auto guard = registry().lock();
  if (!guard) return unexpected(font_unavailable_error());
  **guard = std::move(scan.records);
  return std::move(scan.fonts);
}

Expected<std::vector<std::uint8_t>, std::string> read_installed_font(std::string_view id) {
  // Rejecting malformed ids first means they cannot trigger a rescan.
  if (!is_system_font_id(id)) return unexpected(font_unavailable_error());
  // Answers a copy of the record and releases the lock on return. `list_installed_fonts` takes the
  // same lock, so it must not be held during the rescan.
  auto find = [&]() -> Expected<std::optional<InstalledFontRecord>, std::string> {
    auto guard = registry().lock();
    if (!guard) return unexpected(font_unavailable_error());
    auto it = (*guard)->find(std::string(id));
    if (it == (*guard)->end()) return std::optional<InstalledFontRecord>();
    return std::optional<InstalledFontRecord>(it->second);
  };
  BRELVO_TRY(auto record, find());
  if (!record) {
    // Covers an id asked for before any listing in this process, and a font installed since the
    // last one.
    BRELVO_TRY(auto ignored, list_installed_fonts());
    (void)ignored;
    BRELVO_TRY(auto again, find());
    record = std::move(again);
  }
  if (!record) return unexpected(font_unavailable_error());
  // Resolving the stored path again exposes a file or parent folder replaced by a link since the
  // scan: the result then differs from the recorded path.
  auto canonical = canonical_path(record->path);
  if (!canonical || *canonical != record->path || !lies_under(*canonical, record->root)) {
    return unexpected(font_unavailable_error());
  }
  BRELVO_TRY(auto bytes, read_font_file(*canonical));
  // The path may be unchanged while the content is not; only bytes with the listed digest are
  // handed out.
  if (font_id_digest(bytes) != id) return unexpected(font_unavailable_error());
  if (!read_font_names(bytes)) return unexpected(font_unavailable_error());
  return bytes;
}

bool is_system_font_id(std::string_view key) {
  constexpr std::string_view kPrefix = "system:";
  if (key.size() != kPrefix.size() + 64 || key.substr(0, kPrefix.size()) != kPrefix) return false;
  return std::all_of(key.begin() + kPrefix.size(), key.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The fallback's dashes are not hexadecimal digits, so `is_system_font_id` refuses such an id.
std::string font_id_digest(std::span<const std::uint8_t> bytes) {
  auto digest = sha256::hex_digest(bytes);
  // libcrypto fails only when it cannot run at all; no id then matches.
  return "system:" + (digest ? *digest : std::string(64, '-'));
}

Expected<std::vector<std::uint8_t>, std::string> read_font_file(const fs::path& path) {
  auto file = storage::StoredFile::open(path, storage::FollowLinks::No);
  if (!file) return unexpected(font_unavailable_error());
  if (!file->is_regular() || file->size() < kMinFontBytes || file->size() > kMaxFontBytes) {
    return unexpected(font_unavailable_error());
  }
  // Asking for one byte past the limit lets a file that grew after the size check show up as too
  // large, not as a cut-off font.
  auto bytes = file->read_bytes(kMaxFontBytes + 1);
  if (!bytes || bytes->size() < kMinFontBytes || bytes->size() > kMaxFontBytes) {
    return unexpected(font_unavailable_error());
  }
  return std::move(*bytes);
}

std::optional<std::pair<std::string, std::string>> read_font_names(
    std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kTrueType[4] = {0x00, 0x01, 0x00, 0x00};
  if (bytes.size() < 4) return std::nullopt;
  bool true_type = std::equal(bytes.begin(), bytes.begin() + 4, kTrueType);
  bool cff = std::equal(bytes.begin(), bytes.begin() + 4, "OTTO");
  if (!true_type && !cff) return std::nullopt;
  // A face without glyf/loca or CFF outlines (only CFF2, say) does not open.
  auto face = fonts::FontFace::open(bytes, 0);
  if (!face) return std::nullopt;
  // Name ids 16 and 17 are the typographic family and style, preferred over the older 1 and 2.
  // Family is required, while a missing style becomes "Regular".
  auto family = pick_font_name(*face, {16, 1});
  if (!family) return std::nullopt;
  auto style = pick_font_name(*face, {17, 2});
  return std::make_pair(std::move(*family), style ? std::move(*style) : std::string("Regular"));
}

std::optional<std::string> pick_font_name(const fonts::FontFace& face,
                                          std::pair<std::uint16_t, std::uint16_t> ids) {
  if (auto first = pick_one(face, ids.first)) return first;
  return pick_one(face, ids.second);
}

// The id breaks ties between equal labels, so the order does not depend on the order of the walk.
bool installed_font_before(const InstalledFont& a, const InstalledFont& b) {
  std::string la = lower_case_label(a.label), lb = lower_case_label(b.label);
  if (la != lb) return la < lb;  // std::string compares as unsigned bytes
  return a.id < b.id;
}

bool has_font_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  // ".ttf" is a hidden file without an extension, while "a.TTF" passes. A trailing dot leaves an
  // empty extension, which the length test refuses.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = file_name.substr(dot + 1);
  if (extension.size() != 3) return false;  // three ASCII letters are three bytes
  std::string lower;
  for (char c : extension) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return lower == "ttf" || lower == "otf";
}

}  // namespace brelvo::installed_fonts
