/*
 * Wires the charm, keycap and execution-context functions into the builders, then places jobs in,
 * or cancels them through, the one slot that KeycapState shares.
 */
#include "native_keycap/keycap_state.h"

#include "charm/charm_build.h"
#include "charm/manifold_binding.h"
#include "commands/command_error.h"
#include "keycap/keycap_builder.h"

namespace brelvo {

CharacterBuilders default_character_builders() {
  // The charm and keycap builders and the solid kernel's execution
  // contexts plug in here.
  CharacterBuilders builders;
  builders.new_context = manifold::execution_context_new;
  builders.cancel_context = manifold::execution_context_cancel;
  builders.build_charm = charm::build_charm_blocking;
  builders.build_keycap = keycap::build_keycap_blocking;
  return builders;
}

Expected<KeycapJobGuard> claim_keycap_job(const KeycapState& state, const std::string& job_id,
                                          const CancelFlag& cancel) {
  const CharacterBuilders& builders = state.builders;
  // The context is made before the slot is tried, because another thread may cancel the job as
  // soon as it is in the slot, and request_cancel() needs the context by then.
  SharedExecutionContext context = builders.new_context ? builders.new_context() : nullptr;
  KeycapJob job(job_id, cancel, std::move(context), builders.cancel_context);
  auto claim = runtime::claim_job(state.job_slot, std::move(job));
  if (claim) return std::move(claim).value();
  // Every refusal other than Poisoned falls through to the busy text, so a new ClaimRefusal value
  // would read as busy too.
  if (claim.error() == runtime::ClaimRefusal::Poisoned) {
    return fail_with_message<KeycapJobGuard>(kKeycapUnavailable);
  }
  return fail_with_message<KeycapJobGuard>(kKeycapBusy);
}

Status cancel_local_keycaps(KeycapState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kKeycapUnavailable);
  return {};
}

}  // namespace brelvo
