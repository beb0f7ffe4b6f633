// The commands of the installed fonts: `list_installed_fonts` (the scanned
// list as a JSON array) and `installed_font_sample` (argument "id"; the
// SVG preview as a JSON string). Both run their file work on the blocking
// pool and fail with a bare text.
#pragma once

#include "commands/command.h"

namespace brelvo::installed_fonts {

void register_installed_font_commands(CommandRegistry& registry);

}  // namespace brelvo::installed_fonts
