// Text-product and font commands: build_local_text, export_local_text, release_local_text,
// list_installed_fonts, installed_font_sample. The module's commands are added to the dispatcher by
// register_text_commands, which desktop/command_modules.cpp calls once.
#pragma once

#include "commands/command.h"

namespace brelvo {

// Registers TextState and the text-product and font commands, cancel_local_text among them.
void register_text_commands(CommandRegistry& registry);

}  // namespace brelvo
