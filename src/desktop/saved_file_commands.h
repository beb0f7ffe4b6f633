// Saved files and STL export: save_artifact, save_artifact_binary, export_local_stl.
// The module's commands are added to the dispatcher by register_saved_file_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers the saved-file commands.
void register_saved_file_commands(CommandRegistry& registry);

}  // namespace brelvo
