// TextState: the text-product builder's managed state: its JobSlot (the one
// running text job, build or export) and its lock-guarded per-project cache
// (the project's geometry host, the font pack and the last build), both
// empty at start and shared by reference count so that a job's blocking
// work keeps its own handles. cancel_local_text is the builder's cancel
// operation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "native_js_node/geometry_host.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kTextUnavailable = "Bộ dựng sản phẩm chữ không khả dụng.";

using TextJobSlot = runtime::JobSlot<runtime::RunningJob>;
using TextJobGuard = runtime::JobClaim<runtime::RunningJob>;

// The last successful build of the cached project.
struct TextBuild {
  std::string cache_key;  // SHA-256 of the build request text, lower-case hex
  std::string job_id;     // the build job that made it, or the latest one answered from it
  json::Json result;
};

// Bound to one project at a time (`project_key` empty: bound to none).
// Every member belongs to `project_key`; `last_build` is present only
// while the host that made it is.
struct TextCache {
  std::optional<native_js::GeometryHost> host;
  std::string project_key;
  std::optional<std::vector<std::uint8_t>> font_pack;
  std::optional<TextBuild> last_build;
  // The gzip program the host runs; empty means the executable's own.
  std::span<const std::uint8_t> program;

  TextCache() = default;
  TextCache(TextCache&&) = default;
  TextCache& operator=(TextCache&&) = default;
  ~TextCache();
};

// Closes the host, zeroes and frees the font pack, drops the last build.
void empty_text_cache(TextCache& cache);

struct TextState {
  static constexpr std::string_view kStateName = "TextState";

  std::shared_ptr<TextJobSlot> job_slot = std::make_shared<TextJobSlot>();
  std::shared_ptr<runtime::PoisonableMutex<TextCache>> cache =
      std::make_shared<runtime::PoisonableMutex<TextCache>>();
};

// As cancel_local_maker, over the text job slot; fails with
// kTextUnavailable when the slot is poisoned.
Status cancel_local_text(TextState& state, std::string_view job_id);

}  // namespace brelvo
