// TextState: the text-product builder's managed state: its JobSlot (the one
// running text job) and its lock-guarded per-project cache (last build and
// geometry host), both empty at start and shared by reference count.
// cancel_local_text is the builder's cancel operation.
#pragma once

#include <memory>
#include <string_view>

#include "common/expected.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kTextUnavailable = "Bộ dựng sản phẩm chữ không khả dụng.";

using TextJobSlot = runtime::JobSlot<runtime::RunningJob>;

struct TextCache {};  // the project's last text build and its geometry host

struct TextState {
  static constexpr std::string_view kStateName = "TextState";

  std::shared_ptr<TextJobSlot> job_slot = std::make_shared<TextJobSlot>();
  std::shared_ptr<runtime::PoisonableMutex<TextCache>> cache =
      std::make_shared<runtime::PoisonableMutex<TextCache>>();
};

// As cancel_local_maker, over the text job slot; fails with
// kTextUnavailable when the slot is poisoned.
Status cancel_local_text(TextState& state, std::string_view job_id);

}  // namespace brelvo
