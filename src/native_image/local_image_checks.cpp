/*
 * Maps the two failures that come from helpers with their own error types, a failed decoding and a
 * poisoned lock, to the processor's command error. The helper's own error detail is dropped.
 */
#include "native_image/local_image_checks.h"

#include <utility>

namespace brelvo {

Expected<std::vector<std::uint8_t>, CommandError> image_data_error(
    Expected<std::vector<std::uint8_t>, std::string> decoded) {
  if (!decoded) return unexpected(command_error(kLocalImageFailed, kInvalidImageData));
  return std::move(decoded).value();
}

Expected<LocalImageJobSlot::Guard, CommandError> local_image_lock_error(
    Expected<LocalImageJobSlot::Guard, runtime::PoisonedLock> locked) {
  if (!locked) return unexpected(command_error(kLocalImageFailed, kLocalImageUnavailable));
  return std::move(locked).value();
}

}  // namespace brelvo
