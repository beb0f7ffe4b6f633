// The shipped upscaling model on the largest picture the tool takes: a
// real photo (python3-skimage's astronaut, brought to 640 x 640) enlarged
// twofold with "waifu2x-scale2x" (3 x 3 tiles, the session built as every
// request builds it) on one core, timed in turn with OpenCV's bicubic
// enlargement of the same picture on that core. Reports the tile rate
// (`tiles_per_s`), each side's time per picture and `ratio` = ours /
// bicubic, by the clock and again by the process's CPU time (`*_cpu`),
// which a machine shared with other work leaves nearly unchanged.
// OpenCV is linked into this benchmark only.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sched.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "local_image/upscale.h"

namespace {

using namespace brelvo;

constexpr int kSide = 640;
constexpr int kTiles = 9;

std::string runtime_library() {
  return std::string(BRELVO_SOURCE_DIR) + "/deps/onnxruntime/lib/libonnxruntime.so.1";
}

std::vector<std::uint8_t> model_bytes() {
  std::ifstream in(std::string(BRELVO_MODEL_DIR) + "/waifu2x-scale2x.onnx", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// The photo as opaque RGBA at 640 x 640, or nothing when it cannot be read.
std::vector<std::uint8_t> photo_640() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(
          &image, "/usr/lib/python3/dist-packages/skimage/data/astronaut.png")) {
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  cv::Mat photo(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC4,
                rgba.data());
  std::vector<std::uint8_t> out(kSide * kSide * 4);
  cv::Mat target(kSide, kSide, CV_8UC4, out.data());
  cv::resize(photo, target, target.size(), 0, 0, cv::INTER_CUBIC);
  return out;
}

// The CPU time of every thread of the process, in seconds.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Keeps the calling thread, and the threads it starts, on its first
// allowed core while alive.
class OneCore {
 public:
  OneCore() {
    sched_getaffinity(0, sizeof(before_), &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof(one), &one);
  }
  ~OneCore() { sched_setaffinity(0, sizeof(before_), &before_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t before_{};
};

void BM_Waifu2xBesideBicubic640OneCore(benchmark::State& state) {
  const auto rgba = photo_640();
  const auto model = model_bytes();
  if (rgba.empty() || model.empty()) {
    state.SkipWithError("no photo or no model: run scripts/setup and build");
    return;
  }
  OneCore pinned;
  cv::setNumThreads(1);
  const cv::Mat source(kSide, kSide, CV_8UC4, const_cast<std::uint8_t*>(rgba.data()));
  cv::Mat bicubic(2 * kSide, 2 * kSide, CV_8UC4);
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double theirs = 0;
  double ours_cpu = 0;
  double theirs_cpu = 0;
  constexpr int kBicubicRounds = 20;  // one is too short to time alone
  for (auto _ : state) {
    const auto start = Clock::now();
    const double start_cpu = process_cpu_seconds();
    auto result =
        local_image::upscale_waifu2x(runtime_library(), model, kSide, kSide, rgba, CancelFlag());
    const auto middle = Clock::now();
    const double middle_cpu = process_cpu_seconds();
    for (int i = 0; i < kBicubicRounds; ++i) {
      cv::resize(source, bicubic, bicubic.size(), 0, 0, cv::INTER_CUBIC);
      benchmark::DoNotOptimize(bicubic.data);
    }
    const auto end = Clock::now();
    const double end_cpu = process_cpu_seconds();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->rgba.data());
    ours += std::chrono::duration<double>(middle - start).count();
    theirs += std::chrono::duration<double>(end - middle).count() / kBicubicRounds;
    ours_cpu += middle_cpu - start_cpu;
    theirs_cpu += (end_cpu - middle_cpu) / kBicubicRounds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["tiles_per_s"] = kTiles * n / ours;
  state.counters["ours_s"] = ours / n;
  state.counters["bicubic_ms"] = theirs / n * 1000;
  state.counters["ratio"] = ours / theirs;
  state.counters["tiles_per_s_cpu"] = kTiles * n / ours_cpu;
  state.counters["ours_s_cpu"] = ours_cpu / n;
  state.counters["bicubic_ms_cpu"] = theirs_cpu / n * 1000;
  state.counters["ratio_cpu"] = ours_cpu / theirs_cpu;
}
BENCHMARK(BM_Waifu2xBesideBicubic640OneCore)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
