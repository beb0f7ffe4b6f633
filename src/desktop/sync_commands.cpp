#include "desktop/sync_commands.h"

namespace brelvo {

namespace {

CommandOutcome local_timetable_available(const CommandContext&, const CommandInput&) {
  return CommandReply::json_text("true");
}

}  // namespace

void register_sync_commands(CommandRegistry& registry) {
  registry.add_now("local_timetable_available", local_timetable_available);
  // The other synchronous commands answer their "not available" failure
  // until their handlers are added here.
}

}  // namespace brelvo
