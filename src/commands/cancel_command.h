// The shape every builder's cancel command shares: it finds the builder's
// state, reads `jobId` (any text), calls the builder's cancel operation
// (which takes only the builder's JobSlot lock) and answers null without
// waiting for the job. A builder registers it from its own registration
// function, for example
//   registry.add_now("cancel_local_maker",
//                    cancel_command<MakerState>(std::string(kMakerUnavailable),
//                                               cancel_local_maker));
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "commands/command.h"

namespace brelvo {

// `unavailable` answers when the state is missing, which a completed setup
// step never leaves.
template <ManagedState State, class Cancel>
NowHandler cancel_command(CommandFailure unavailable, Cancel cancel) {
  return [unavailable = std::move(unavailable), cancel](
             const CommandContext& context, const CommandInput& input) -> CommandOutcome {
    State* state = context.state<State>();
    if (state == nullptr) return unexpected(unavailable);
    BRELVO_TRY(std::string job_id, input.arguments().required<json::Text>("jobId"));
    auto cancelled = cancel(*state, job_id);
    if (!cancelled) return unexpected(CommandFailure(std::move(cancelled).error()));
    return CommandReply::null();
  };
}

}  // namespace brelvo
