#include "native_timetable/timetable_commands.h"

#include "commands/cancel_command.h"
#include "native_timetable/timetable_state.h"

namespace brelvo {

void register_timetable_commands(CommandRegistry& registry) {
  registry.add_state<TimetableState>();
  registry.add_now(
      "cancel_local_timetable",
      cancel_command<TimetableState>(std::string(kTimetableUnavailable), cancel_local_timetable));
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
