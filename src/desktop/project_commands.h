// Project file commands: open_project (open dialog, read, pending open),
// save_project (the linked file or a save dialog; journal snapshot,
// project file, recent-project index, link) and checkpoint_project
// (journal snapshot only). Bodies run on the blocking pool; `write_lock`
// is taken before the `associations` mutex and no lock is held while a
// dialog is open. The module's commands are added to the dispatcher by
// register_project_commands, which desktop/command_modules.cpp calls once.
#pragma once

#include <string>
#include <string_view>

#include "commands/command.h"

namespace brelvo {

inline constexpr std::string_view kProjectFilterName = "Dự án Brelvo";

// The save dialog's default name: each of / \ : * ? " < > | becomes "_",
// then ".kvtproj".
std::string project_file_name(std::string_view name);

// Registers the project file commands.
void register_project_commands(CommandRegistry& registry);

}  // namespace brelvo
