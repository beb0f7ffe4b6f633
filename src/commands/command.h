// What a command handler is given and what it answers; the interface
// through which each module plugs its commands into the dispatcher.
//
// A module offers one registration function, for example
//   void register_maker_commands(CommandRegistry& registry);
// which calls registry.add_state<MakerState>() for its managed state and
// registry.add_now(...) / registry.add_task(...) for its commands (its
// cancel command among them); desktop/command_modules.cpp calls every such
// function once, and the setup step creates the states in the order the
// modules added them.
// A command of the table that no module registers answers a failure that
// says it is not available in this build.
//
// "now" handlers run on the thread that delivered the call and answer
// before the dispatcher returns; they must not wait for builds. "task"
// handlers run on a runtime worker: they read their arguments, claim what
// they need, and either answer at once or hand the rest of their work to
// the blocking pool with TaskStep::blocking. For example:
//
//   TaskStep build_local_text(const CommandContext& context, CommandInput input) {
//     auto args = input.arguments();
//     BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
//     TextState& state = *context.state<TextState>();
//     auto claim = runtime::claim_job(state.job_slot, runtime::RunningJob{job_id, {}});
//     if (!claim) return unexpected(std::string("Bộ dựng sản phẩm chữ đang bận."));
//     return TaskStep::blocking(std::string("Dựng sản phẩm chữ bị gián đoạn."),
//                               [claim = std::move(claim).value()]() -> CommandOutcome {
//                                 ...  // polls claim.job().cancel
//                                 return CommandReply::value(output_json);
//                               });
//   }
//   void register_text_commands(CommandRegistry& registry) {
//     registry.add_task("build_local_text", build_local_text);
//   }
//
// Failures are returned as unexpected(std::string) for bare texts or
// unexpected(CommandError) for CommandError commands; argument failures
// from json::Arguments are bare texts for every command.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command_error.h"
#include "commands/command_table.h"
#include "commands/managed_states.h"
#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"
#include "runtime/runtime.h"
#include "runtime/unique_function.h"

namespace brelvo {

// Request headers as the caller gave them.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct RawBody {
  std::vector<std::uint8_t> bytes;
  Headers headers;

  // The first header of that name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Named arguments (a JSON object) or a raw byte body with its headers.
using CallBody = std::variant<json::Json, RawBody>;

struct CommandInput {
  std::string name;
  CallBody body = json::Json::object();
  // The caller's stop request for the job this call starts: a builder's
  // job takes it as its cancel flag, so a caller that set it before the
  // job held the builder still stops that job, and no other.
  CancelFlag cancel{};

  // The named arguments; with a raw body every key fails to read with the
  // "bytes payload" text. The result points into this input: keep the
  // input in place while it is used.
  json::Arguments arguments() const;
  const RawBody* raw_body() const { return std::get_if<RawBody>(&body); }
};

// A successful answer: compact JSON text, or raw bytes that the page
// receives as an array buffer.
struct CommandReply {
  enum class Form { Json, Bytes };
  Form form = Form::Json;
  std::string json = "null";
  std::vector<std::uint8_t> bytes;

  static CommandReply null() { return {}; }
  static CommandReply json_text(std::string text);
  static CommandReply value(const json::Json& value);
  static CommandReply raw(std::vector<std::uint8_t> bytes);
};

using CommandOutcome = Expected<CommandReply, CommandFailure>;

// What every handler may reach: the managed states and the runtime.
class CommandContext {
 public:
  CommandContext(std::shared_ptr<const ManagedStates> states, runtime::Runtime& runtime)
      : states_(std::move(states)), runtime_(&runtime) {}

  // nullptr when the state is not registered.
  template <ManagedState T>
  T* state() const {
    return states_->find<T>();
  }
  template <ManagedState T>
  std::shared_ptr<T> shared_state() const {
    return states_->find_shared<T>();
  }
  const std::shared_ptr<const ManagedStates>& states() const { return states_; }
  runtime::Runtime& runtime() const { return *runtime_; }

