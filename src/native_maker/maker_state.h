// MakerState: the maker build service's managed state. Its JobSlot holds
// the one running maker job (a build or an export); four lock-guarded
// slots, shared by reference count so that background work can keep them
// after its command has answered, hold per-project data: the picture
// snapshot, the last build, the geometry host and the custom fonts. All
// start empty. cancel_local_maker is the builder's cancel operation.
#pragma once

#include <memory>
#include <string_view>

#include "common/expected.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kMakerUnavailable = "Bộ dựng Maker không khả dụng.";

using MakerJob = runtime::RunningJob;
using MakerJobSlot = runtime::JobSlot<MakerJob>;

struct MakerSnapshotCache {};  // the project's quantised picture
struct MakerBuildCache {};     // the project's last build, keyed by its job id
struct MakerHostSlot {};       // the project's geometry side process
struct MakerFontCache {};      // the project's custom fonts

struct MakerState {
  static constexpr std::string_view kStateName = "MakerState";

  std::shared_ptr<MakerJobSlot> job_slot = std::make_shared<MakerJobSlot>();
  std::shared_ptr<runtime::PoisonableMutex<MakerSnapshotCache>> snapshots =
      std::make_shared<runtime::PoisonableMutex<MakerSnapshotCache>>();
  std::shared_ptr<runtime::PoisonableMutex<MakerBuildCache>> builds =
      std::make_shared<runtime::PoisonableMutex<MakerBuildCache>>();
  std::shared_ptr<runtime::PoisonableMutex<MakerHostSlot>> host =
      std::make_shared<runtime::PoisonableMutex<MakerHostSlot>>();
  std::shared_ptr<runtime::PoisonableMutex<MakerFontCache>> fonts =
      std::make_shared<runtime::PoisonableMutex<MakerFontCache>>();
};

// Asks the running maker job to stop when its id equals `job_id`; any other
// id changes nothing. Fails with kMakerUnavailable when the slot is
// poisoned.
Status cancel_local_maker(MakerState& state, std::string_view job_id);

}  // namespace brelvo
