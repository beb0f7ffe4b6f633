#include "runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace brelvo::runtime {

namespace {

std::size_t pick_worker_count(std::size_t asked) {
  if (asked != 0) return asked;
  std::size_t processors = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(processors, 2, 4);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : worker_count_(pick_worker_count(options.workers)),
      workers_(PoolOptions{"brelvo-worker", worker_count_, worker_count_, std::chrono::hours(1)}),
      blocking_(PoolOptions{"brelvo-blocking", 0,
                            std::max<std::size_t>(options.max_blocking_threads, 1),
                            options.blocking_idle_timeout}) {}

Runtime::~Runtime() {
  shutdown();
}

bool Runtime::spawn(Job job) {
  return workers_.post(std::move(job));
}

bool Runtime::spawn_blocking(Job job) {
  return blocking_.post(std::move(job));
}

void Runtime::shutdown() {
  workers_.shutdown();
  blocking_.shutdown();
}

}  // namespace brelvo::runtime
