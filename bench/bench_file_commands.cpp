// The heavy file commands: encode_binary_stl of a million triangles, set
// beside a plain copy of the same 72,000,000 input bytes (memory speed),
// and save_artifact_binary of 100 MiB through the dispatcher with a dialog
// that answers at once, set beside writing the same bytes with the atomic
// writer alone (the command's own overhead: checks and no extra copy).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "commands/dispatcher.h"
#include "desktop/app_setup.h"
#include "desktop/command_modules.h"
#include "native_maker/binary_stl.h"
#include "platform/dialogs.h"
#include "storage/atomic_writer.h"

namespace {

using namespace brelvo;

std::vector<std::uint8_t> triangle_soup(std::size_t triangles) {
  std::vector<double> values(triangles * 9);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i));
  std::vector<std::uint8_t> bytes(values.size() * sizeof(double));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

void BM_EncodeBinaryStl(benchmark::State& state) {
  const auto input = triangle_soup(1'000'000);
  for (auto _ : state) {
    auto stl = encode_binary_stl(input);
    benchmark::DoNotOptimize(stl);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_EncodeBinaryStl)->Unit(benchmark::kMillisecond);

// The peer: one allocation and one copy of the input, nothing computed.
void BM_CopyStlInput(benchmark::State& state) {
  const auto input = triangle_soup(1'000'000);
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(input.size());
    std::memcpy(copy.data(), input.data(), input.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_CopyStlInput)->Unit(benchmark::kMillisecond);

class ImmediateSave final : public platform::DialogProvider {
 public:
  explicit ImmediateSave(std::filesystem::path target) : target_(std::move(target)) {}
  Expected<platform::DialogChoice> open_file(const platform::OpenFileDialog&) override {
    return platform::DialogChoice();
  }
  Expected<platform::DialogChoice> save_file(const platform::SaveFileDialog&) override {
    return platform::DialogChoice(target_.string());
  }

 private:
  std::filesystem::path target_;
};

constexpr std::size_t kArtifactBytes = 104'857'600;

void BM_SaveArtifactBinary100MiB(benchmark::State& state) {
  char pattern[] = "/tmp/brelvo-bench-save-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  platform::install_dialog_provider(std::make_shared<ImmediateSave>(folder / "out.stl"));
  runtime::Runtime runtime;
  {
    CommandDispatcher dispatcher(build_command_table().value(),
                                 setup_app_states(folder / "data").value(), runtime);
    const std::vector<std::uint8_t> body(kArtifactBytes, 0x42);
    for (auto _ : state) {
      state.PauseTiming();
      std::vector<std::uint8_t> request = body;  // what the window hands over
      state.ResumeTiming();
      std::promise<bool> done;
      deliver_call(dispatcher,
                   Call{"save_artifact_binary",
                        RawBody{std::move(request), {{"x-artifact-name", "b3V0LnN0bA=="}}}, "main",
                        ReplyChannel([&done](CommandOutcome outcome) {
                          done.set_value(outcome.has_value());
                        })});
      if (!done.get_future().get()) state.SkipWithError("save failed");
    }
  }
  runtime.shutdown();
  platform::install_dialog_provider(nullptr);
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArtifactBytes));
}
BENCHMARK(BM_SaveArtifactBinary100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the atomic writer alone with the same bytes.
void BM_AtomicWrite100MiB(benchmark::State& state) {
  char pattern[] = "/tmp/brelvo-bench-write-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::vector<std::uint8_t> body(kArtifactBytes, 0x42);
  for (auto _ : state) {
    if (!storage::write_file_atomically(folder / "out.stl", body)) state.SkipWithError("failed");
  }
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArtifactBytes));
}
BENCHMARK(BM_AtomicWrite100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The peer again with a fresh copy of the body each time, made while the
// clock is stopped and freed while it runs, as the command's body is.
void BM_AtomicWriteFreshBody100MiB(benchmark::State& state) {
  char pattern[] = "/tmp/brelvo-bench-fresh-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  const std::vector<std::uint8_t> body(kArtifactBytes, 0x42);
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<std::vector<std::uint8_t>>(body);
    state.ResumeTiming();
    if (!storage::write_file_atomically(folder / "out.stl", *fresh)) state.SkipWithError("failed");
    fresh.reset();
  }
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArtifactBytes));
}
BENCHMARK(BM_AtomicWriteFreshBody100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
