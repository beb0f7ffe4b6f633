#include "native_text/text_commands.h"

namespace brelvo {

void register_text_commands([[maybe_unused]] CommandRegistry& registry) {
  // Until their handlers are added here, these commands answer their
  // "not available" failure.
}

}  // namespace brelvo
