// Design and resource-cache commands: checkpoint_design, list_designs,
// load_design, read_resource_cache, write_resource_cache. The storage work
// runs on the blocking pool; the two writing commands hold `write_lock`
// for their whole write, the readers take no lock (every write replaces a
// file in one rename). The module's commands are added to the dispatcher
// by register_design_commands, which desktop/command_modules.cpp calls
// once.
#pragma once

#include <string_view>

#include "commands/command.h"

namespace brelvo {

inline constexpr std::string_view kResourceHashHeader = "x-resource-hash";
inline constexpr std::string_view kResourceHashMissing = "Thiếu hash tài nguyên";
inline constexpr std::string_view kResourceBodyInvalid =
    "Yêu cầu tài nguyên phải là dữ liệu binary trong giới hạn";

// Registers the design and resource-cache commands.
void register_design_commands(CommandRegistry& registry);

}  // namespace brelvo
