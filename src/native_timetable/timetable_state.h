// TimetableState: the timetable builder's managed state: its JobSlot (the
// one running timetable job) and its lock-guarded per-project cache
// (geometry host, project, font pack, last build), both empty at start and
// shared by reference count. cancel_local_timetable is the builder's
// cancel operation.
#pragma once

#include <memory>
#include <string_view>

#include "common/expected.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kTimetableUnavailable = "Bộ dựng thời khóa biểu không khả dụng.";

using TimetableJobSlot = runtime::JobSlot<runtime::RunningJob>;

struct TimetableCache {};  // geometry host, project, font pack and last build

struct TimetableState {
  static constexpr std::string_view kStateName = "TimetableState";

  std::shared_ptr<TimetableJobSlot> job_slot = std::make_shared<TimetableJobSlot>();
  std::shared_ptr<runtime::PoisonableMutex<TimetableCache>> cache =
      std::make_shared<runtime::PoisonableMutex<TimetableCache>>();
};

// As cancel_local_maker, over the timetable job slot; fails with
// kTimetableUnavailable when the slot is poisoned.
Status cancel_local_timetable(TimetableState& state, std::string_view job_id);

}  // namespace brelvo
