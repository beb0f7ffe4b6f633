// Small checks that builder commands share: contains_double_dot (font keys
// of character products), image_data_error and local_image_lock_error (the
// picture and the job slot of process_local_image).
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

// True when `text` holds two full stops in a row anywhere.
bool contains_double_dot(std::string_view text);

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
