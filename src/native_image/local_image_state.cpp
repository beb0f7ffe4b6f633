/*
 * Passes a cancel request to the shared job slot and reports the slot's failure as a command
 * error.
 */
#include "native_image/local_image_state.h"

namespace brelvo {

Expected<void, CommandError> cancel_local_image(LocalImageState& state, std::string_view job_id) {
  if (!state.job_slot->cancel_matching(job_id)) {
    return unexpected(command_error(kLocalImageFailed, kLocalImageUnavailable));
  }
  return {};
}

}  // namespace brelvo
