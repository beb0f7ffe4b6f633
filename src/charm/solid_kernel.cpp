/*
 * Turns solid-building calls into JSON operations that wait in a queue until a query, or too much
 * queued weight, sends them to a separate geometry process in one request. A solid exists at once
 * as a record; whether the kernel could build it shows only when it is queried. Each process
 * lifetime is a numbered generation: when a request fails or a restart is asked for, the
 * generation ends, its solids report the stored error, and the next request starts a new process.
 * One mutex guards this state, even while a request runs.
 */
#include <atomic>
#include <chrono>
#include <cstring>

#include "charm/solid_kernel_state.h"
#include "geometry_programs/solid_kernel_program_gzip.h"

namespace brelvo::manifold {

namespace {

// The queue is sent by itself once it holds this much (points and
// operations, roughly bytes of JSON), so that a caller that queues much
// and queries late does not build one huge request.
constexpr std::size_t kQueueFlushWeight = 4'000'000;

std::atomic<std::uint64_t> next_context_serial{1};

ManifoldError kernel_failure(std::string text) {
  ManifoldError error;
  error.code = kKernelFailureCode;
  error.text = std::move(text);
  return error;
}

ManifoldError cancelled_error() {
  return manifold_error(static_cast<std::int32_t>(ManifoldStatus::Cancelled));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The work figure is divided by 1000, so 250 adds 0.25 seconds; a reply without a numeric one adds
// 0 rather than failing the request.
double reported_work_seconds(const json::Json& answer) {
  if (!answer.is_object()) return 0;
  auto work = answer.find("work");
  return work != answer.end() && work->is_number() ? work->get<double>() / 1000.0 : 0;
}

}  // namespace

std::span<const std::uint8_t> solid_kernel_program() {
  return geometry_programs::solid_kernel_program_gzip();
}

// ---------------------------------------------------------------------------
// Execution contexts.

ManifoldExecutionContext execution_context_new() {
  auto context = std::make_shared<ExecutionContextState>();
  context->serial = next_context_serial.fetch_add(1);
  return context;
}

void execution_context_cancel(const ManifoldExecutionContext& context) {
  if (context) context->flag.cancel();
}

bool execution_context_cancelled(const ManifoldExecutionContext& context) {
  return context && context->flag.is_cancelled();
}

CancelFlag execution_context_flag(const ManifoldExecutionContext& context) {
  return context ? context->flag : CancelFlag();
}

void drop_execution_context(ManifoldExecutionContext& context) {
  context.reset();
}

// ---------------------------------------------------------------------------
// Records.

SolidRecord::~SolidRecord() {
  // A lost record has no counterpart in the kernel to drop. The call locks the kernel's mutex and
  // may send a full queue, so the last owner of a live record must not let go while that mutex is
  // held.
  if (kernel && !lost) kernel->drop(*this);
}

// ---------------------------------------------------------------------------
// The kernel.

SolidKernel::SolidKernel(SolidKernelOptions options) : options_(std::move(options)) {}

SolidKernel::~SolidKernel() = default;

std::optional<ManifoldError> SolidKernel::failure_of(const SolidRecord& record) const {
  // Lost comes first because such a record keeps generation 0, which never enters ended_, as
  // generations count from 1.
  if (record.lost) return record.lost;
  auto ended = ended_.find(record.generation);
  if (ended != ended_.end()) return ended->second;
  return std::nullopt;
}

void SolidKernel::queue(json::Json op, std::size_t weight) {
  queue_.push_back(std::move(op));
  // An operation adds 32 even when its own weight is 0, so 125,000 queued drops alone reach the
  // limit of 4,000,000.
  queued_weight_ += weight + 32;
}

void SolidKernel::flush_when_full() {
  // Checked before an operation is added, so the one that crosses the limit waits for the next
  // make, drop or query.
  if (queued_weight_ < kQueueFlushWeight) return;
  bool watching = false;
  const CancelFlag watch = watch_flag(nullptr, watching);
  // A failure ends the generation; the solids concerned report it.
  (void)exchange(nullptr, watch, watching);
}

std::uint64_t SolidKernel::context_id(const std::shared_ptr<ExecutionContextState>& context) {
  for (const ContextEntry& entry : contexts_) {
    if (entry.serial == context->serial) return entry.id;
  }
  ContextEntry entry;
  entry.state = context;
  entry.serial = context->serial;
  // Contexts and solids draw ids from one counter, so a drop needs only the id. The context
  // operation is queued here, ahead of the operation that will name it in ctx.
  entry.id = next_id_++;
  contexts_.push_back(entry);
  queue(json::Json{{"op", "context"}, {"id", entry.id}}, 0);
  return entry.id;
}

SolidHandle SolidKernel::make(json::Json op, std::span<const SolidRecord* const> inputs,
                              const std::shared_ptr<ExecutionContextState>& bound) {
  auto record = std::make_shared<SolidRecord>();
  record->kernel = shared_from_this();
  record->bound = bound;
  std::lock_guard lock(mutex_);
  // This comes before the inputs are checked and the generation is read: a failed send ends the
  // generation, and the checks below must then see the inputs as failed.
  flush_when_full();
  for (const SolidRecord* input : inputs) {
    // Ids count separately in each kernel, so a foreign id could name an unrelated solid here.
    if (input == nullptr || input->kernel.get() != this) {
      record->lost = manifold_error(static_cast<std::int32_t>(ManifoldStatus::InvalidConstruction));
      return SolidHandle(std::move(record));
    }
    if (auto failure = failure_of(*input)) {
      // The input's own error is passed down, so a chain of solids built on a failed one reports
      // the first cause.
      record->lost = std::move(failure);
      return SolidHandle(std::move(record));
    }
  }
  record->generation = generation_;
  if (bound) op["ctx"] = context_id(bound);
  record->id = next_id_++;
  op["id"] = record->id;
  // A hull of a bound solid evaluates it while the queue is sent.
  if (op["op"] == "hull" && !inputs.empty() && inputs[0]->bound) {
    pending_watch_.push_back(inputs[0]->bound);
  }
  std::size_t weight = 0;
  if (auto polygons = op.find("polygons"); polygons != op.end()) {
    // Each contour is a flat list of coordinates, so a rectangle has 8 numbers and weighs 96, or
    // 128 with the fixed 32.
    for (const auto& contour : *polygons) weight += contour.size() * 12;
  }
  queue(std::move(op), weight);
  return SolidHandle(std::move(record));
}

void SolidKernel::drop(const SolidRecord& record) {
  std::lock_guard lock(mutex_);
  flush_when_full();
  // The flush above may have ended the generation. A solid of an earlier process must not be
  // dropped by id, as the current one may have given that id to another solid.
  if (record.generation != generation_ || ended_.contains(record.generation)) return;
  queue(json::Json{{"op", "drop"}, {"id", record.id}}, 0);
}

void SolidKernel::end_generation(ManifoldError error) {
  if (host_) native_js::close_geometry_host(*host_);
  host_.reset();
  // Ending generation 1 stores its error in ended_[1] and makes 2 current; records with generation
  // 1 then fail in failure_of. That check is what allows ids to restart at 1.
  ended_[generation_] = std::move(error);
  ++generation_;
  next_id_ = 1;
  // Queued operations name ids of the ended process, so they are discarded with it.
  queue_ = json::Json::array();
  queued_weight_ = 0;
  contexts_.clear();
  pending_watch_.clear();
}

Expected<void, ManifoldError> SolidKernel::ensure_started() {
  if (host_) return {};
  ++stats_.starts;
  auto host = options_.runtime.empty()
                  ? native_js::open_geometry_host(solid_kernel_program())
                  : native_js::start_geometry_host(solid_kernel_program(), options_.runtime);
  if (!host) return unexpected(kernel_failure(host.error()));
  const auto wasm = manifold_wasm_bytes();
  native_js::HostFont module{"manifold.wasm", std::vector<std::uint8_t>(wasm.begin(), wasm.end())};
  auto ready = native_js::call_geometry_host(*host, json::Json{{"start", true}},
                                             std::span(&module, 1), CancelFlag());
  if (!ready) return unexpected(kernel_failure(ready.error()));
  // Set only after the start request has been answered; until then the next request tries a new
  // start.
  host_.emplace(std::move(*host));
  return {};
}

// The context whose cancel should end the coming request: the subject's,
// else one that a pending hull evaluates; only while not yet cancelled
// (an already cancelled context is told to the kernel in the request,
// whose library then answers Cancelled by itself).
CancelFlag SolidKernel::watch_flag(const SolidRecord* subject, bool& watching) {
  watching = false;
  if (subject && subject->bound && !subject->bound->flag.is_cancelled()) {
    watching = true;
    return subject->bound->flag;
  }
  // Only the first live, uncancelled context found is watched; a cancel of another one is passed
  // on by queue_context_news with a later request.
  for (const auto& weak : pending_watch_) {
    if (auto context = weak.lock(); context && !context->flag.is_cancelled()) {
      watching = true;
      return context->flag;
    }
  }
  return CancelFlag();
}

// Contexts whose last holder is gone are dropped in the kernel; cancels
// that happened since the last request are passed on.
void SolidKernel::queue_context_news() {
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    auto context = it->state.lock();
    if (!context) {
      // Appended behind the operations already queued, so those that name this context go first.
      queue_.push_back(json::Json{{"op", "drop"}, {"id", it->id}});
      it = contexts_.erase(it);
      continue;
    }
    if (!it->cancel_sent && context->flag.is_cancelled()) {
      queue_.push_back(json::Json{{"op", "cancel"}, {"ctx", it->id}});
      it->cancel_sent = true;
    }
    ++it;
  }
}

Expected<json::Json, ManifoldError> SolidKernel::exchange(json::Json query, const CancelFlag& watch,
                                                          bool watching) {
  queue_context_news();
  if (auto started = ensure_started(); !started) {
    ManifoldError error = started.error();
    end_generation(error);
    return unexpected(std::move(error));
  }
  json::Json request{{"ops", std::move(queue_)}, {"query", std::move(query)}};
  queue_ = json::Json::array();
  queued_weight_ = 0;
  // The hulls travel with this request, so their contexts need no watching later; the caller
  // picked its flag before this point.
  pending_watch_.clear();
  ++stats_.round_trips;
  const auto start = std::chrono::steady_clock::now();
  auto answer = native_js::call_geometry_host(*host_, request, {}, watch);
  stats_.pipe_seconds += seconds_since(start);
  if (!answer) {
    // A cancel during the request stopped the process; so did any other
    // transport failure. Either way its solids are gone.
    ManifoldError error =
        watching && watch.is_cancelled() ? cancelled_error() : kernel_failure(answer.error());
    // Solids not bound to the cancelled context fail with the same error, since they shared the
    // process.
    end_generation(error);
    return unexpected(std::move(error));
  }
  stats_.kernel_seconds += reported_work_seconds(*answer);
  return std::move(*answer);
}

Expected<json::Json, ManifoldError> SolidKernel::query(const SolidRecord* subject,
                                                       json::Json query) {
  std::lock_guard lock(mutex_);
  if (subject) {
    if (auto failure = failure_of(*subject)) return unexpected(std::move(*failure));
  }
  bool watching = false;
  const CancelFlag watch = watch_flag(subject, watching);
  return exchange(std::move(query), watch, watching);
}

bool SolidKernel::idle() {
  std::lock_guard lock(mutex_);
  return !host_ && queue_.empty() && contexts_.empty();
}

SolidKernelStats SolidKernel::stats() {
  std::lock_guard lock(mutex_);
  SolidKernelStats stats = stats_;
  stats.queued = queue_.size();
  return stats;
}

void SolidKernel::restart() {
  std::lock_guard lock(mutex_);
  // No process is started here; the next request does that.
  end_generation(kernel_failure(std::string(native_js::kSessionInterrupted)));
}

// ---------------------------------------------------------------------------
// Kernel-level functions of the interface.

std::shared_ptr<SolidKernel> make_solid_kernel(SolidKernelOptions options) {
  return std::make_shared<SolidKernel>(std::move(options));
}

std::shared_ptr<SolidKernel> process_solid_kernel() {
  static const std::shared_ptr<SolidKernel> kernel = make_solid_kernel();
  return kernel;
}

SolidKernelStats solid_kernel_stats(SolidKernel& kernel) {
  return kernel.stats();
}

void restart_solid_kernel(SolidKernel& kernel) {
  kernel.restart();
}

Expected<std::uint64_t, ManifoldError> solid_kernel_live_count(SolidKernel& kernel) {
  // A kernel with nothing running or queued holds no solids, and asking it would start a process
  // only to hear 0.
  if (kernel.idle()) return std::uint64_t{0};
  BRELVO_TRY(json::Json answer, kernel.query(nullptr, json::Json{{"q", "live"}}));
  auto live = answer.find("live");
  if (live == answer.end() || !live->is_number_unsigned()) {
    return unexpected(kernel_failure(native_js::geometry_output_invalid()));
  }
  return live->get<std::uint64_t>();
}

}  // namespace brelvo::manifold
