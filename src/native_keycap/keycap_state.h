// KeycapState: the character builder's managed state: KeycapJobSlot, the
// one running keycap, charm or character-product job, empty at start and
// shared by reference count. A job there also carries what a cancel must
// stop besides its flag (the solid kernel's execution context), so its
// request_cancel() does both. cancel_local_keycaps is the builder's cancel
// operation.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/expected.h"
#include "runtime/job_slot.h"

namespace brelvo {

inline constexpr std::string_view kKeycapUnavailable = "Không truy cập được bộ dựng ký tự.";

struct KeycapJob {
  std::string job_id;
  CancelFlag cancel;

  void request_cancel() const { cancel.cancel(); }
  bool same_job(const KeycapJob& other) const { return cancel.shares_with(other.cancel); }
};

using KeycapJobSlot = runtime::JobSlot<KeycapJob>;

struct KeycapState {
  static constexpr std::string_view kStateName = "KeycapState";

  std::shared_ptr<KeycapJobSlot> job_slot = std::make_shared<KeycapJobSlot>();
};

// As cancel_local_maker, over the keycap job slot; fails with
// kKeycapUnavailable when the slot is poisoned.
Status cancel_local_keycaps(KeycapState& state, std::string_view job_id);

}  // namespace brelvo
