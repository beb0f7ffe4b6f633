// The geometry host against the real Node.js runtime: a host start (spawn,
// inflate, handshake), the round trip of a 1 MiB request with 4 MiB of
// fonts, and how long a cancel takes to answer while the program runs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "native_js_node/geometry_host.h"

namespace {

using brelvo::CancelFlag;
using brelvo::json::Json;
namespace host = brelvo::native_js;

constexpr const char* kProgram = R"(
globalThis.__kvt_build = (request) => {
  if (request.op === 'never') return new Promise(() => {});
  let bytes = 0;
  for (const name of Object.keys(__kvt_font_bytes)) bytes += __kvt_font_bytes[name].length;
  return { pad: request.pad.length, bytes };
};
// A comment standing in for a program of some size.
)";

std::vector<std::uint8_t> gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// About a megabyte of program text, as a bundled program might be.
const std::vector<std::uint8_t>& program() {
  static const std::vector<std::uint8_t> gz = [] {
    std::string text = kProgram;
    for (int i = 0; i < 16384; ++i)
      text += "function f" + std::to_string(i) + "(a, b) { return a * " + std::to_string(i) +
              " + b; }\n";
    return gzip(text);
  }();
  return gz;
}

void BM_HostStart(benchmark::State& state) {
  for (auto _ : state) {
    auto opened = host::open_geometry_host(program());
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
    state.PauseTiming();
    opened = brelvo::unexpected(std::string());  // stop the process outside the timing
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HostStart)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RoundTrip1MiBRequest4MiBFonts(benchmark::State& state) {
  auto opened = host::open_geometry_host(program());
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  Json request = {{"op", "measure"}, {"pad", std::string(1 << 20, 'p')}};
  std::vector<host::HostFont> fonts;
  for (int i = 0; i < 4; ++i)
    fonts.push_back({"font " + std::to_string(i), std::vector<std::uint8_t>(1 << 20, 0x5a)});
  for (auto _ : state) {
    auto reply = host::call_geometry_host(*opened, request, fonts, CancelFlag());
    if (!reply) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * (5 << 20));
}
BENCHMARK(BM_RoundTrip1MiBRequest4MiBFonts)->Unit(benchmark::kMillisecond);

// Manual time: from the cancel to the call's answer.
void BM_CancelWhileRunning(benchmark::State& state) {
  for (auto _ : state) {
    auto opened = host::open_geometry_host(program());
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    CancelFlag cancel;
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      cancelled_at = std::chrono::steady_clock::now();
      cancel.cancel();
    });
    auto reply = host::call_geometry_host(*opened, Json{{"op", "never"}}, {}, cancel);
    auto answered_at = std::chrono::steady_clock::now();
    canceller.join();
    benchmark::DoNotOptimize(reply);
    state.SetIterationTime(std::chrono::duration<double>(answered_at - cancelled_at).count());
  }
}
BENCHMARK(BM_CancelWhileRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
