// JobSlot: the lock-guarded running-job slot of a builder. It is empty or
// holds the one running job: the page's `jobId` and a cancel flag shared
// with the job's work. A builder claims the slot for a build or export
// (claim_job; a second job is refused while one runs), its work polls the
// flag, and the claim empties the slot again when the job ends. The cancel
// commands call cancel_matching from another thread at any time.
//
// A job type provides `job_id` (text), `request_cancel()` and
// `same_job(other)` (true for copies of one job); RunningJob is the plain
// form. Builders whose jobs carry more (an execution context to stop) give
// their own job type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/cancel.h"
#include "common/expected.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo::runtime {

struct RunningJob {
  std::string job_id;
  CancelFlag cancel;

  void request_cancel() const { cancel.cancel(); }
  bool same_job(const RunningJob& other) const { return cancel.shares_with(other.cancel); }
};

template <class Job = RunningJob>
class JobSlot {
 public:
  using Guard = typename PoisonableMutex<std::optional<Job>>::Guard;

  Expected<Guard, PoisonedLock> lock() { return slot_.lock(); }
  bool is_poisoned() const { return slot_.is_poisoned(); }

  // The cancel operation of a builder: when the running job's id equals
  // `job_id` byte for byte, asks it to stop; otherwise changes nothing.
  // Never waits for the job.
  Expected<void, PoisonedLock> cancel_matching(std::string_view job_id) {
    auto guard = slot_.lock();
    if (!guard) return unexpected(PoisonedLock{});
    const std::optional<Job>& running = **guard;
    if (running && running->job_id == job_id) running->request_cancel();
    return {};
  }

 private:
  PoisonableMutex<std::optional<Job>> slot_;
};

enum class ClaimRefusal { Busy, Poisoned };

// A job placed in its slot; the slot is emptied again when the claim ends
// (unless another job has since replaced it).
template <class Job = RunningJob>
class JobClaim {
 public:
  JobClaim(std::shared_ptr<JobSlot<Job>> slot, Job job)
      : slot_(std::move(slot)), job_(std::move(job)) {}
  JobClaim(JobClaim&& other) noexcept
      : slot_(std::move(other.slot_)), job_(std::move(other.job_)) {}
  JobClaim& operator=(JobClaim&&) = delete;
  JobClaim(const JobClaim&) = delete;
  JobClaim& operator=(const JobClaim&) = delete;
  ~JobClaim() { release(); }

  const Job& job() const { return job_; }

  // Empties the slot now; later calls do nothing.
  void release() {
    if (!slot_) return;
    auto slot = std::exchange(slot_, nullptr);
    auto guard = slot->lock();
    if (!guard) return;
    std::optional<Job>& running = **guard;
    if (running && running->same_job(job_)) running.reset();
  }

 private:
  std::shared_ptr<JobSlot<Job>> slot_;
  Job job_;
};

// Places `job` in an empty slot. Busy while another job holds the slot.
template <class Job>
Expected<JobClaim<Job>, ClaimRefusal> claim_job(const std::shared_ptr<JobSlot<Job>>& slot,
                                                Job job) {
  auto guard = slot->lock();
  if (!guard) return unexpected(ClaimRefusal::Poisoned);
  std::optional<Job>& running = **guard;
  if (running) return unexpected(ClaimRefusal::Busy);
  running = job;
  return JobClaim<Job>(slot, std::move(job));
}

}  // namespace brelvo::runtime
