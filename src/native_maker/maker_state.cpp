#include "native_maker/maker_state.h"

#include "commands/command_error.h"

namespace brelvo {

Status cancel_local_maker(MakerState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kMakerUnavailable);
  return {};
}

}  // namespace brelvo
