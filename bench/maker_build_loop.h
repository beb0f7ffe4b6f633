// The timing loop shared by the native maker build benchmarks: one
// "build" call of the C interface per iteration, the reply's size as a
// counter.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "maker/maker_api.h"

namespace brelvo::bench {

inline void time_maker_builds(benchmark::State& state, const std::string& request) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    BrelvoMakerResult* result = brelvo_maker_run("build", request.data(), request.size());
    if (!brelvo_maker_result_ok(result)) {
      state.SkipWithError("the build failed");
      brelvo_maker_result_free(result);
      break;
    }
    bytes = brelvo_maker_result_size(result);
    brelvo_maker_result_free(result);
  }
  state.counters["container_bytes"] = static_cast<double>(bytes);
}

}  // namespace brelvo::bench
