// Design and resource-cache commands: checkpoint_design, list_designs, load_design,
// read_resource_cache, write_resource_cache. The module's commands are added to the dispatcher by
// register_design_commands, which desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers the design and resource-cache commands.
void register_design_commands(CommandRegistry& registry);

}  // namespace brelvo
