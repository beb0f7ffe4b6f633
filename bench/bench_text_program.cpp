// The text geometry program the executable carries, in the real geometry
// host through the text builder's blocking work: the default keychain with
// a two-line Vietnamese name, and a curved logo with an SVG picture. Every
// iteration asks for a new revision, so nothing is answered from the cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "native_text/text_build.h"

namespace {

using namespace brelvo;
using namespace brelvo::native_text;

const std::string kJob = "11111111-1111-4111-8111-111111111111";

const char* kPicture =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"
    R"(<circle cx="50" cy="50" r="45" fill="#f59e0b"/>)"
    R"(<path fill="#1f2937" d="M30 40 Q50 10 70 40 T90 60 L50 90 Z"/>)"
    R"(<rect x="20" y="60" width="25" height="25" rx="6" fill="#ef4444"/></svg>)";

std::filesystem::path resource_folder() {
  return std::filesystem::path(BRELVO_BENCH_BINARY_DIR) / "resources";
}

void run_builds(benchmark::State& state, json::Json parameters) {
  auto cache = std::make_shared<runtime::PoisonableMutex<TextCache>>();
  CancelFlag cancel;
  std::uint64_t revision = 1;
  auto first = run_text_build(resource_folder(), "project", kJob, TextRequest{parameters, revision},
                              cancel, cache);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto built = run_text_build(resource_folder(), "project", kJob,
                                TextRequest{parameters, ++revision}, cancel, cache);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(built);
  }
}

void BM_KeychainTwoLineName(benchmark::State& state) {
  run_builds(state, json::Json{{"chu", "Nguyễn Thị\nMinh Khai"}});
}
BENCHMARK(BM_KeychainTwoLineName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CurvedLogoWithPicture(benchmark::State& state) {
  run_builds(state, json::Json{{"product", "logo-cong"}, {"svgData", kPicture}});
}
BENCHMARK(BM_CurvedLogoWithPicture)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
