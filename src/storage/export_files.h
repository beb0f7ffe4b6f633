// Guards for the files that the front end saves: the proposed file name
// (length, refused characters, supported extension) and the payload size,
// before the bytes go through the atomic writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_error.h"
#include "common/expected.h"

namespace brelvo::storage {

inline constexpr std::size_t kMaxExportNameBytes = 180;
inline constexpr std::size_t kMaxExportBytes = 104'857'600;  // 100 MiB

// The name unchanged (letter case kept), or "INVALID_INPUT" with
// "Tên file xuất không hợp lệ." (empty, over 180 bytes, a control
// character, "/", ":" or "\") or "Định dạng file không được hỗ trợ."
// (no extension, or one outside the supported list).
Expected<std::string, CommandError> check_export_file_name(std::string_view name);

// 1 to 104,857,600 bytes go to `write_file_atomically`; otherwise
// "INVALID_INPUT" with "File xuất vượt giới hạn hoặc trống." and nothing
// is written.
// `mode` as for write_file_atomically.
Expected<void, CommandError> write_export_file(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<mode_t> mode = std::nullopt);
Expected<void, CommandError> write_export_file(const std::filesystem::path& target,
                                               std::string_view bytes,
                                               std::optional<mode_t> mode = std::nullopt);

}  // namespace brelvo::storage
