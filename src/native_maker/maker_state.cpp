/*
 * Turns the job slot's refusals into the texts the maker commands answer: a refused claim becomes
 * kMakerBusy, a failed cancel kMakerUnavailable, while the slot itself keeps the running job and
 * matches its id.
 */
#include "native_maker/maker_state.h"

#include "commands/command_error.h"

namespace brelvo {

Expected<MakerJobGuard> claim_maker_job(const std::shared_ptr<MakerJobSlot>& slot,
                                        std::string job_id, CancelFlag cancel) {
  auto claim = runtime::claim_job(slot, MakerJob{std::move(job_id), std::move(cancel)});
  if (!claim) return fail_with_message<MakerJobGuard>(kMakerBusy);
  return std::move(claim).value();
}

Status cancel_local_maker(MakerState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kMakerUnavailable);
  return {};
}

}  // namespace brelvo
