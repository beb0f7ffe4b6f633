// Font packs ("KVTFONT1"): one container file holding many TrueType or
// OpenType fonts behind a JSON member table. `read_font_pack` checks the
// whole pack on every call and hands out one member, by exact name, as a
// view into the caller's bytes. `collect_font_entries` turns the fonts a
// build has loaded into the (name, bytes) views the geometry side process
// is handed.
//
// Layout: "KVTFONT1", the table length H (u32 little-endian, 1..65,536),
// H bytes of table (a JSON array of 1..200 `font_pack::Entry`), then the
// members back to back in table order with nothing after the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "fonts/font_pack_text.h"
#include "records/result_records.h"

namespace brelvo::font_pack {

inline constexpr std::string_view kMagic = "KVTFONT1";
inline constexpr std::size_t kPreambleBytes = 12;  // magic and table length
inline constexpr std::size_t kMinPackBytes = 12;
inline constexpr std::size_t kMaxPackBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint32_t kMaxTableBytes = 65'536;
inline constexpr std::size_t kMaxEntries = 200;
inline constexpr std::size_t kMaxNameCharacters = 160;
inline constexpr std::uint64_t kMaxMemberBytes = 33'554'432;  // 32 MiB

inline constexpr std::string_view kInvalidPackText = fonts::kFontPackInvalidText;
// "Không tìm thấy font <name> trong gói tài nguyên."
std::string not_found_text(std::string_view name);

// The member called exactly `name` (byte for byte) as a view into `pack`,
// or `kInvalidPackText` for any fault anywhere in the pack, or
// `not_found_text(name)` for a sound pack without that member.
Expected<std::span<const std::uint8_t>, std::string> read_font_pack(
    std::span<const std::uint8_t> pack, std::string_view name);

// The lower-case form that member names are told apart by.
std::string lower_case_name(std::string_view name);

// The member tried first for a font name: the name itself when it ends
// (in any case) with ".ttf" or ".otf", else the name and ".ttf".
std::string pack_member_name(std::string_view key);

// One loaded font as the geometry side process takes it; both views point
// into the font the caller still holds.
struct FontEntryView {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// One view per loaded font, in the same order, no bytes copied. `Font` is
// any record with a text `name` and a contiguous byte container `bytes`.
template <class Font>
std::vector<FontEntryView> collect_font_entries(const std::vector<Font>& fonts) {
  std::vector<FontEntryView> entries;
  entries.reserve(fonts.size());
  for (const Font& font : fonts) {
    static_assert(sizeof(*font.bytes.data()) == 1, "font bytes must be a byte container");
    entries.push_back(FontEntryView{
        font.name,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(font.bytes.data()),
                                      font.bytes.size())});
  }
  return entries;
}

}  // namespace brelvo::font_pack

namespace brelvo {
using font_pack::read_font_pack;
}  // namespace brelvo
