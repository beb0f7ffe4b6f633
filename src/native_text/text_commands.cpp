#include "native_text/text_commands.h"

#include "commands/cancel_command.h"
#include "installed_fonts/installed_font_commands.h"
#include "native_text/text_state.h"

namespace brelvo {

void register_text_commands(CommandRegistry& registry) {
  registry.add_state<TextState>();
  registry.add_now("cancel_local_text",
                   cancel_command<TextState>(std::string(kTextUnavailable), cancel_local_text));
  installed_fonts::register_installed_font_commands(registry);
  // Until their handlers are added here, the text-product builds answer
  // their "not available" failure.
}

}  // namespace brelvo
