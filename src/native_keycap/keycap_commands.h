// Character-product commands: build_local_charms, build_local_keycaps,
// build_local_character_product. The module's commands are added to the dispatcher by
// register_keycap_commands, which desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers KeycapState and the character-product commands, cancel_local_keycaps among them.
void register_keycap_commands(CommandRegistry& registry);

}  // namespace brelvo
