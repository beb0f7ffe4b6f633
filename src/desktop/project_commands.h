// Project file commands: open_project, save_project, checkpoint_project.
// The module's commands are added to the dispatcher by register_project_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers the project file commands.
void register_project_commands(CommandRegistry& registry);

}  // namespace brelvo
