// The geometry host against the real Node.js runtime: a host start (spawn,
// inflate, handshake; a first start and a restart) beside a bare
// `node -e 1` start of the same runtime timed in the same iterations, the round trip of a 1 MiB
// request with 4 MiB of fonts, an export-sized reply of 1 MiB of file bytes (as the plain byte list
// the maker program used to answer, and as its byte array), and how long a cancel takes to answer
// while the program runs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "native_js_node/geometry_host.h"
#include "platform/process.h"

namespace {

using brelvo::CancelFlag;
using brelvo::json::Json;
namespace host = brelvo::native_js;

constexpr const char* kProgram = R"(
globalThis.__kvt_build = (request) => {
  if (request.op === 'never') return new Promise(() => {});
  if (request.op === 'export') {
    const file = new Uint8Array(request.size);
    for (let i = 0; i < file.length; i++) file[i] = (i * 7919) & 255;
    return { bytes: request.list ? Array.from(file) : file };
  }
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

// About a megabyte of program text, as a bundled program might be; a salt
// makes another program of the same shape.
std::string program_text(const std::string& salt) {
  std::string text = kProgram;
  for (int i = 0; i < 16384; ++i)
    text +=
        "function f" + std::to_string(i) + "(a, b) { return a * " + std::to_string(i) + " + b; }\n";
  return text + "// " + salt + "\n";
}

const std::vector<std::uint8_t>& program() {
  static const std::vector<std::uint8_t> gz = gzip(program_text(""));
  return gz;
}

using Clock = std::chrono::steady_clock;

// One `node -e 1` of the runtime the host uses, from spawn to exit.
double bare_node_seconds(const std::filesystem::path& runtime) {
  brelvo::platform::SpawnRequest request;
  request.executable = runtime;
  request.arguments = {"-e", "1"};
  request.removed_environment = {"NODE_OPTIONS", "NODE_PATH"};
  auto began = Clock::now();
  auto child = brelvo::platform::spawn_piped(request);
  if (!child) return -1;
  child->input.reset();
  brelvo::platform::wait_for_exit(child->pid);
  return std::chrono::duration<double>(Clock::now() - began).count();
}

// Each iteration also times a bare Node.js start (outside the timing), so
// that the two are measured under the same load: "bare_node_ms" is its
// mean, "x_bare_node" the host start as a multiple of it. Argument 0: a
// restart of a program this process has started before (from its third
// start on, the host is handed the runtime's code cache); 1: the first
// start of a program (a new one each iteration).
void BM_HostStart(benchmark::State& state) {
  auto executable = brelvo::platform::executable_path();
  auto runtime = executable
                     ? host::runtime_for_executable(*executable)
                     : brelvo::Expected<std::filesystem::path>(brelvo::unexpected(std::string()));
  if (!runtime) {
    state.SkipWithError("no Node.js runtime");
    return;
  }
  const bool first = state.range(0) != 0;
  state.SetLabel(first ? "first start" : "restart");
  for (int i = 0; i < 2 && !first; ++i) (void)host::open_geometry_host(program());
  double host_seconds = 0;
  double bare_seconds = 0;
  int salt = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> fresh;
    if (first) fresh = gzip(program_text("start " + std::to_string(++salt)));
    const std::vector<std::uint8_t>& started = first ? fresh : program();
    state.ResumeTiming();
    auto began = Clock::now();
    auto opened = host::open_geometry_host(started);
    host_seconds += std::chrono::duration<double>(Clock::now() - began).count();
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
    state.PauseTiming();
    opened = brelvo::unexpected(std::string());  // stop the process outside the timing
    bare_seconds += bare_node_seconds(*runtime);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_node_ms"] = bare_seconds / n * 1e3;
  state.counters["x_bare_node"] = bare_seconds > 0 ? host_seconds / bare_seconds : 0;
}
BENCHMARK(BM_HostStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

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
BENCHMARK(BM_RoundTrip1MiBRequest4MiBFonts)->UseRealTime()->Unit(benchmark::kMillisecond);

// The program's file bytes fill the reply; the file is made inside the
// program, so the figure is the reply's way out and its reading.
void BM_ExportReply1MiB(benchmark::State& state) {
  auto opened = host::open_geometry_host(program());
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  const bool list = state.range(0) != 0;
  Json request = {{"op", "export"}, {"size", 1 << 20}, {"list", list}};
  state.SetLabel(list ? "byte list" : "byte array");
  for (auto _ : state) {
    auto reply = host::call_geometry_host(*opened, request, {}, CancelFlag());
    if (!reply) state.SkipWithError(reply.error().c_str());
    if (reply && (!reply->contains("bytes") || !(*reply)["bytes"].is_binary() ||
                  (*reply)["bytes"].get_binary().size() != (1u << 20)))
      state.SkipWithError("the reply carries no byte string of 1 MiB");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ExportReply1MiB)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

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
