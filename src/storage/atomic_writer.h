// The one road by which stored files reach the disk. `write_file_atomically`
// writes the bytes into a fresh temporary file beside the target
// (".kvt-write-" + six random letters or digits + ".tmp"), flushes it to the
// disk, renames it over the target in one step and flushes the folder, so a
// reader (or a machine after a power cut) sees either the old file or the
// whole new one. On failure the temporary file is removed and the target is
// left as it was.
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

inline constexpr std::string_view kTempPrefix = ".kvt-write-";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::size_t kTempRandomLength = 6;

// Failure code "WRITE_FAILED" throughout: "Thiếu thư mục đích." for a target
// without a folder, otherwise the system's error text (with " at path "
// and the quoted path when the temporary file cannot be created or
// written). Any payload length is accepted, zero included. Without `mode`
// the new file gets 0666 less the user's umask; with it, exactly `mode`
// from the moment the temporary file exists (the connection file stays
// 0600 across replaces).
Expected<void, CommandError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::optional<mode_t> mode = std::nullopt);
Expected<void, CommandError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   std::optional<mode_t> mode = std::nullopt);

// Removes the writer's temporary files in `folder` (not below it) last
// changed before `before`: files left by a write that was killed before its
// rename. Newer ones may belong to a write still under way in another
// process and stay. Answers how many were removed; a missing folder is
// none.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::filesystem::file_time_type before);

// A fresh temporary file name: ".kvt-write-" + six characters from
// A-Z, a-z, 0-9 + ".tmp". Exposed for tests of the name form.
Expected<std::string, std::string> random_temp_name();

// True when `name` has the form of `random_temp_name`.
bool is_temp_name(std::string_view name);

}  // namespace brelvo::storage

namespace brelvo {
using storage::write_file_atomically;
}  // namespace brelvo
