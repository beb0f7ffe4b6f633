// The asynchronous runtime of the command dispatcher: a small fixed pool of
// worker threads that runs task commands, and a separate, growing blocking
// pool for file and build work, so that long work never holds the workers.
// Also offered by this module: UniqueFunction (unique_function.h),
// PoisonableMutex (poisonable_mutex.h) and JobSlot (job_slot.h).
#pragma once

#include <chrono>
#include <cstddef>

#include "runtime/thread_pool.h"

namespace brelvo::runtime {

struct RuntimeOptions {
  // 0 picks the default: the number of processors, at least 2 and at most 4.
  std::size_t workers = 0;
  std::size_t max_blocking_threads = 64;
  std::chrono::milliseconds blocking_idle_timeout{10'000};
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Each returns false once the runtime is shutting down; the job is then
  // dropped unrun.
  bool spawn(Job job);
  bool spawn_blocking(Job job);

  // Runs what the workers hold, then what the blocking pool holds, and joins
  // every thread. Workers may still hand work to the blocking pool while
  // they finish. Must not be called from a runtime thread.
  void shutdown();

  std::size_t worker_count() const { return worker_count_; }

 private:
  std::size_t worker_count_;
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace brelvo::runtime
