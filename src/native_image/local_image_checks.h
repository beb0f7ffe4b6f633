// Checks of process_local_image: image_data_error (the picture's decoded
// bytes) and local_image_lock_error (the held job slot), each turning a
// failure into the processor's "LOCAL_IMAGE_FAILED" error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_error.h"
#include "common/expected.h"
#include "native_image/local_image_state.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kInvalidImageData = "Dữ liệu ảnh không hợp lệ";

// The decoded bytes of a picture's Base64 `rgba`, unchanged; a failed
// decoding becomes "LOCAL_IMAGE_FAILED" with kInvalidImageData.
Expected<std::vector<std::uint8_t>, CommandError> image_data_error(
    Expected<std::vector<std::uint8_t>, std::string> decoded);

// The held lock of LocalImageState's JobSlot; a poisoned lock (already
// released by the slot) becomes "LOCAL_IMAGE_FAILED" with
// kLocalImageUnavailable.
Expected<LocalImageJobSlot::Guard, CommandError> local_image_lock_error(
    Expected<LocalImageJobSlot::Guard, runtime::PoisonedLock> locked);

}  // namespace brelvo
