/*
 * Puts local image processing and its cancellation into the command registry, along with the state
 * type that cancellation works on.
 */
#include "native_image/image_commands.h"

#include "commands/cancel_command.h"
#include "native_image/local_image_state.h"
#include "native_image/process_local_image.h"

namespace brelvo {

void register_image_commands(CommandRegistry& registry) {
  registry.add_state<LocalImageState>();
  // Finds its state by type, so this must name the type added above.
  registry.add_now(
      "cancel_local_image",
      cancel_command<LocalImageState>(command_error(kLocalImageFailed, kLocalImageUnavailable),
                                      cancel_local_image));
  registry.add_task("process_local_image", process_local_image);
}

}  // namespace brelvo
