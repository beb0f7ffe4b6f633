// The resource pack cache: packs the page has fetched once, kept in the
// folder "resources" of the data folder as "<sha256>.kvtpack", each file
// named by the SHA-256 digest of its own bytes. Packs are opaque here:
// only sizes and digests are checked. Writes go through the atomic writer,
// so a reader without any lock sees the old file or the whole new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_error.h"
#include "common/expected.h"

namespace brelvo::resources {

inline constexpr std::string_view kResourcesFolder = "resources";
inline constexpr std::string_view kPackExtension = ".kvtpack";
inline constexpr std::size_t kMaxPackBytes = 67'108'864;  // 64 MiB

// True for 64 characters "0".."9" / "a".."f" (upper case refused).
bool is_resource_hash(std::string_view hash);

// data folder / "resources" / (hash + ".kvtpack"), or "INVALID_INPUT"
// "Mã tài nguyên không hợp lệ" for a hash of the wrong form.
Expected<std::filesystem::path, CommandError> resource_pack_path(
    const std::filesystem::path& data_folder, std::string_view hash);

// 64 lower-case hexadecimal digits; empty only if the digest library
// fails, which then matches no hash.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The cached pack, or nothing when none is stored under the hash.
// Failures: the hash form; "INVALID_INPUT" "Cache tài nguyên không hợp lệ"
// (a directory, symbolic link or other non-regular file at the path, or a
// size outside 1..64 MiB); "INVALID_INPUT" "Cache tài nguyên sai hash"
// (the bytes do not hash to the name; the file stays); "READ_FAILED"
// "Không đọc được cache tài nguyên". A symbolic link is never followed.
Expected<std::optional<std::vector<std::uint8_t>>, CommandError> read_resource_pack(
    const std::filesystem::path& data_folder, std::string_view hash);

// Stores a pack of 1..64 MiB whose digest is the hash, replacing any file
// of that name. Failures: the hash form; "INVALID_INPUT" "Tài nguyên sai
// hash hoặc vượt giới hạn" (nothing written); "WRITE_FAILED" "Không tạo
// được cache tài nguyên" (the folder); the writer's failures.
Expected<void, CommandError> write_resource_pack(const std::filesystem::path& data_folder,
                                                 std::string_view hash,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace brelvo::resources
