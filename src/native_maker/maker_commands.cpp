#include "native_maker/maker_commands.h"

#include "commands/cancel_command.h"
#include "native_maker/maker_state.h"

namespace brelvo {

void register_maker_commands(CommandRegistry& registry) {
  registry.add_state<MakerState>();
  registry.add_now("cancel_local_maker",
                   cancel_command<MakerState>(std::string(kMakerUnavailable), cancel_local_maker));
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
