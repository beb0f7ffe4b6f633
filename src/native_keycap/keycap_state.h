// KeycapState: the character builder's managed state: KeycapJobSlot, the
// one running keycap, charm or character-product job, empty at start and
// shared by reference count, and the CharacterBuilders the jobs run.
//
// A job carries, besides its `jobId` (as sent) and cancel flag, its share
// of the solid kernel's execution context, so its request_cancel() sets the
// flag and then cancels the context, both under the slot's lock.
//
// CharacterBuilders is where the charm builder, the keycap builder and the
// execution contexts plug in: plain functions, set once when the state is
// made (tests set their own before the first call). A member left empty
// means that part is not in this build: a build then answers its
// "not available" text after every check of its command, and a job carries
// no execution context.
//
// cancel_local_keycaps is the builder's cancel operation.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/cancel.h"
#include "common/expected.h"
#include "records/character_records.h"
#include "records/result_writers.h"
#include "runtime/job_slot.h"

namespace brelvo {

namespace manifold {
// The solid kernel's execution context (its handle is a shared pointer to
// this state); only the functions in CharacterBuilders touch it.
struct ExecutionContextState;
}  // namespace manifold

inline constexpr std::string_view kKeycapUnavailable = "Không truy cập được bộ dựng ký tự.";
inline constexpr std::string_view kKeycapBusy = "Bộ dựng ký tự đang bận.";
inline constexpr std::string_view kCharmBuilderMissing =
    "Bộ dựng Charm chưa có trong phiên bản này.";
inline constexpr std::string_view kKeycapBuilderMissing =
    "Bộ dựng Keycap chưa có trong phiên bản này.";

// One share of a job's execution context (the binding's
// ManifoldExecutionContext handle); the last share deletes it.
using SharedExecutionContext = std::shared_ptr<manifold::ExecutionContextState>;
using CancelExecutionContext = void (*)(const SharedExecutionContext&);
using CharacterBuildOutcome = Expected<CharacterResult, std::string>;

struct CharacterBuilders {
  // execution_context_new
  std::function<SharedExecutionContext()> new_context;
  // execution_context_cancel; may be called from another thread while the
  // context's evaluation runs.
  CancelExecutionContext cancel_context = nullptr;
  // build_charm_blocking
  std::function<CharacterBuildOutcome(const CharmInput&, const CancelFlag&,
                                      const SharedExecutionContext&)>
      build_charm;
  // build_keycap_blocking
  std::function<CharacterBuildOutcome(const KeycapInput&, const CancelFlag&)> build_keycap;
};

// The builders of this build of the program.
CharacterBuilders default_character_builders();

struct KeycapJob {
  std::string job_id;
  CancelFlag cancel;
  SharedExecutionContext context;
  CancelExecutionContext cancel_context = nullptr;

  KeycapJob(std::string id, CancelFlag flag, SharedExecutionContext shared_context = nullptr,
            CancelExecutionContext cancel_shared = nullptr)
      : job_id(std::move(id)),
        cancel(std::move(flag)),
        context(std::move(shared_context)),
        cancel_context(cancel_shared) {}

  void request_cancel() const {
    cancel.cancel();
    if (context && cancel_context) cancel_context(context);
  }
  bool same_job(const KeycapJob& other) const { return cancel.shares_with(other.cancel); }
};

using KeycapJobSlot = runtime::JobSlot<KeycapJob>;
using KeycapJobGuard = runtime::JobClaim<KeycapJob>;

struct KeycapState {
  static constexpr std::string_view kStateName = "KeycapState";

  std::shared_ptr<KeycapJobSlot> job_slot = std::make_shared<KeycapJobSlot>();
  CharacterBuilders builders = default_character_builders();
};

// A new job for `job_id` (the call's cancel flag and a fresh execution
// context) placed in the slot; fails with kKeycapUnavailable (poisoned lock) or kKeycapBusy
// (any job holds the slot, the same id included). A refused claim leaves
// the slot as it was and lets the new context go.
Expected<KeycapJobGuard> claim_keycap_job(const KeycapState& state, const std::string& job_id,
                                          const CancelFlag& cancel);

// As cancel_local_maker, over the keycap job slot; fails with
// kKeycapUnavailable when the slot is poisoned.
Status cancel_local_keycaps(KeycapState& state, std::string_view job_id);

}  // namespace brelvo
