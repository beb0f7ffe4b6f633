// TimetableState: the timetable builder's managed state: its JobSlot (the
// one running build or export) and its lock-guarded cache, bound to one
// project at a time (geometry host, font pack, last build), both empty at
// start and shared by reference count; and the geometry program with the
// WebAssembly module it is sent. cancel_local_timetable is the builder's
// cancel operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "native_js_node/geometry_host.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kTimetableUnavailable = "Bộ dựng thời khóa biểu không khả dụng.";

using TimetableJobSlot = runtime::JobSlot<runtime::RunningJob>;

// The build that was answered last.
struct TimetableBuild {
  std::string cache_key;  // SHA-256 of the request JSON, lower-case hex
  std::string job_id;     // the job that made it or last reused it
  std::vector<std::uint8_t> preview;
};

struct TimetableCache {
  std::optional<native_js::GeometryHost> host;
  std::string project_key;  // empty while unbound
  std::optional<std::vector<std::uint8_t>> font_pack;
  std::optional<TimetableBuild> last_build;

  // Closes the host, wipes and frees the font pack, forgets the build; the
  // project key is left to the caller.
  void reset();
};

// What a build sends to the side process besides the request: the
// gzip-compressed geometry program and the Manifold WebAssembly module.
// Builds without the program answer the host's program failure.
struct TimetableProgram {
  std::function<std::span<const std::uint8_t>()> program_gzip;
  std::function<std::span<const std::uint8_t>()> manifold_wasm;
};

// The program and module carried in the executable (empty in a tree built
// without geometry/node_modules).
std::shared_ptr<const TimetableProgram> default_timetable_program();

struct TimetableState {
  static constexpr std::string_view kStateName = "TimetableState";

  std::shared_ptr<TimetableJobSlot> job_slot = std::make_shared<TimetableJobSlot>();
  std::shared_ptr<runtime::PoisonableMutex<TimetableCache>> cache =
      std::make_shared<runtime::PoisonableMutex<TimetableCache>>();
  std::shared_ptr<const TimetableProgram> program = default_timetable_program();
};

// As cancel_local_maker, over the timetable job slot; fails with
// kTimetableUnavailable when the slot is poisoned.
Status cancel_local_timetable(TimetableState& state, std::string_view job_id);

}  // namespace brelvo
