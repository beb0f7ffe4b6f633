/*
 * Turns a request carrying a job ID into a call on the matching builder's state. The handlers
 * share one template, which fixes the order of the checks, and differ in the state type, the
 * failure for a missing state and the cancel function they pass. They keep nothing between calls;
 * the job to cancel is looked up through the state object that the context supplies.
 */
#include "desktop/cancel_commands.h"

#include "native_image/local_image_state.h"
#include "native_keycap/keycap_state.h"
#include "native_maker/maker_state.h"
#include "native_text/text_state.h"
#include "native_timetable/timetable_state.h"

namespace brelvo {

namespace {

// State first, then the argument, then the builder's cancel operation.
// `unavailable` answers when the state is missing, which a completed setup
// step never leaves.
template <class State, class Cancel>
CommandOutcome cancel_command(const CommandContext& context, const CommandInput& input,
                              CommandFailure unavailable, Cancel cancel) {
  State* state = context.state<State>();
  // The state is checked before the argument, so a request that lacks both gets the `unavailable`
  // answer and not the one about `jobId`.
  if (state == nullptr) return unexpected(std::move(unavailable));
  BRELVO_TRY(std::string job_id, input.arguments().required<json::Text>("jobId"));
  // `cancel` must return a result that tests false on failure and carries an error. That error
  // becomes the answer; a success value is dropped in favour of null.
  auto cancelled = cancel(*state, job_id);
  if (!cancelled) return unexpected(std::move(cancelled).error());
  return CommandReply::null();
}

CommandOutcome cancel_maker(const CommandContext& context, const CommandInput& input) {
  return cancel_command<MakerState>(context, input, std::string(kMakerUnavailable),
                                    cancel_local_maker);
}

CommandOutcome cancel_text(const CommandContext& context, const CommandInput& input) {
  return cancel_command<TextState>(context, input, std::string(kTextUnavailable),
                                   cancel_local_text);
}

CommandOutcome cancel_keycaps(const CommandContext& context, const CommandInput& input) {
  return cancel_command<KeycapState>(context, input, std::string(kKeycapUnavailable),
                                     cancel_local_keycaps);
}

CommandOutcome cancel_timetable(const CommandContext& context, const CommandInput& input) {
  return cancel_command<TimetableState>(context, input, std::string(kTimetableUnavailable),
                                        cancel_local_timetable);
}

CommandOutcome cancel_image(const CommandContext& context, const CommandInput& input) {
  // The image failure is built from a code and a text, while the other four handlers pass their
  // text alone.
  return cancel_command<LocalImageState>(
      context, input, command_error(kLocalImageFailed, kLocalImageUnavailable), cancel_local_image);
}

}  // namespace

void register_cancel_commands(CommandRegistry& registry) {
  registry.add_now("cancel_local_maker", cancel_maker);
  registry.add_now("cancel_local_text", cancel_text);
  registry.add_now("cancel_local_keycaps", cancel_keycaps);
  registry.add_now("cancel_local_timetable", cancel_timetable);
  registry.add_now("cancel_local_image", cancel_image);
}

}  // namespace brelvo
