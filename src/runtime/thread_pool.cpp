#include "runtime/thread_pool.h"

#include <pthread.h>

#include <algorithm>

namespace brelvo::runtime {

namespace {

void name_this_thread(const std::string& name) {
  // Linux limits thread names to 15 bytes.
  std::string shown = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shown.c_str());
}

void join_all(std::vector<std::thread>& threads) {
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

}  // namespace

ThreadPool::ThreadPool(PoolOptions options) : options_(std::move(options)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) spawn_locked();
}

ThreadPool::~ThreadPool() {
  shutdown();
}

bool ThreadPool::post(Job job) {
  std::vector<std::thread> exited;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    exited = take_exited_locked();
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < std::max<std::size_t>(options_.max_threads, 1)) {
      spawn_locked();
    }
  }
  wake_.notify_one();
  join_all(exited);
  return true;
}

void ThreadPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Threads leave only once the queue is empty, so everything queued runs.
  {
    std::unique_lock lock(mutex_);
    for (auto& [id, thread] : threads_) threads.push_back(std::move(thread));
    threads_.clear();
    exited_.clear();
  }
  join_all(threads);
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - exited_.size();
}

void ThreadPool::spawn_locked() {
  std::thread thread([this] { run_thread(); });
  auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

std::vector<std::thread> ThreadPool::take_exited_locked() {
  std::vector<std::thread> out;
  for (auto id : exited_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  exited_.clear();
  return out;
}

void ThreadPool::run_thread() {
  name_this_thread(options_.name);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woken = wake_.wait_for(lock, options_.idle_timeout,
                                  [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woken && threads_.size() - exited_.size() > options_.min_threads) break;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job owns its own failure handling; a stray exception must not
      // take the thread (and the process) down with it.
    }
    // Whatever the job owned is destroyed here, outside the pool's lock.
    job = Job();
    lock.lock();
  }
  // shutdown() joins every thread it still finds in threads_; a thread that
  // ends on its own is joined by the next post().
  if (!stopping_) exited_.push_back(std::this_thread::get_id());
}

}  // namespace brelvo::runtime
