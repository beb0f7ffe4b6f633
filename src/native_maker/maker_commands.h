// Maker build service commands: build_local_maker, export_local_maker, release_local_maker.
// The module's commands are added to the dispatcher by register_maker_commands, which
// desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers MakerState and the maker commands, cancel_local_maker among them.
void register_maker_commands(CommandRegistry& registry);

}  // namespace brelvo
