// Project files and the project journal. Every project file (the user's
// own ".kvtproj" files and the journal snapshots) is the validated,
// rebuilt document written as two-space indented JSON through the atomic
// writer, and read back with a 2 MiB limit and validation. The journal,
// "journal" in the application data folder, holds one snapshot per
// project and revision ("{id}-{revision}.kvtproj"); recovery returns the
// newest valid snapshot of every project, skipping anything it cannot
// read. Nothing here deletes a snapshot or takes a lock: callers that
// write hold the shell's write lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_error.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::storage {

inline constexpr std::string_view kJournalFolder = "journal";
inline constexpr std::string_view kProjectExtension = "kvtproj";
inline constexpr std::size_t kMaxProjectFileBytes = 2'097'152;  // 2 MiB

// Creates "journal" in the data folder with any missing parents and
// returns the data folder again; "WRITE_FAILED" with the system's text.
Expected<std::filesystem::path, CommandError> ensure_journal_dir(
    const std::filesystem::path& data_folder);

// The file text of a document: one member or element per line, two spaces
// per level, ": " after keys, object members in byte order of their keys,
// numbers as they were read, no final line break.
std::string project_file_text(const json::Json& document);

// Validates `project`, then writes its rebuilt form atomically.
Expected<void, CommandError> write_project_file(const std::filesystem::path& path,
                                                const json::Json& project);

// "READ_FAILED" (system's text), "INVALID_PROJECT" for a file over 2 MiB
// or not JSON, else the validator's answer.
Expected<json::Json, CommandError> read_project_file(const std::filesystem::path& path);

// "journal/{id}-{revision}.kvtproj" in the data folder, for a validated
// document.
std::filesystem::path journal_snapshot_path(const std::filesystem::path& data_folder,
                                            const json::Json& document);

// Validates, writes the snapshot, then records it in the recent-project
// index; an index failure is only printed on standard error.
Expected<void, CommandError> write_journal_snapshot(const std::filesystem::path& data_folder,
                                                    const json::Json& project);

// The newest snapshot of every project in the journal, ordered by id.
// Newest: the greater `updatedAt` text, then the greater revision; on a
// tie the first one read stays. Only listing the folder can fail
// ("READ_FAILED"); unreadable, oversized, invalid and non-regular
// entries are skipped.
Expected<std::vector<json::Json>, CommandError> recover_projects(
    const std::filesystem::path& data_folder);

}  // namespace brelvo::storage
