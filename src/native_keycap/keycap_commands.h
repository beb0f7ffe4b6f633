// Character-product commands: build_local_charms and build_local_keycaps
// (glyph outlines made by the page), build_local_character_product (text
// and font, the outlines read here) and cancel_local_keycaps. The three
// builds share the one job slot of KeycapState: whichever starts first
// runs, every other build meanwhile answers "Bộ dựng ký tự đang bận.". Each
// build reads its arguments, runs its checks, claims the slot and hands the
// build to the blocking pool; it answers the CharacterResult as compact
// JSON or a bare Vietnamese text. register_keycap_commands adds them to the
// dispatcher; desktop/command_modules.cpp calls it once.
#pragma once

#include <cstddef>
#include <string_view>

#include "commands/command.h"
#include "records/character_records.h"

namespace brelvo {

inline constexpr std::size_t kMaxCharacterTextLength = 200;  // Unicode scalar values
inline constexpr double kMinCharacterSize = 3;
inline constexpr double kMaxCharacterSize = 40;
inline constexpr std::size_t kMaxCharacterFontKeyBytes = 160;
// The Base64 length of the largest custom font, 4 × ceil(1,048,576 / 3).
inline constexpr std::size_t kMaxCharacterFontDataBytes = 1'398'104;

inline constexpr std::string_view kInvalidCharacterRequest = "Thông số bộ ký tự không hợp lệ.";
inline constexpr std::string_view kInvalidCharacterJobId = "Mã tác vụ không hợp lệ.";
inline constexpr std::string_view kCharacterResourceFolderMissing =
    "Không mở được thư mục tài nguyên.";
inline constexpr std::string_view kCharacterBuildInterrupted = "Dựng ký tự bị gián đoạn.";

// The parameter test of build_local_character_product, in this order:
// product exactly "charm" or "keycap"; at most 200 characters of text;
// a finite size from 3 to 40; a font key of at most 160 bytes without "/",
// "\" or ".."; at most 1,398,104 bytes of fontData.
bool character_request_passes(std::string_view product, const CharacterRequest& request);

// Registers KeycapState and the four character-product commands.
void register_keycap_commands(CommandRegistry& registry);

}  // namespace brelvo
