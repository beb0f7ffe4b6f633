#include "native_timetable/timetable_state.h"

#include "commands/command_error.h"

namespace brelvo {

Status cancel_local_timetable(TimetableState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) return fail_with_message(kTimetableUnavailable);
  return {};
}

}  // namespace brelvo
