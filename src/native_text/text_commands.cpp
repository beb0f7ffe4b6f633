#include "native_text/text_commands.h"

#include "commands/cancel_command.h"
#include "native_text/text_state.h"

namespace brelvo {

void register_text_commands(CommandRegistry& registry) {
  registry.add_state<TextState>();
  registry.add_now("cancel_local_text",
                   cancel_command<TextState>(std::string(kTextUnavailable), cancel_local_text));
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
