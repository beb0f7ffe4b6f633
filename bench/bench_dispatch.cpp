// Dispatcher figures: name lookup (and its allocations), a "now" command
// (cancel) through gate and dispatcher, and the round trips of a task
// answered on a worker and of one answered from the blocking pool.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "commands/call.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "desktop/app_setup.h"
#include "native_maker/maker_commands.h"

namespace {
std::atomic<long> allocations{0};
}

// Counting replacements of the global allocation functions. They pair
// malloc with free; GCC cannot see that through the replacement and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace brelvo;

struct Rig {
  Rig() {
    char pattern[] = "/tmp/brelvo-bench-XXXXXX";
    folder = mkdtemp(pattern);
    CommandRegistry registry;
    register_maker_commands(registry);  // cancel_local_maker
    registry.add_task("list_designs", [](const CommandContext&, CommandInput) {
      return TaskStep(CommandReply::null());
    });
    registry.add_task("load_design", [](const CommandContext&, CommandInput) {
      return TaskStep::blocking(std::string("interrupted"),
                                [] { return CommandOutcome(CommandReply::null()); });
    });
    dispatcher = std::make_unique<CommandDispatcher>(
        std::move(registry).build().value(), setup_app_states(folder / "data").value(), runtime);
  }
  ~Rig() {
    dispatcher.reset();
    runtime.shutdown();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  runtime::Runtime runtime;
  std::unique_ptr<CommandDispatcher> dispatcher;
};

void BM_LookupKnownName(benchmark::State& state) {
  long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_command_spec("build_local_character_product"));
    benchmark::DoNotOptimize(find_command_spec("load_design"));
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / state.iterations());
}
BENCHMARK(BM_LookupKnownName);

void BM_LookupUnknownName(benchmark::State& state) {
  long before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_command_spec("Load_design"));
    benchmark::DoNotOptimize(find_command_spec("cancel_local_makers"));
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / state.iterations());
}
BENCHMARK(BM_LookupUnknownName);

// cancel_local_maker with {"jobId":"x"}: gate, lookup, argument reading,
// the slot lock and the answer, all on this thread.
void BM_DispatchNowCancel(benchmark::State& state) {
  Rig rig;
  const json::Json args =
      json::parse(R"({"jobId":"6f1d2c3e-9a4b-4c8d-8e2f-0a1b2c3d4e5f"})").value();
  int answered = 0;
  for (auto _ : state) {
    deliver_call(*rig.dispatcher, Call{"cancel_local_maker", args, "main",
                                       ReplyChannel([&answered](CommandOutcome outcome) {
                                         answered += outcome.has_value();
                                       })});
  }
  if (answered != static_cast<int>(state.iterations())) state.SkipWithError("missing answers");
}
BENCHMARK(BM_DispatchNowCancel);

// A task call from delivery to its answer, waited for on this thread.
void task_round_trip(benchmark::State& state, const char* name) {
  Rig rig;
  std::atomic<int> answers{0};
  for (auto _ : state) {
    int expected = answers.load(std::memory_order_acquire);
    deliver_call(*rig.dispatcher,
                 Call{name, json::Json::object(), "main", ReplyChannel([&answers](CommandOutcome) {
                        answers.fetch_add(1, std::memory_order_release);
                        answers.notify_one();
                      })});
    answers.wait(expected, std::memory_order_acquire);
  }
}

void BM_TaskRoundTripOnWorker(benchmark::State& state) {
  task_round_trip(state, "list_designs");
}
BENCHMARK(BM_TaskRoundTripOnWorker)->UseRealTime();

void BM_TaskRoundTripThroughBlockingPool(benchmark::State& state) {
  task_round_trip(state, "load_design");
}
BENCHMARK(BM_TaskRoundTripThroughBlockingPool)->UseRealTime();

}  // namespace
