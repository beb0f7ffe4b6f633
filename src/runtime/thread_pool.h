// ThreadPool: std::thread workers taking jobs from one first-in first-out
// queue. A pool keeps `min_threads` threads and, when every thread is busy,
// grows up to `max_threads`; a thread above the minimum that stays idle for
// `idle_timeout` ends. shutdown() refuses new jobs, runs those already
// queued and joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/unique_function.h"

namespace brelvo::runtime {

using Job = UniqueFunction<void()>;

struct PoolOptions {
  std::string name;  // thread name prefix, for diagnostics (at most 15 bytes are shown)
  std::size_t min_threads = 1;
  std::size_t max_threads = 1;
  std::chrono::milliseconds idle_timeout{10'000};
};

class ThreadPool {
 public:
  explicit ThreadPool(PoolOptions options);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a job. False once the pool is shutting down; the job is then
  // dropped unrun (whatever it owns is destroyed on this thread).
  bool post(Job job);

  // Idempotent; must not be called from one of the pool's own threads.
  void shutdown();

  std::size_t thread_count() const;

 private:
  void spawn_locked();
  void run_thread();
  std::vector<std::thread> take_exited_locked();

  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> exited_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace brelvo::runtime
