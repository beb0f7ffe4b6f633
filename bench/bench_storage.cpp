// Atomic writes of large payloads and recovery over a large journal.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "storage/atomic_writer.h"
#include "storage/journal.h"
#include "storage/validation.h"

namespace {

using brelvo::json::Json;

std::filesystem::path make_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "brelvo-bench-storage-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

void BM_AtomicWrite(benchmark::State& state) {
  std::filesystem::path folder = make_folder();
  std::string payload(static_cast<std::size_t>(state.range(0)), '\x5a');
  for (auto _ : state) {
    auto result = brelvo::write_file_atomically(folder / "target.bin", payload);
    if (!result) state.SkipWithError(result.error().message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AtomicWrite)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

Json project(int index, std::uint64_t revision) {
  char id[37];
  std::snprintf(id, sizeof id, "%08x-e89b-12d3-a456-426614174000", index);
  Json parameters = {{"text", "Minh Anh"},
                     {"widthMm", 60},
                     {"baseThicknessMm", 3.0},
                     {"textHeightMm", 1.5},
                     {"fontId", "be-vietnam-pro-bold"},
                     {"baseColor", "#ffaa00"},
                     {"textColor", "#000000"}};
  return Json{{"schemaVersion", 1},   {"id", id},
              {"revision", revision}, {"updatedAt", "2025-03-01T08:30:00Z"},
              {"unit", "mm"},         {"product", "text-keychain"},
              {"name", "Móc khóa"},   {"parameters", parameters}};
}

// 1,000 snapshots: 100 projects with 10 revisions each.
void BM_Recovery(benchmark::State& state) {
  std::filesystem::path data = make_folder();
  (void)brelvo::storage::ensure_journal_dir(data);
  for (int p = 0; p < 100; ++p) {
    for (std::uint64_t r = 1; r <= 10; ++r) {
      Json document = project(p, r);
      (void)brelvo::storage::write_project_file(
          brelvo::storage::journal_snapshot_path(data, document), document);
    }
  }
  for (auto _ : state) {
    auto documents = brelvo::storage::recover_projects(data);
    if (!documents || documents->size() != 100) state.SkipWithError("recovery failed");
    benchmark::DoNotOptimize(documents);
  }
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_Recovery)->Unit(benchmark::kMillisecond);

}  // namespace
