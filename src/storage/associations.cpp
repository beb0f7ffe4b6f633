#include "storage/associations.h"

namespace brelvo::storage {
namespace {

// The project's id text, or nothing when it has none.
const std::string* project_id(const json::Json& project) {
  if (!project.is_object()) return nullptr;
  auto it = project.find("id");
  if (it == project.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::filesystem::path> associated_project_path(
    const ProjectAssociations& associations, std::string_view id) {
  auto it = associations.links.find(id);
  if (it == associations.links.end()) return std::nullopt;
  return it->second;
}

void associate_project_path(ProjectAssociations& associations, std::string_view id,
                            std::filesystem::path path) {
  associations.links.insert_or_assign(std::string(id), std::move(path));
}

void register_pending_open(ProjectAssociations& associations, const json::Json& project,
                           std::filesystem::path path) {
  const std::string* id = project_id(project);
  if (!id) return;
  associations.pending_opens.insert_or_assign(*id, PendingOpen{project, std::move(path)});
}

Expected<void, CommandError> accept_open_project(ProjectAssociations& associations,
                                                 const json::Json& project) {
  const std::string* id = project_id(project);
  if (!id) return unexpected(command_error("INVALID_PROJECT", "Mã dự án không hợp lệ."));
  auto pending = associations.pending_opens.find(*id);
  if (pending == associations.pending_opens.end()) {
    return unexpected(command_error("READ_FAILED", "Không có file đang chờ mở."));
  }
  if (!json::equal_by_kind(project, pending->second.project)) {
    return unexpected(command_error("INVALID_PROJECT", "Dự án đang mở đã thay đổi."));
  }
  associations.links.insert_or_assign(pending->first, std::move(pending->second.path));
  associations.pending_opens.erase(pending);
  return {};
}

}  // namespace brelvo::storage
