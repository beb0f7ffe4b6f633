#include "commands/dispatcher.h"

#include <optional>
#include <utility>
#include <variant>

#include "common/work_interrupted.h"

namespace brelvo {

namespace {

// Work that could not start a helper thread answers like work that ended
// abnormally (common/work_interrupted.h).
bool stopped_for_want_of_a_thread(const CommandOutcome& outcome) {
  if (outcome) return false;
  const auto* text = std::get_if<std::string>(&outcome.error());
  const auto* error = std::get_if<CommandError>(&outcome.error());
  return (text && is_thread_unavailable(*text)) || (error && is_thread_unavailable(error->message));
}

// The blocking part of a task. Run, it answers with the work's outcome;
// dropped unrun (the blocking pool refused it) or failing, it answers the
// task's interrupted failure.
class BlockingRun {
 public:
  BlockingRun(BlockingWork work, CommandFailure interrupted, ReplyChannel reply)
      : work_(std::move(work)), interrupted_(std::move(interrupted)), reply_(std::move(reply)) {}
  BlockingRun(BlockingRun&&) = default;
  ~BlockingRun() {
    if (reply_.pending()) reply_.answer(unexpected(std::move(interrupted_)));
  }

  // What the work owns (a job claim, a lock) is released before the call is
  // answered, so that the page's next call finds the builder free.
  void operator()() {
    if (!work_) return;  // answered as interrupted when dropped
    std::optional<CommandOutcome> outcome;
    try {
      outcome.emplace(work_());
    } catch (...) {
    }
    work_ = BlockingWork();
    if (outcome && !stopped_for_want_of_a_thread(*outcome)) {
      reply_.answer(std::move(*outcome));
    } else {
      reply_.answer(unexpected(std::move(interrupted_)));
    }
  }

 private:
  BlockingWork work_;
  CommandFailure interrupted_;
  ReplyChannel reply_;
};

CommandOutcome run_now(const CommandTable::Entry& entry, const CommandContext& context,
                       const CommandInput& input) {
  try {
    return entry.now(context, input);
  } catch (...) {
    return unexpected(interrupted_failure(entry.spec));
  }
}

void run_task(const CommandTable::Entry& entry, const CommandContext& context, CommandInput input,
              ReplyChannel reply) {
  std::optional<TaskStep> step;
  try {
    step.emplace(entry.task(context, std::move(input)));
  } catch (...) {
    return;  // the reply answers its interrupted failure as it goes
  }
  if (!step->is_blocking()) {
    reply.answer(std::move(step->outcome()));
    return;
  }
  context.runtime().spawn_blocking(
      BlockingRun(std::move(step->work()), std::move(step->interrupted()), std::move(reply)));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

bool CommandDispatcher::dispatch(Call& call) {
  const CommandTable::Entry* entry = table_.find(call.name);
  if (entry == nullptr) return false;
  ReplyChannel reply = std::move(call.reply);
  reply.set_command(entry->spec);
  CommandInput input{std::move(call.name), std::move(call.body), call.cancel};
  if (entry->spec->mode == RunMode::Now) {
    reply.answer(run_now(*entry, context_, input));
    return true;
  }
  // The task holds the table (and so its handler) and the states itself.
  runtime::Runtime& runtime = context_.runtime();
  std::size_t index = command_index(*entry->spec);
  runtime.spawn([table = table_, index, context = context_, input = std::move(input),
                 reply = std::move(reply)]() mutable {
    run_task(table.entries()[index], context, std::move(input), std::move(reply));
  });
  // A runtime that is shutting down drops the task; its reply then answers
  // the interrupted failure.
  return true;
}

bool main_window_guard(CommandDispatcher& dispatcher, Call& call) {
  if (call.label != kMainWindowLabel) {
    ReplyChannel reply = std::move(call.reply);
    reply.answer(unexpected(std::string(kOtherWindowRefusal)));
    return true;
  }
  return dispatcher.dispatch(call);
}

bool command_dispatcher(CommandDispatcher& dispatcher, Call& call) {
  return dispatcher.dispatch(call);
}

void deliver_call(CommandDispatcher& dispatcher, Call call) {
  if (main_window_guard(dispatcher, call)) return;
  ReplyChannel reply = std::move(call.reply);
  reply.answer(unexpected(command_not_found_text(call.name)));
}

}  // namespace brelvo
