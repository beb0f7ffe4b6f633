// The recent-project index: "recent.sqlite" in the application data
// folder, one row per project with the file last written for it and that
// revision. Each update opens its own connection, creates the table when
// missing, runs one prepared upsert with bound values and closes again. A
// row only moves forward: a lower revision never replaces a higher one.
// Nothing in the program reads the index back, and a failing index never
// fails a save: callers print `report_recent_index_unavailable` and go on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_error.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::storage {

inline constexpr std::string_view kRecentIndexFile = "recent.sqlite";
inline constexpr std::string_view kRecentIndexSchema =
    "CREATE TABLE IF NOT EXISTS projects(project_id TEXT PRIMARY KEY,path TEXT NOT NULL,"
    "revision INTEGER NOT NULL,updated_at TEXT NOT NULL);";
inline constexpr std::string_view kRecentIndexUpsert =
    "INSERT INTO projects(project_id,path,revision,updated_at) VALUES(?1,?2,?3,?4) "
    "ON CONFLICT(project_id) DO UPDATE SET path=excluded.path,revision=excluded.revision,"
    "updated_at=excluded.updated_at WHERE excluded.revision>=projects.revision";

// Records `written` (the file just written) for a validated project
// document. The failure is the database's error text.
Expected<void, std::string> upsert_recent_index(const std::filesystem::path& data_folder,
                                                const json::Json& project,
                                                const std::filesystem::path& written);

// The same, failing with "WRITE_FAILED" and the database's error text.
Expected<void, CommandError> upsert_recent_project(const std::filesystem::path& data_folder,
                                                   const json::Json& project,
                                                   const std::filesystem::path& written);

// Writes "Recent project index unavailable: " + reason as one line to
// standard error.
void report_recent_index_unavailable(std::string_view reason);

// The path as Unicode text: each ill-formed UTF-8 sequence becomes U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace brelvo::storage
