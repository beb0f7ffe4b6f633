// Many calls from several threads at once, each answered exactly once.
// scripts/test.d/tsan.sh runs this suite under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cancel_support.h"
#include "dispatch_support.h"
#include "native_maker/maker_state.h"

namespace brelvo {
namespace {

using testing::DispatchRig;

// Counts every answer of every call, by call number.
class AnswerBoard {
 public:
  // Both vectors get their full size here and are not resized later, so a call number must be
  // below `calls`.
  explicit AnswerBoard(std::size_t calls) : counts_(calls), texts_(calls) {}

  // The channel keeps a bare `this`, so the board has to outlive any task that may still answer.
  // Both tests declare the board before the rig for that reason.
  ReplyChannel channel(std::size_t call) {
    return ReplyChannel([this, call](CommandOutcome outcome) {
      // The text is built before the lock is taken, so answering threads don't wait on each
      // other's formatting.
      std::string text =
          outcome ? "ok " + outcome->json : "failed " + failure_json(outcome.error());
      std::lock_guard lock(mutex_);
      // Only the first answer's text is kept. A second answer leaves it alone but raises the count
      // to 2, which the tests then report.
      if (counts_[call]++ == 0) texts_[call] = std::move(text);
      ++total_;
      changed_.notify_all();
    });
  }

  // Counts answers, not distinct calls, so a doubled answer can end the wait while another call is
  // still open; the per-call counts checked later tell the two apart. Gives false after 120
  // seconds.
  bool wait_for_all() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120),
                             [this] { return total_ >= counts_.size(); });
  }

  int count(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return counts_[call];
  }
  std::string text(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return texts_[call];
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> counts_;
  std::vector<std::string> texts_;
  std::size_t total_ = 0;
};

// Task handlers of every shape: answering on the worker, on the blocking
// pool, failing on either, and a maker job that claims the maker slot
// while the cancels run against it.
CommandTable stress_table() {
  CommandRegistry registry;
  testing::register_cancel_commands(registry);
  registry.add_task("list_designs", [](const CommandContext&, CommandInput input) -> TaskStep {
    return TaskStep(CommandReply::value(input.arguments().required<json::U64>("n").value_or(0)));
  });
  registry.add_task("load_design", [](const CommandContext&, CommandInput input) {
    auto n = input.arguments().required<json::U64>("n").value_or(0);
    return TaskStep::blocking(std::string("interrupted"),
                              [n] { return CommandOutcome(CommandReply::value(n)); });
  });
  // The planned answer for this one names the command and not the exception's text, unlike the
  // blocking handler below, whose planned answer is the text passed to `blocking`.
  registry.add_task("build_local_charms", [](const CommandContext&, CommandInput) -> TaskStep {
    throw std::runtime_error("worker failure");
  });
  registry.add_task("build_local_keycaps", [](const CommandContext&, CommandInput) {
    return TaskStep::blocking(std::string("blocking failure"),
                              []() -> CommandOutcome { throw std::runtime_error("x"); });
  });
  registry.add_task(
      "build_local_maker", [](const CommandContext& context, CommandInput input) -> TaskStep {
        auto args = input.arguments();
        BRELVO_TRY(std::string job_id, args.required<json::Text>("jobId"));
        // The slot is claimed on the worker, before the blocking part starts, so a refused claim
        // answers at once. A granted claim moves into the closure and stays with it while the job
        // runs.
        auto claim =
            runtime::claim_job(context.state<MakerState>()->job_slot, MakerJob{job_id, {}});
        if (!claim) return TaskStep(unexpected(std::string("Bộ dựng Maker đang bận.")));
        return TaskStep::blocking(std::string("Dựng Maker bị gián đoạn."),
                                  [claim = std::move(claim).value()]() -> CommandOutcome {
                                    // Up to 200 yields keep the slot occupied for a while, so that
                                    // cancels and rival claims from other threads can overlap with
                                    // the job.
                                    for (int i = 0; i < 200 && !claim.job().cancel.is_cancelled();
                                         ++i) {
                                      std::this_thread::yield();
                                    }
                                    // The loop ends on either condition, so the flag is read again
                                    // to choose the answer.
                                    if (claim.job().cancel.is_cancelled()) {
                                      return unexpected(std::string("Đã hủy dựng Maker."));
                                    }
                                    return CommandReply::null();
                                  });
      });
  auto table = std::move(registry).build();
  EXPECT_TRUE(table.has_value());
  return std::move(table).value();
}

struct Planned {
  std::string name;
  std::string args;
  std::vector<std::string> allowed;  // the answers this call may get
};

