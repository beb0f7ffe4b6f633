// The program's command table: every module's handlers, registered by the
// module's own registration function, in one place.
#pragma once

#include "commands/command.h"
#include "common/expected.h"

namespace brelvo {

// Calls every module's registration function. A failure is a defect of the
// program (a handler under a wrong name or kind); the start then fails.
void register_all_commands(CommandRegistry& registry);

Expected<CommandTable> build_command_table();

}  // namespace brelvo
