// The "fonts-characters" font pack that ships in the program's resource
// folder ("fonts-characters.kvtpack"): read whole (a regular file of at
// most 64 MiB, opened without following links) together with its
// identity, the SHA-256 of its bytes, so that a changed pack is never
// mistaken for the one a cache was filled from. Members are read with
// `read_font_pack` (storage/font_pack.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace brelvo::resources {

inline constexpr std::string_view kCharactersFontPackId = "fonts-characters";
inline constexpr std::string_view kCharactersFontPackFile = "fonts-characters.kvtpack";

inline constexpr std::string_view kResourceFolderMissingText = "Không tìm được thư mục tài nguyên.";
inline constexpr std::string_view kFontPackMissingText =
    "Không đọc được gói font của chương trình. Hãy cài lại Brelvo.";

struct ShippedFontPack {
  std::vector<std::uint8_t> bytes;
  std::string identity;  // 64 lower-case hexadecimal digits
};

// The pack in `folder`.
Expected<ShippedFontPack, std::string> read_font_pack_file(const std::filesystem::path& folder);
// The pack in the program's resource folder.
Expected<ShippedFontPack, std::string> read_characters_font_pack();

}  // namespace brelvo::resources
