// The program's modules in one place: each builder's and each desktop file
// module's registration function adds the module's managed state and its
// commands. The order of the list is the order in which the setup step
// creates the states.
#pragma once

#include "commands/command.h"
#include "common/expected.h"

namespace brelvo {

// Calls every module's registration function. A failure is a defect of the
// program (a handler under a wrong name or kind); the start then fails.
void register_all_commands(CommandRegistry& registry);

Expected<CommandTable> build_command_table();

}  // namespace brelvo
