#include "native_text/text_commands.h"

#include "installed_fonts/installed_font_commands.h"

namespace brelvo {

void register_text_commands(CommandRegistry& registry) {
  // The text-product builds are added here as they come; until then they
  // answer their "not available" failure.
  installed_fonts::register_installed_font_commands(registry);
}

}  // namespace brelvo
