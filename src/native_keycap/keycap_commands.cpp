#include "native_keycap/keycap_commands.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "commands/cancel_command.h"
#include "commands/command_checks.h"
#include "common/unicode.h"
#include "common/uuid.h"
#include "native_keycap/character_product.h"
#include "native_keycap/keycap_state.h"
#include "platform/resource_dir.h"
#include "storage/connection.h"

namespace brelvo {
namespace {

Unexpected<CommandFailure> failure(std::string text) {
  return unexpected(CommandFailure(std::move(text)));
}

Unexpected<CommandFailure> failure(std::string_view text) {
  return failure(std::string(text));
}

// Argument failures are the reader's bare text.
#define KEYCAP_TRY(decl, expr)                                                            \
  auto BRELVO_CONCAT(keycap_try_, __LINE__) = (expr);                                     \
  if (!BRELVO_CONCAT(keycap_try_, __LINE__))                                              \
    return failure(std::string(std::move(BRELVO_CONCAT(keycap_try_, __LINE__)).error())); \
  decl = std::move(BRELVO_CONCAT(keycap_try_, __LINE__)).value()

bool is_known_product(std::string_view product) {
  return product == "charm" || product == "keycap";
}

}  // namespace

bool character_request_passes(std::string_view product, const CharacterRequest& request) {
  if (!is_known_product(product)) return false;
  if (unicode::count_code_points(request.text) > kMaxCharacterTextLength) return false;
  if (!std::isfinite(request.size) || request.size < kMinCharacterSize ||
      request.size > kMaxCharacterSize) {
    return false;
  }
  if (request.font.size() > kMaxCharacterFontKeyBytes) return false;
  if (contains_path_separator(request.font)) return false;
  if (contains_double_dot(request.font)) return false;
  return request.fontData.size() <= kMaxCharacterFontDataBytes;
}

namespace {

// The builder's answer as the command's: the result's JSON, or its text.
CommandOutcome answer(CharacterBuildOutcome built) {
  if (!built) return failure(std::move(built).error());
  return CommandReply::json_text(write_character_result(*built));
}

// Claims the slot for `job_id` and hands `build` (given the job) to the
// blocking pool. The slot is free again before the answer goes out, and
// also when the work ends abnormally or never runs (the guard goes with it).
template <class Build>
TaskStep start_job(const CommandContext& context, const CommandInput& input,
                   const std::string& job_id, Build build) {
  auto state = context.shared_state<KeycapState>();
  if (!state) return failure(kKeycapUnavailable);
  KEYCAP_TRY(KeycapJobGuard guard, claim_keycap_job(*state, job_id, input.cancel));
  return TaskStep::blocking(std::string(kCharacterBuildInterrupted),
                            [guard = std::move(guard), state = std::move(state),
                             build = std::move(build)]() mutable -> CommandOutcome {
                              const KeycapJob& job = guard.job();
                              CharacterBuildOutcome built =
                                  build(state->builders, job.cancel, job.context);
                              guard.release();
                              return answer(std::move(built));
                            });
}

TaskStep build_local_charms(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  KEYCAP_TRY(CharmInput charms, args.required("input", charm_input_spec()));
  KEYCAP_TRY(std::string job_id, args.required<json::Text>("jobId"));
  if (!uuid::is_uuid_text(job_id)) return failure(kInvalidCharacterJobId);
  return start_job(
      context, input, job_id,
      [charms = std::move(charms)](const CharacterBuilders& builders, const CancelFlag& cancel,
                                   const SharedExecutionContext& execution) {
        if (!builders.build_charm) {
          return CharacterBuildOutcome(unexpected(std::string(kCharmBuilderMissing)));
        }
        return builders.build_charm(charms, cancel, execution);
      });
}

TaskStep build_local_keycaps(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  KEYCAP_TRY(KeycapInput keycaps, args.required("input", keycap_input_spec()));
  KEYCAP_TRY(std::string job_id, args.required<json::Text>("jobId"));
  if (!uuid::is_uuid_text(job_id)) return failure(kInvalidCharacterJobId);
  // A keycap job carries its execution context too; only a cancel touches it.
  return start_job(
      context, input, job_id,
      [keycaps = std::move(keycaps)](const CharacterBuilders& builders, const CancelFlag& cancel,
                                     const SharedExecutionContext&) {
        if (!builders.build_keycap) {
          return CharacterBuildOutcome(unexpected(std::string(kKeycapBuilderMissing)));
        }
        return builders.build_keycap(keycaps, cancel);
      });
}

TaskStep build_local_character_product(const CommandContext& context, CommandInput input) {
  auto args = input.arguments();
  // The connection is required and read, then used no further.
  KEYCAP_TRY(Connection connection, parse_connection_argument(args));
  KEYCAP_TRY(std::string product, args.required<json::Text>("product"));
  KEYCAP_TRY(CharacterRequest request, args.required("request", character_request_spec()));
  KEYCAP_TRY(std::string job_id, args.required<json::Text>("jobId"));
  (void)connection;
  if (!character_request_passes(product, request)) return failure(kInvalidCharacterRequest);
  auto folder = platform::application_resource_dir();
  if (!folder) return failure(kCharacterResourceFolderMissing);
  if (!uuid::is_uuid_text(job_id)) return failure(kInvalidCharacterJobId);
  return start_job(context, input, job_id,
                   [product = std::move(product), request = std::move(request),
                    folder = std::move(folder).value()](const CharacterBuilders& builders,
                                                        const CancelFlag& cancel,
                                                        const SharedExecutionContext& execution) {
                     return build_character_product_blocking(product, request, folder, cancel,
                                                             execution, builders);
                   });
}

#undef KEYCAP_TRY

}  // namespace

void register_keycap_commands(CommandRegistry& registry) {
  registry.add_state<KeycapState>();
  registry.add_now(
      "cancel_local_keycaps",
      cancel_command<KeycapState>(std::string(kKeycapUnavailable), cancel_local_keycaps));
  registry.add_task("build_local_charms", build_local_charms);
  registry.add_task("build_local_keycaps", build_local_keycaps);
  registry.add_task("build_local_character_product", build_local_character_product);
}

}  // namespace brelvo
