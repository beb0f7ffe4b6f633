#include "native_image/image_commands.h"

namespace brelvo {

void register_image_commands([[maybe_unused]] CommandRegistry& registry) {
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
