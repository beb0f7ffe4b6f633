// Timetable commands: build_local_timetable, export_local_timetable, release_local_timetable.
// The module's commands are added to the dispatcher by register_timetable_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers TimetableState and the timetable commands, cancel_local_timetable among them.
void register_timetable_commands(CommandRegistry& registry);

}  // namespace brelvo
