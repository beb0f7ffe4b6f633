/*
 * Opens, saves and checkpoints projects as three task commands. Each one does its dialogs and file
 * work in a blocking task, and errors in the arguments or the shell state are returned before that
 * task starts. Saving and checkpointing share the write lock and the journal. Opening and saving
 * also use the associations, which let a later save find its path by project id without asking.
 */
#include "desktop/project_commands.h"

#include <iostream>

#include "desktop/file_command_support.h"
#include "storage/associations.h"
#include "storage/journal.h"
#include "storage/recent_index.h"
#include "storage/validation.h"

namespace brelvo {

namespace {

using desktop::kReadFailed;
using desktop::kWriteFailed;

// The extension is stored without its dot; project_file_name adds the dot itself.
platform::FileFilter project_filter() {
  return platform::FileFilter{std::string(kProjectFilterName),
                              {std::string(storage::kProjectExtension)}};
}

TaskStep open_project(const CommandContext& context, CommandInput) {
  auto state = desktop::native_state(context);
  if (!state) return unexpected(std::move(state).error());
  NativeState* native = *state;
  // The task captures a bare pointer, so the NativeState must outlive it.
  return TaskStep::blocking(
      interrupted_failure(find_command_spec("open_project")), [native]() -> CommandOutcome {
        BRELVO_TRY(auto path, desktop::choose_file_to_open(project_filter(), kReadFailed));
        if (!path) return CommandReply::null();
        BRELVO_TRY(json::Json project, storage::read_project_file(*path));
        // Taken only after the dialog and the reading of the file, so the associations are not
        // locked while the user chooses or the disk is read.
        BRELVO_TRY(auto associations, desktop::take_associations(*native));
        storage::register_pending_open(*associations, project, *path);
        return CommandReply::value(project);
      });
}

struct SaveRequest {
  json::Json project;  // validated and normalised
  bool save_as = false;
};

// The lock ends with this function. The caller takes the write lock afterwards, and holding the
// associations across that would reverse the required lock order.
Expected<std::optional<std::filesystem::path>, CommandError> linked_path(NativeState& native,
                                                                         const std::string& id) {
  BRELVO_TRY(auto associations, desktop::take_associations(native));
  return storage::associated_project_path(*associations, id);
}

CommandOutcome save_project_body(NativeState& native, const SaveRequest& request) {
  const std::string id = request.project.at("id").get<std::string>();
  std::optional<std::filesystem::path> path;
  if (!request.save_as) {
    BRELVO_TRY(path, linked_path(native, id));
  }
  // Reached by "save as" and by a project with no linked path yet.
  if (!path) {
    // No lock is held while the user chooses.
    BRELVO_TRY(path,
               desktop::choose_file_to_save(
                   project_filter(),
                   project_file_name(request.project.at("name").get<std::string>()), kWriteFailed));
    if (!path) return CommandReply::null();
  }
  BRELVO_TRY(auto written, desktop::take_write_lock(native));
  BRELVO_CHECK(storage::ensure_journal_dir(native.data_dir));
  // The snapshot goes first, so if writing the project file then fails, the journal already has
  // this state.
  BRELVO_CHECK(storage::write_journal_snapshot(native.data_dir, request.project));
  BRELVO_CHECK(storage::write_project_file(*path, request.project));
  // The project is already saved by now, so a failing recent list is only reported and does not
  // fail the command.
  auto indexed = storage::upsert_recent_project(native.data_dir, request.project, *path);
  if (!indexed) storage::report_recent_index_unavailable(indexed.error().message);
  {
    // Linked only after the file was written, so a failed save leaves the old link in place. The
    // write lock is still held, which is the required order, and the block frees the associations
    // before the reply is built.
    BRELVO_TRY(auto associations, desktop::take_associations(native));
    storage::associate_project_path(*associations, id, *path);
  }
  std::string reply;
  json::Writer(reply)
      .begin_object()
      .key("projectId")
      .string(id)
      .key("revision")
      .u64(request.project.at("revision").get<std::uint64_t>())
      .key("path")
      .string(desktop::path_reply_text(*path))
      .end_object();
  return CommandReply::json_text(std::move(reply));
}

TaskStep save_project(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(json::Json project, args.required<json::Any>("project"));
  BRELVO_TRY(bool save_as, args.required<json::Bool>("saveAs"));
  // The task gets the validated project and not the raw argument; save_project_body relies on this
  // when it reads id, name and revision without checks.
  BRELVO_TRY(json::Json validated, storage::validate_text_keychain_project(project));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(interrupted_failure(find_command_spec("save_project")),
                            [native, request = SaveRequest{std::move(validated), save_as}]() {
                              return save_project_body(*native, request);
                            });
}

// Writes the journal snapshot alone: the project file, the recent list and the links stay as they
// are, and no dialog is shown.
TaskStep checkpoint_project(const CommandContext& context, CommandInput input) {
  BRELVO_TRY(json::Json project, input.arguments().required<json::Any>("project"));
  BRELVO_TRY(NativeState * native, desktop::native_state(context));
  return TaskStep::blocking(
      interrupted_failure(find_command_spec("checkpoint_project")),
      [native, project = std::move(project)]() -> CommandOutcome {
        BRELVO_TRY(auto written, desktop::take_write_lock(*native));
        BRELVO_CHECK(storage::ensure_journal_dir(native->data_dir));
        BRELVO_CHECK(storage::write_journal_snapshot(native->data_dir, project));
        return CommandReply::null();
      });
}

}  // namespace

std::string project_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    constexpr std::string_view kReplaced = "/\\:*?\"<>|";
    // Each of these nine characters becomes one underscore, so "a/b: c" turns into "a_b_ c" before
    // the extension. They are all ASCII, so the bytes of multi-byte UTF-8 letters pass through
    // unchanged.
    out += kReplaced.find(c) == std::string_view::npos ? c : '_';
  }
  out += '.';
  out += storage::kProjectExtension;
  return out;
}

void register_project_commands(CommandRegistry& registry) {
  // The names must stay equal to those given to find_command_spec above, which supplies the
  // failure for an interrupted task.
  registry.add_task("open_project", open_project);
  registry.add_task("save_project", save_project);
  registry.add_task("checkpoint_project", checkpoint_project);
}

}  // namespace brelvo
