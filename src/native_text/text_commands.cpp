/*
 * Connects the text-product commands to the builder's shared state. Each task checks its arguments
 * on the calling side, derives the project's cache key, and then hands the slow work to a blocking
 * step that owns everything it needs. Build and export also claim the one job slot before that
 * step is made and carry the claim inside it, so the slot stays taken until the work has ended.
 * Release works on the cache alone and claims no slot. Failures leave as CommandFailure values
 * holding the text shown to the user.
 */
#include "native_text/text_commands.h"

#include "commands/cancel_command.h"
#include "common/uuid.h"
#include "installed_fonts/installed_font_commands.h"
#include "native_text/text_build.h"
#include "native_text/text_request.h"
#include "native_text/text_state.h"
#include "platform/resource_dir.h"
#include "service_address/service_address.h"
#include "storage/connection.h"

namespace brelvo {
namespace {

using native_text::TextCacheHandle;

inline constexpr std::string_view kInvalidJobId = "Mã tác vụ không hợp lệ.";
inline constexpr std::string_view kResourceFolderUnavailable = "Không mở được thư mục tài nguyên.";
inline constexpr std::string_view kBuildBusy = "Bộ dựng sản phẩm chữ đang bận.";
inline constexpr std::string_view kExportBusy = "Bộ xuất sản phẩm chữ đang bận.";
inline constexpr std::string_view kBuildInterrupted = "Dựng sản phẩm chữ bị gián đoạn.";
inline constexpr std::string_view kExportInterrupted = "Xuất sản phẩm chữ bị gián đoạn.";
inline constexpr std::string_view kReleaseInterrupted = "Đóng cache sản phẩm chữ bị gián đoạn.";

Unexpected<CommandFailure> failure(std::string text) {
  return unexpected(CommandFailure(std::move(text)));
}

// Unwraps an Expected or returns its error text as a command failure. It expands to several
// statements so that the declared variable stays in scope, which means it cannot be the body of an
// if without braces. The line number in the temporary's name lets one function use it repeatedly,
// once per line.
#define TEXT_TRY(decl, expr)                                                            \
  auto BRELVO_CONCAT(text_try_, __LINE__) = (expr);                                     \
  if (!BRELVO_CONCAT(text_try_, __LINE__))                                              \
    return failure(std::string(std::move(BRELVO_CONCAT(text_try_, __LINE__)).error())); \
  decl = std::move(BRELVO_CONCAT(text_try_, __LINE__)).value()

// A text job's claim on the slot, with its call's cancel flag.
Expected<TextJobGuard> claim_text_job(TextState& state, const std::string& job_id,
                                      const CancelFlag& cancel, std::string_view busy) {
  // Whatever the reason the claim fails, the caller's busy text is what the user gets.
  auto claim = runtime::claim_job(state.job_slot, runtime::RunningJob{job_id, cancel});
  if (!claim) return unexpected(std::string(busy));
  return std::move(claim).value();
}

TaskStep build_local_text(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  TEXT_TRY(Connection connection, parse_connection_argument(args));
  TEXT_TRY(TextRequest request, native_text::read_text_request(args));
  TEXT_TRY(std::string project_id, args.required<json::Text>("projectId"));
  TEXT_TRY(std::string job_id, args.required<json::Text>("jobId"));
  if (!uuid::is_uuid_text(job_id)) return failure(std::string(kInvalidJobId));
  // The record reader lets parameters of another JSON type through, so they are refused here,
  // before the slot is claimed.
  if (!request.parameters.is_object()) {
    return failure(std::string(native_text::kInvalidTextRequest));
  }
  TEXT_TRY(std::string key, project_cache_key(connection, project_id));
  auto folder = platform::application_resource_dir();
  if (!folder) return failure(std::string(kResourceFolderUnavailable));
  TextState* state = context.state<TextState>();
  if (state == nullptr) return failure(std::string(kTextUnavailable));
  // The claim is the last step that can fail: a bad request is answered with its own error even
  // while another job runs, and none of the earlier returns has a claim to give back.
  TEXT_TRY(TextJobGuard guard, claim_text_job(*state, job_id, input.cancel, kBuildBusy));
  return TaskStep::blocking(
      std::string(kBuildInterrupted),
      [guard = std::move(guard), folder = std::move(folder).value(), key = std::move(key),
       job_id = std::move(job_id), request = std::move(request),
       cache = TextCacheHandle(state->cache)]() mutable -> CommandOutcome {
        // The cancel flag is read through the guard, so the guard must still hold its job during
        // this call and is released only afterwards.
        auto result =
            native_text::run_text_build(folder, key, job_id, request, guard.job().cancel, cache);
        // The slot is free before the answer goes out.
        guard.release();
        if (!result) return failure(std::move(result).error());
        return CommandReply::value(*result);
      });
}

TaskStep export_local_text(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  TEXT_TRY(Connection connection, parse_connection_argument(args));
  TEXT_TRY(std::string project_id, args.required<json::Text>("projectId"));
  TEXT_TRY(std::string job_id, args.required<json::Text>("jobId"));
  TEXT_TRY(std::string format, args.required<json::Text>("format"));
  if (!uuid::is_uuid_text(job_id)) return failure(std::string(kInvalidJobId));
  if (!native_text::is_text_export_format(format)) {
    return failure(std::string(native_text::kInvalidTextFormat));
  }
  TEXT_TRY(std::string key, project_cache_key(connection, project_id));
  TextState* state = context.state<TextState>();
  if (state == nullptr) return failure(std::string(kTextUnavailable));
  // Exports claim the same slot as builds, so a running build makes an export answer busy, and the
  // other way round.
  TEXT_TRY(TextJobGuard guard, claim_text_job(*state, job_id, input.cancel, kExportBusy));
  return TaskStep::blocking(std::string(kExportInterrupted),
                            [guard = std::move(guard), key = std::move(key),
                             job_id = std::move(job_id), format = std::move(format),
                             cache = TextCacheHandle(state->cache)]() mutable -> CommandOutcome {
                              auto bytes = native_text::run_text_export(key, job_id, format,
                                                                        guard.job().cancel, cache);
                              guard.release();
                              if (!bytes) return failure(std::move(bytes).error());
                              // The array text is written straight from the bytes, which avoids
                              // building one JSON value for each byte of a large file.
                              return CommandReply::json_text(native_text::write_byte_array(*bytes));
                            });
}

TaskStep release_local_text(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  TEXT_TRY(Connection connection, parse_connection_argument(args));
  TEXT_TRY(std::string project_id, args.required<json::Text>("projectId"));
  TEXT_TRY(std::string key, project_cache_key(connection, project_id));
  TextState* state = context.state<TextState>();
  if (state == nullptr) return failure(std::string(kTextUnavailable));
  // No job id is read and no slot is claimed, so a running build or export does not turn a release
  // away as busy.
  return TaskStep::blocking(
      std::string(kReleaseInterrupted),
      [key = std::move(key), cache = TextCacheHandle(state->cache)]() -> CommandOutcome {
        auto released = native_text::run_text_release(key, cache);
        if (!released) return failure(std::move(released).error());
        return CommandReply::null();
      });
}

#undef TEXT_TRY

}  // namespace

void register_text_commands(CommandRegistry& registry) {
  registry.add_state<TextState>();
  // Cancel is registered with add_now rather than as a task. It has to reach the slot while a
  // build or export is still occupying it.
  registry.add_now("cancel_local_text",
                   cancel_command<TextState>(std::string(kTextUnavailable), cancel_local_text));
  registry.add_task("build_local_text", build_local_text);
  registry.add_task("export_local_text", export_local_text);
  registry.add_task("release_local_text", release_local_text);
  installed_fonts::register_installed_font_commands(registry);
}

}  // namespace brelvo
