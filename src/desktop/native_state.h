// NativeState: the shell's managed state. `data_dir` is the application
// data folder; `associations` (open-project links and pending opens) has a
// mutex of its own; `write_lock` guards no data and is held by every
// command that writes a file. When both are needed, `write_lock` is taken
// first. A poisoned lock answers "WRITE_FAILED" with
// kProjectStateUnavailable.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "runtime/poisonable_mutex.h"
#include "storage/associations.h"

namespace brelvo {

inline constexpr std::string_view kProjectStateUnavailable =
    "Không truy cập được trạng thái dự án.";

struct NativeState {
  static constexpr std::string_view kStateName = "NativeState";

  explicit NativeState(std::filesystem::path dir) : data_dir(std::move(dir)) {}

  const std::filesystem::path data_dir;
  runtime::PoisonableMutex<storage::ProjectAssociations> associations;
  runtime::PoisonableMutex<> write_lock;
};

}  // namespace brelvo
