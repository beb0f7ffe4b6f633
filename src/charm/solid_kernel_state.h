// What the solid kernel's client holds: the kernel object (its geometry
// host, the queue of operations not yet sent, id allocation, the
// generations of processes that ended), the record behind a solid handle
// and an execution context. Internal to this module.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charm/manifold_binding.h"
#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "native_js_node/geometry_host.h"

namespace brelvo::manifold {

// The library's WebAssembly module and the kernel program (gzip), both
// embedded at build time by this module's CMakeLists.txt.
std::span<const std::uint8_t> manifold_wasm_bytes();
std::span<const std::uint8_t> solid_kernel_program();

struct ExecutionContextState {
  CancelFlag flag;
  std::uint64_t serial = 0;  // unique in the process
};

struct SolidRecord {
  std::shared_ptr<SolidKernel> kernel;
  std::uint64_t generation = 0;
  std::uint64_t id = 0;
  // The context the solid was bound to by solid_with_context.
  std::shared_ptr<ExecutionContextState> bound;
  // Set when the solid never reached a kernel (an input was already
  // lost); it then fails with this on every query.
  std::optional<ManifoldError> lost;

  ~SolidRecord();
};

class SolidKernel : public std::enable_shared_from_this<SolidKernel> {
 public:
  explicit SolidKernel(SolidKernelOptions options);
  ~SolidKernel();

  // A new solid made by `op` (its "op" and arguments; "id" is added) from
  // `inputs`, bound to `bound` when given. An input that is lost or of
  // another kernel gives a lost solid and sends nothing.
  SolidHandle make(json::Json op, std::span<const SolidRecord* const> inputs,
                   const std::shared_ptr<ExecutionContextState>& bound = nullptr);
  // Queues the kernel-side drop of a solid still alive in the kernel.
  void drop(const SolidRecord& record);

  // Sends the queue with `query` and answers the kernel's reply; the
  // failure of `subject` (lost, or of an ended process) without sending.
  Expected<json::Json, ManifoldError> query(const SolidRecord* subject, json::Json query);

  // No process runs and nothing waits to be sent.
  bool idle();
  SolidKernelStats stats();
  void restart();

 private:
  struct ContextEntry {
    std::weak_ptr<ExecutionContextState> state;
    std::uint64_t serial = 0;
    std::uint64_t id = 0;
    bool cancel_sent = false;
  };

  std::optional<ManifoldError> failure_of(const SolidRecord& record) const;
  std::uint64_t context_id(const std::shared_ptr<ExecutionContextState>& context);
  void queue(json::Json op, std::size_t weight);
  void flush_when_full();
  void queue_context_news();
  Expected<void, ManifoldError> ensure_started();
  // Ends the current process generation: its solids fail with `error`.
  void end_generation(ManifoldError error);
  Expected<json::Json, ManifoldError> exchange(json::Json query, const CancelFlag& watch,
                                               bool watching);
  CancelFlag watch_flag(const SolidRecord* subject, bool& watching);

  std::mutex mutex_;
  SolidKernelOptions options_;
  std::optional<native_js::GeometryHost> host_;
  std::uint64_t generation_ = 1;
  std::uint64_t next_id_ = 1;
  json::Json queue_ = json::Json::array();
  std::size_t queued_weight_ = 0;
  std::map<std::uint64_t, ManifoldError> ended_;
  std::vector<ContextEntry> contexts_;
  // Contexts whose solids pending operations evaluate (hulls of bound solids).
  std::vector<std::weak_ptr<ExecutionContextState>> pending_watch_;
  SolidKernelStats stats_;
};

}  // namespace brelvo::manifold
