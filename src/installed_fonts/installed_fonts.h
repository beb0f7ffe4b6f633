// The fonts installed on the computer: the font folders are walked
// (`$XDG_DATA_DIRS`/fonts, `$XDG_DATA_HOME`/fonts, ~/.fonts, in that order,
// so a font found twice is recorded under the system folder), each usable
// TrueType/OpenType file is listed once under its id ("system:" and the
// SHA-256 of its bytes), and the process-wide registry remembers, for the
// last completed scan only, where each id's file lies. The front end names
// fonts by id alone; `read_installed_font` turns an id back into bytes and
// checks on every read that the file is still the one that was listed.
//
// Walks are bounded (depth 8, 20,000 entries per scan), skip symbolic links
// and read only regular files, opened without blocking and without
// following links, so no folder tree or special file can stall a scan.
// Every failure answers `font_unavailable_error()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/expected.h"
#include "fonts/font_file.h"
#include "records/result_writers.h"

namespace brelvo::installed_fonts {

inline constexpr std::uint64_t kMinFontBytes = 12;
inline constexpr std::uint64_t kMaxFontBytes = 33'554'432;  // 32 MiB
inline constexpr std::size_t kMaxWalkDepth = 8;
inline constexpr std::uint64_t kMaxScanEntries = 20'000;
inline constexpr std::size_t kMaxNameCharacters = 200;

inline constexpr std::string_view kFontUnavailableText =
    "Font máy tính không còn khả dụng. Hãy tải lại danh sách font.";
std::string font_unavailable_error();

// The font folders in scan order, from the environment as it is now:
// each absolute entry of XDG_DATA_DIRS (default /usr/local/share:/usr/share)
// with "fonts", XDG_DATA_HOME (default ~/.local/share) with "fonts", then
// ~/.fonts. Folders that do not exist are kept here; the scan skips them.
std::vector<std::filesystem::path> font_roots();

// Scans the folders, replaces the registry's map with what it found and
// answers the fonts in list order. Fails only when the registry is unusable.
Expected<std::vector<InstalledFont>, std::string> list_installed_fonts();

// The bytes of the installed font with this id, read afresh and checked to
// be the file that was listed; one rescan on an unknown id.
Expected<std::vector<std::uint8_t>, std::string> read_installed_font(std::string_view id);

// "system:" followed by 64 lower-case hexadecimal digits.
bool is_system_font_id(std::string_view key);
std::string font_id_digest(std::span<const std::uint8_t> bytes);

// A regular file of 12 to 32 MiB, read whole.
Expected<std::vector<std::uint8_t>, std::string> read_font_file(const std::filesystem::path& path);

// (family, style) of a usable font file, or nothing.
std::optional<std::pair<std::string, std::string>> read_font_names(
    std::span<const std::uint8_t> bytes);

// The first acceptable name record of `ids.first`, else of `ids.second`.
std::optional<std::string> pick_font_name(const fonts::FontFace& face,
                                          std::pair<std::uint16_t, std::uint16_t> ids);

// The list order: labels lower-cased (full Unicode mapping) compared as
// bytes, then ids.
bool installed_font_before(const InstalledFont& a, const InstalledFont& b);

// "txt" / "ttf" test of a file name: the part after the last dot, valid
// UTF-8, three characters, "ttf" or "otf" in any ASCII case; a name whose
// only dot leads has no extension.
bool has_font_extension(std::string_view file_name);

}  // namespace brelvo::installed_fonts