 private:
  std::shared_ptr<const ManagedStates> states_;
  runtime::Runtime* runtime_;
};

// Work that a task hands to the blocking pool; its outcome answers the call.
using BlockingWork = runtime::UniqueFunction<CommandOutcome()>;

// What a task handler answers: its outcome, or the rest of its work for
// the blocking pool together with the failure that answers the call when
// that work does not complete (it throws, the runtime is stopping, or it
// fails for want of a thread: common/work_interrupted.h).
// Whatever the work owns (a job claim, a lock guard) is released before
// the call is answered.
class TaskStep {
 public:
  TaskStep(CommandOutcome outcome) : outcome_(std::move(outcome)) {}
  TaskStep(CommandReply reply) : outcome_(std::move(reply)) {}
  template <class G>
  TaskStep(Unexpected<G> failure) : outcome_(std::move(failure)) {}

  static TaskStep blocking(CommandFailure interrupted, BlockingWork work) {
    TaskStep step(CommandReply::null());
    step.blocking_ = true;
    step.interrupted_ = std::move(interrupted);
    step.work_ = std::move(work);
    return step;
  }

  bool is_blocking() const { return blocking_; }
  CommandOutcome& outcome() { return outcome_; }
  CommandFailure& interrupted() { return interrupted_; }
  BlockingWork& work() { return work_; }

 private:
  CommandOutcome outcome_;
  bool blocking_ = false;
  CommandFailure interrupted_;
  BlockingWork work_;
};

using NowHandler = std::function<CommandOutcome(const CommandContext&, const CommandInput&)>;
using TaskHandler = std::function<TaskStep(const CommandContext&, CommandInput)>;

class CommandTable;

// Collects the modules' states and handlers, then builds the states and
// the table.
class CommandRegistry {
 public:
  // The module's managed state, created empty by make_states(); a type
  // added twice is a problem that makes build() fail.
  template <ManagedState T>
  void add_state() {
    for (std::string_view name : state_names_) {
      if (name == T::kStateName) {
        problems_.push_back("state " + std::string(T::kStateName) + " registered twice");
        return;
      }
    }
    state_names_.push_back(T::kStateName);
    state_makers_.push_back([](ManagedStates& states) { states.manage(std::make_shared<T>()); });
  }

  // Adds a fresh instance of every state added so far, in the order added.
  void make_states(ManagedStates& states) const;

  // The name must be one of the 37 and run "now" (add_now) or as a task
  // (add_task); a name registered twice, unknown, or of the other kind is
  // a problem that makes build() fail.
  void add_now(std::string_view name, NowHandler handler);
  void add_task(std::string_view name, TaskHandler handler);

  const std::vector<std::string>& problems() const { return problems_; }

  // Fails with the problems, one per line. Commands without a handler
  // answer their "not available" failure.
  Expected<CommandTable> build() &&;

 private:
  struct Slot {
    NowHandler now;
    TaskHandler task;
  };
  Slot* slot_for(std::string_view name, RunMode mode);

  std::vector<Slot> slots_ = std::vector<Slot>(kCommandCount);
  std::vector<std::string> problems_;
  std::vector<std::string_view> state_names_;
  std::vector<void (*)(ManagedStates&)> state_makers_;
};

// The built table: every command with its handler. Cheap to copy (shared).
class CommandTable {
 public:
  struct Entry {
    const CommandSpec* spec;
    NowHandler now;    // set for "now" commands
    TaskHandler task;  // set for task commands
    bool available;    // false while the command answers "not available"
  };

  // Exact, case-sensitive; allocates nothing.
  const Entry* find(std::string_view name) const;
  const std::vector<Entry>& entries() const { return *entries_; }

 private:
  friend class CommandRegistry;
  explicit CommandTable(std::shared_ptr<const std::vector<Entry>> entries)
      : entries_(std::move(entries)) {}
  std::shared_ptr<const std::vector<Entry>> entries_;
};

// The failure of a command that no module provides yet.
CommandFailure not_available_failure(const CommandSpec& spec);
// The failure of a call whose command ended without answering.
CommandFailure interrupted_failure(const CommandSpec* spec);

}  // namespace brelvo
