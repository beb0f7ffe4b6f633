// Local image processing command: process_local_image.
// The module's commands are added to the dispatcher by register_image_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers LocalImageState, process_local_image and cancel_local_image.
void register_image_commands(CommandRegistry& registry);

}  // namespace brelvo
