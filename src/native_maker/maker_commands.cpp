/*
 * Turns the page's maker calls into work objects and hands each to a blocking task. What the
 * arguments alone can rule out is refused before the shared state is looked up. The work object
 * then takes its own handles to the caches, so the task needs nothing from the command context
 * after the command returns. A build and an export also move their job guard into it, which keeps
 * the slot claimed while the work lives. An export finds a build only under the owner key it was
 * stored with, so every command derives that key from the connection and project id alike.
 */
#include "native_maker/maker_commands.h"

#include "commands/cancel_command.h"
#include "common/uuid.h"
#include "native_maker/maker_keys.h"
#include "native_maker/maker_script_records.h"
#include "native_maker/maker_state.h"
#include "native_maker/maker_work.h"
#include "service_address/service_address.h"
#include "storage/connection.h"

namespace brelvo {

namespace {

inline constexpr std::string_view kInvalidBuildIds = "Mã thiết kế hoặc tác vụ không hợp lệ.";
inline constexpr std::string_view kInvalidExport = "INVALID_NATIVE_MAKER_EXPORT";
inline constexpr std::string_view kInvalidReleaseId = "Mã thiết kế không hợp lệ.";
inline constexpr std::string_view kMakerCancelled = "Đã hủy dựng Maker.";
inline constexpr std::string_view kBuildInterrupted = "Dựng Maker bị gián đoạn.";
inline constexpr std::string_view kExportInterrupted = "Xuất Maker bị gián đoạn.";
inline constexpr std::string_view kReleaseInterrupted = "Đóng cache Maker bị gián đoạn.";

// Copies the text into an owned string, so one helper serves the early returns of commands and of
// functions that answer an Expected.
Unexpected<std::string> failure(std::string_view text) {
  return unexpected(std::string(text));
}

// A state that a completed setup step always registers; without it the
// builder is unavailable.
Expected<std::shared_ptr<MakerState>> maker_state(const CommandContext& context) {
  auto state = context.shared_state<MakerState>();
  if (!state) return failure(kMakerUnavailable);
  return state;
}

// Arguments are read one by one and the first bad one ends the command, so their order decides
// which error is answered.
TaskStep build_local_maker(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(MakerRequest request, read_maker_request_argument(args));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
  BRELVO_TRY(std::optional<std::string> known_preview, args.optional<json::Text>("knownPreview"));
  BRELVO_TRY(std::optional<bool> image_only, args.optional<json::Bool>("imageOnly"));
  BRELVO_TRY(std::optional<std::string> image_from, args.optional<json::Text>("imageFrom"));
  BRELVO_TRY(std::optional<std::string> known_parts, args.optional<json::Text>("knownParts"));
  // Checked before the claim, so a malformed id never occupies the job slot. The optional ids are
  // not checked here: a knownParts that matches no cached build merely leaves the reply no parts
  // to name.
  if (!uuid::is_uuid_text(job_id) || !uuid::is_uuid_text(project_id)) {
    return failure(kInvalidBuildIds);
  }
  std::string owner_key = maker_owner_key(connection, project_id);
  BRELVO_TRY(std::shared_ptr<MakerState> state, maker_state(context));
  const CancelFlag cancel = input.cancel;
  // The claim still reads job_id, so the id may be moved into the work only after this line.
  BRELVO_TRY(MakerJobGuard guard, claim_maker_job(state->job_slot, job_id, cancel));
  // A cancel that came between the claim and now; dropping the guard
  // frees the slot before the answer.
  if (cancel.is_cancelled()) return failure(kMakerCancelled);
  // The values are matched to members by position, so a member added or moved in MakerBuildWork
  // must be followed here. An omitted imageOnly counts as false, which means a full build.
  MakerBuildWork work{state->environment,
                      std::move(guard),
                      std::move(owner_key),
                      std::move(request),
                      std::move(job_id),
                      std::move(known_preview),
                      std::move(image_from),
                      image_only.value_or(false),
                      cancel,
                      state->snapshots,
                      state->builds,
                      state->fonts,
                      state->host};
  work.known_parts = std::move(known_parts);
  return TaskStep::blocking(std::string(kBuildInterrupted),
                            [work = std::move(work)]() mutable -> CommandOutcome {
                              auto bytes = run_maker_build(std::move(work));
                              if (!bytes) return unexpected(std::move(bytes).error());
                              return CommandReply::raw(std::move(bytes).value());
                            });
}

TaskStep export_local_maker(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
  BRELVO_TRY(std::string snapshot_key, args.required<json::Text>("snapshotKey"));
  BRELVO_TRY(std::string format, args.required<json::Text>("format"));
  BRELVO_TRY(std::optional<bool> keep_mesh, args.optional<json::Bool>("keepMesh"));
  // One error covers both a bad id and an unknown format. Formats are compared exactly, so "3mf"
  // passes and "3MF" is refused.
  if (!uuid::is_uuid_text(job_id) || !uuid::is_uuid_text(project_id) ||
      !uuid::is_uuid_text(snapshot_key) ||
      (format != "scad" && format != "3mf" && format != "svg")) {
    return failure(kInvalidExport);
  }
  std::string owner_key = maker_owner_key(connection, project_id);
  BRELVO_TRY(std::shared_ptr<MakerState> state, maker_state(context));
  const CancelFlag cancel = input.cancel;
  // The slot is claimed under the export's own job id, while snapshotKey names the build to
  // export. A build run as job A is stored with A as its key; exporting it as job B sends jobId B
  // and snapshotKey A.
  BRELVO_TRY(MakerJobGuard guard, claim_maker_job(state->job_slot, job_id, cancel));
  // job_id is copied here because a kept 3MF model is filed under it, not under the build's key.
  MakerExportWork work{
      state->environment,        std::move(guard), std::move(owner_key), std::move(snapshot_key),
      std::move(format),         cancel,           state->builds,        state->host,
      keep_mesh.value_or(false), job_id,           state->kept_models};
  return TaskStep::blocking(std::string(kExportInterrupted),
                            [work = std::move(work)]() mutable -> CommandOutcome {
                              auto bytes = run_maker_export(std::move(work));
                              if (!bytes) return unexpected(std::move(bytes).error());
                              return CommandReply::raw(std::move(*bytes));
                            });
}

// Reads no job id and claims no slot here, so a running build does not turn it away at this point.
TaskStep release_local_maker(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  BRELVO_TRY(Connection connection, parse_connection_argument(args));
  BRELVO_TRY(std::string project_id, args.required<json::Text>("projectId"));
  if (!uuid::is_uuid_text(project_id)) return failure(kInvalidReleaseId);
  // The connection must pass this check before the owner key is derived from it; the other two
  // commands only parse theirs.
  BRELVO_CHECK(check_service_connection(connection));
  std::string owner_key = maker_owner_key(connection, project_id);
  BRELVO_TRY(std::shared_ptr<MakerState> state, maker_state(context));
  MakerReleaseWork work{std::move(owner_key), state->builds, state->snapshots,
                        state->host,          state->fonts,  state->kept_models};
  return TaskStep::blocking(std::string(kReleaseInterrupted),
                            [work = std::move(work)]() mutable -> CommandOutcome {
                              auto released = run_maker_release(std::move(work));
                              if (!released) return unexpected(std::move(released).error());
                              return CommandReply::null();
                            });
}

}  // namespace

void register_maker_commands(CommandRegistry& registry) {
  // The commands look this state up by its type at each call and answer that the maker is
  // unavailable when it is absent.
  registry.add_state<MakerState>();
  // Registered to answer at once rather than as a task, since it has to reach a job that is still
  // running.
  registry.add_now("cancel_local_maker",
                   cancel_command<MakerState>(std::string(kMakerUnavailable), cancel_local_maker));
  registry.add_task("build_local_maker", build_local_maker);
  registry.add_task("export_local_maker", export_local_maker);
  registry.add_task("release_local_maker", release_local_maker);
}

}  // namespace brelvo
