#include "native_keycap/keycap_commands.h"

#include "commands/cancel_command.h"
#include "native_keycap/keycap_state.h"

namespace brelvo {

void register_keycap_commands(CommandRegistry& registry) {
  registry.add_state<KeycapState>();
  registry.add_now(
      "cancel_local_keycaps",
      cancel_command<KeycapState>(std::string(kKeycapUnavailable), cancel_local_keycaps));
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
