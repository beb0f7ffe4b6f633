// NativeState: the shell's managed state. `data_dir` is the application
// data folder; `associations` (open-project links and pending opens) has a
// mutex of its own; `write_lock` guards no data and is held by every
// command that writes a file. When both are needed, `write_lock` is taken
// first. A poisoned lock answers "WRITE_FAILED" with
// kProjectStateUnavailable. `connection_at_start` is under way while the
// shell saves the local service's connection by itself at start
// (local_service_connection.h); the connection commands wait for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "runtime/poisonable_mutex.h"
#include "storage/associations.h"

namespace brelvo {

inline constexpr std::string_view kProjectStateUnavailable =
    "Không truy cập được trạng thái dự án.";

// Work that others wait for until it has ended: begun before anyone may
// wait, ended once, whatever its outcome.
class PendingWork {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++under_way_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --under_way_;
    ended_.notify_all();
  }
  void wait() const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    ended_.wait(lock, [this] { return under_way_ == 0; });
    --waiting_;
  }
  // How many wait now (what the tests wait for).
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  std::size_t under_way_ = 0;
  mutable std::size_t waiting_ = 0;
};

struct NativeState {
  static constexpr std::string_view kStateName = "NativeState";

  explicit NativeState(std::filesystem::path dir) : data_dir(std::move(dir)) {}

  const std::filesystem::path data_dir;
  runtime::PoisonableMutex<storage::ProjectAssociations> associations;
  runtime::PoisonableMutex<> write_lock;
  PendingWork connection_at_start;
};

}  // namespace brelvo