// Depends on nothing but the call number, so the sender and the later check get the same plan
// without sharing it. Call 11 gives 11 % 7 = 4 and 11 % 4 = 3: a maker build for job-3. As 7 and 4
// share no factor, 28 consecutive calls pair each command shape with each job id.
Planned plan(std::size_t call) {
  std::string n = std::to_string(call);
  std::string job = "\"job-" + std::to_string(call % 4) + "\"";
  switch (call % 7) {
    case 0:
      return {"list_designs", "{\"n\":" + n + "}", {"ok " + n}};
    case 1:
      return {"load_design", "{\"n\":" + n + "}", {"ok " + n}};
    case 2:
      return {"build_local_charms", "{}", {"failed \"Lệnh build_local_charms bị gián đoạn.\""}};
    case 3:
      return {"build_local_keycaps", "{}", {"failed \"blocking failure\""}};
    case 4:
      // Thread timing decides among finished, cancelled and busy, so all three are accepted.
      return {"build_local_maker",
              "{\"jobId\":" + job + "}",
              {"ok null", "failed \"Đã hủy dựng Maker.\"", "failed \"Bộ dựng Maker đang bận.\""}};
    case 5:
      // The answer is the same whether or not the named job holds the slot at that moment.
      return {"cancel_local_maker", "{\"jobId\":" + job + "}", {"ok null"}};
    default:
      return {"no_such_command", "{}", {"failed \"Command no_such_command not found\""}};
  }
}

void run_stress(std::size_t threads, std::size_t per_thread) {
  const std::size_t calls = threads * per_thread;
  AnswerBoard board(calls);
  {
    // The rig lives in an inner block, so it is gone before the counts are read and a late second
    // answer is still counted.
    DispatchRig rig(stress_table());
    std::vector<std::thread> senders;
    for (std::size_t t = 0; t < threads; ++t) {
      // `t` is copied because the loop changes it while the thread runs; the other captures
      // outlive the join.
      senders.emplace_back([&, t] {
        for (std::size_t i = 0; i < per_thread; ++i) {
          // Gives each thread its own range: with 60 calls per thread, thread 3 sends 180 to 239.
          std::size_t call = t * per_thread + i;
          Planned p = plan(call);
          deliver_call(rig.dispatcher, Call{p.name, testing::json_of(p.args),
                                            std::string(kMainWindowLabel), board.channel(call)});
        }
      });
    }
    for (auto& sender : senders) sender.join();
    ASSERT_TRUE(board.wait_for_all());
  }  // the runtime has stopped: every task has ended
  for (std::size_t call = 0; call < calls; ++call) {
    EXPECT_EQ(board.count(call), 1) << "call " << call;
    Planned p = plan(call);
    std::string text = board.text(call);
    EXPECT_NE(std::find(p.allowed.begin(), p.allowed.end(), text), p.allowed.end())
        << "call " << call << " (" << p.name << ") answered " << text;
  }
}

TEST(DispatcherStress, HundredsOfConcurrentCallsAreEachAnsweredOnce) {
  run_stress(8, 60);
}

// The program's table from several threads: the cancel commands, the
// commands that answer at once, unknown names and calls from other
// windows (commands with effects on files or windows are left out).
TEST(DispatcherStress, TheProgramsTableUnderConcurrentCalls) {
  const std::size_t threads = 6, per_thread = 70;
  AnswerBoard board(threads * per_thread);  // outlives the rig and its tasks
  DispatchRig rig;
  // The second name differs from a cancel command only in its capital letter.
  std::vector<std::string> names = {"no_such_command", "Cancel_local_maker"};
  for (const auto& entry : rig.dispatcher.table().entries()) {
    std::string name(entry.spec->name);
    bool harmless = name.rfind("cancel_local_", 0) == 0 || name == "local_timetable_available";
    // Unavailable entries are called too, whatever their name.
    if (harmless || !entry.available) names.push_back(name);
  }
  std::vector<std::thread> senders;
  for (std::size_t t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      for (std::size_t i = 0; i < per_thread; ++i) {
        std::size_t call = t * per_thread + i;
        std::string label = call % 5 == 0 ? "puter-auth-6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"
                                          : std::string(kMainWindowLabel);
        deliver_call(rig.dispatcher,
                     Call{names[call % names.size()], testing::json_of(R"({"jobId":"j"})"), label,
                          board.channel(call)});
      }
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(board.wait_for_all());
  // The rig is still in scope here, so it is stopped by hand before the counts are read.
  rig.runtime.shutdown();
  for (std::size_t call = 0; call < threads * per_thread; ++call) {
    EXPECT_EQ(board.count(call), 1) << "call " << call;
    // Only calls from the foreign window have one known text; for the others, being answered once
    // is enough.
    if (call % 5 == 0) {
      EXPECT_EQ(board.text(call), "failed \"Cửa sổ ngoài không được truy cập dữ liệu thiết kế.\"");
    }
  }
}

}  // namespace
}  // namespace brelvo
