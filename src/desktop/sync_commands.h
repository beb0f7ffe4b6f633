// The synchronous desktop commands, which run now on the delivering thread:
// recover_projects, accept_open_project, load_service_connection,
// save_service_connection, open_publisher_website and
// local_timetable_available (always true: the timetable builder is part of
// every build of the program).
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers the synchronous desktop commands.
void register_sync_commands(CommandRegistry& registry);

}  // namespace brelvo
