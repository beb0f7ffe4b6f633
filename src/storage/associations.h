// Open-project associations: which file on disk belongs to which open
// project, kept in memory for the life of the process only. Links map a
// project id to the file it is saved in; pending opens hold projects read
// from a file the user chose until the page takes them over with
// accept_open_project. Every operation runs while the caller holds
// NativeState's associations mutex.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_error.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo::storage {

struct PendingOpen {
  json::Json project;  // the rebuilt document as it was sent to the page
  std::filesystem::path path;
};

struct ProjectAssociations {
  std::map<std::string, std::filesystem::path, std::less<>> links;
  std::map<std::string, PendingOpen, std::less<>> pending_opens;
};

// A copy of the path linked to the project id, or nothing.
std::optional<std::filesystem::path> associated_project_path(
    const ProjectAssociations& associations, std::string_view id);

// Links the id to the path, replacing an earlier link.
void associate_project_path(ProjectAssociations& associations, std::string_view id,
                            std::filesystem::path path);

// Records a pending open under the project's `id` (a validated document),
// replacing an earlier pending open of that id.
void register_pending_open(ProjectAssociations& associations, const json::Json& project,
                           std::filesystem::path path);

// Turns the pending open of the project's id into a link when the given
// document equals the pending one; a failure changes neither map.
Expected<void, CommandError> accept_open_project(ProjectAssociations& associations,
                                                 const json::Json& project);

}  // namespace brelvo::storage
