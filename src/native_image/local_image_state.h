// LocalImageState: the local image processor's managed state: its JobSlot,
// the one running picture job, empty at start and shared by reference
// count. cancel_local_image is the processor's cancel operation; its
// failures are CommandError values with the code "LOCAL_IMAGE_FAILED".
#pragma once

#include <memory>
#include <string_view>

#include "commands/command_error.h"
#include "common/expected.h"
#include "runtime/job_slot.h"

namespace brelvo {

inline constexpr std::string_view kLocalImageFailed = "LOCAL_IMAGE_FAILED";
inline constexpr std::string_view kLocalImageUnavailable = "Không truy cập được bộ xử lý";

using LocalImageJobSlot = runtime::JobSlot<runtime::RunningJob>;

struct LocalImageState {
  static constexpr std::string_view kStateName = "LocalImageState";

  std::shared_ptr<LocalImageJobSlot> job_slot = std::make_shared<LocalImageJobSlot>();
};

// Asks the running picture job to stop when its id equals `job_id`; fails
// with "LOCAL_IMAGE_FAILED" and kLocalImageUnavailable when the slot is
// poisoned.
Expected<void, CommandError> cancel_local_image(LocalImageState& state, std::string_view job_id);

}  // namespace brelvo
