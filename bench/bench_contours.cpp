// Tracing, simplifying, smoothing and nesting every colour of a quantised
// 1280 x 1280 picture with 16 colours (with and without the outline
// guard), and growing a 2816 x 2816 mask by
// 20 pixels. Where OpenCV is installed (bench_contours_opencv) the same
// run also times cv::findContours and cv::distanceTransform on the same
// masks, for side-by-side ratios; OpenCV is never a dependency of the
// program.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "maker/contours.h"
#include "maker/distance.h"
#include "maker/simplify.h"
#include "maker/vectorize.h"

#if defined(BRELVO_BENCH_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

using brelvo::CancelFlag;

constexpr std::uint64_t kPictureSide = 1280;
constexpr int kColours = 16;
constexpr std::uint64_t kMaskSide = 2816;
constexpr double kEps = 1.05;      // the field table's default (35 of 100, times 3)
constexpr double kTension = 0.91;  // default 65 of 100, times 1.4
constexpr double kGrowPixels = 20;

std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A label map like a quantised, cleaned picture: overlapping discs and
// boxes of 16 colours over a background, so that colours have islands,
// holes and shared borders.
const std::vector<std::int16_t>& picture_labels() {
  static const std::vector<std::int16_t> labels = [] {
    std::vector<std::int16_t> out(kPictureSide * kPictureSide, 0);
    std::uint32_t state = 2024;
    for (int shape = 0; shape < 900; ++shape) {
      const auto colour = static_cast<std::int16_t>(next_random(state) % kColours);
      const auto cx = static_cast<std::int64_t>(next_random(state) % kPictureSide);
      const auto cy = static_cast<std::int64_t>(next_random(state) % kPictureSide);
      const auto r = static_cast<std::int64_t>(4 + next_random(state) % 60);
      const bool disc = shape % 3 != 0;
      for (std::int64_t y = std::max<std::int64_t>(cy - r, 0);
           y < std::min<std::int64_t>(cy + r, kPictureSide); ++y) {
        for (std::int64_t x = std::max<std::int64_t>(cx - r, 0);
             x < std::min<std::int64_t>(cx + r, kPictureSide); ++x) {
          if (disc && (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
          out[static_cast<std::uint64_t>(y) * kPictureSide + static_cast<std::uint64_t>(x)] =
              colour;
        }
      }
    }
    return out;
  }();
  return labels;
}

// The 16 colour masks, built once: the timings cover tracing, not masking.
const std::vector<std::vector<std::uint8_t>>& colour_masks() {
  static const std::vector<std::vector<std::uint8_t>> masks = [] {
    const auto& labels = picture_labels();
    std::vector<std::vector<std::uint8_t>> out(kColours);
    for (int colour = 0; colour < kColours; ++colour) {
      out[colour].resize(labels.size());
      for (std::size_t i = 0; i < labels.size(); ++i) out[colour][i] = labels[i] == colour ? 1 : 0;
    }
    return out;
  }();
  return masks;
}

// Blobs over most of the mask, for the offset.
const std::vector<std::uint8_t>& big_mask() {
  static const std::vector<std::uint8_t> mask = [] {
    std::vector<std::uint8_t> out(kMaskSide * kMaskSide, 0);
    std::uint32_t state = 77;
    for (int shape = 0; shape < 400; ++shape) {
      const auto cx = static_cast<std::int64_t>(next_random(state) % kMaskSide);
      const auto cy = static_cast<std::int64_t>(next_random(state) % kMaskSide);
      const auto r = static_cast<std::int64_t>(8 + next_random(state) % 120);
      for (std::int64_t y = std::max<std::int64_t>(cy - r, 0);
           y < std::min<std::int64_t>(cy + r, kMaskSide); ++y) {
        for (std::int64_t x = std::max<std::int64_t>(cx - r, 0);
             x < std::min<std::int64_t>(cx + r, kMaskSide); ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
            out[static_cast<std::uint64_t>(y) * kMaskSide + static_cast<std::uint64_t>(x)] =
                shape % 5 == 4 ? 0 : 1;
          }
        }
      }
    }
    return out;
  }();
  return mask;
}

void BM_VectorizeSixteenColours(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t polygons = 0;
  for (auto _ : state) {
    polygons = 0;
    for (const auto& mask : colour_masks()) {
      auto result =
          brelvo::maker::vectorize_mask(mask, kPictureSide, kPictureSide, kEps, kTension, cancel);
      if (!result) {
        state.SkipWithError(result.error().c_str());
        return;
      }
      polygons += result->size();
    }
    benchmark::DoNotOptimize(polygons);
  }
  state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_VectorizeSixteenColours)->Unit(benchmark::kMillisecond);

// The same steps without the outline guard (each outline thinned, smoothed
// and nested alone), to show what keeping the set valid costs.
void BM_PlainStepsSixteenColours(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t polygons = 0;
  for (auto _ : state) {
    polygons = 0;
    for (const auto& mask : colour_masks()) {
      std::vector<brelvo::maker::Contour> kept;
      const auto status = brelvo::maker::for_each_mask_boundary(
          mask, kPictureSide, kPictureSide, cancel, [&](brelvo::maker::Contour&& c) {
            auto simple = brelvo::maker::simplify_contour(std::move(c), kEps);
            if (simple.size() > 2 && std::fabs(brelvo::maker::contour_signed_area(simple)) >=
                                         brelvo::maker::kMinTracedArea) {
              auto smooth = brelvo::maker::smooth_contour(std::move(simple), kTension);
              if (smooth.size() >= 3) kept.push_back(std::move(smooth));
            }
            return brelvo::Status{};
          });
      auto result = brelvo::maker::nest_contours(std::move(kept), cancel);
      if (!status || !result) {
        state.SkipWithError("plain steps failed");
        return;
      }
      polygons += result->size();
    }
    benchmark::DoNotOptimize(polygons);
  }
  state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_PlainStepsSixteenColours)->Unit(benchmark::kMillisecond);

// Tracing alone, the part that OpenCV's contour finder does.
void BM_TraceSixteenColours(benchmark::State& state) {
  const CancelFlag cancel;
  std::size_t contours = 0;
  for (auto _ : state) {
    contours = 0;
    for (const auto& mask : colour_masks()) {
      auto result = brelvo::maker::trace_mask_boundaries(mask, kPictureSide, kPictureSide, cancel);
      contours += result ? result->size() : 0;
    }
    benchmark::DoNotOptimize(contours);
  }
  state.counters["contours"] = static_cast<double>(contours);
}
BENCHMARK(BM_TraceSixteenColours)->Unit(benchmark::kMillisecond);

void BM_GrowMaskBy20(benchmark::State& state) {
  const CancelFlag cancel;
  const auto& mask = big_mask();
  for (auto _ : state) {
    auto grown = brelvo::maker::offset_mask(mask, kMaskSide, kMaskSide, kGrowPixels, cancel);
    benchmark::DoNotOptimize(grown);
  }
}
BENCHMARK(BM_GrowMaskBy20)->Unit(benchmark::kMillisecond);

#if defined(BRELVO_BENCH_OPENCV)

// OpenCV runs its distance transform on a thread pool; argument 1 limits
// it to one thread, as ours runs.
void set_opencv_threads(const benchmark::State& state) {
  cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
}

// findContours with the full hierarchy and every border point, per colour.
void BM_OpenCvFindContoursSixteenColours(benchmark::State& state) {
  set_opencv_threads(state);
  std::size_t contours = 0;
  for (auto _ : state) {
    contours = 0;
    for (const auto& mask : colour_masks()) {
      cv::Mat image(static_cast<int>(kPictureSide), static_cast<int>(kPictureSide), CV_8UC1,
                    const_cast<std::uint8_t*>(mask.data()));
      std::vector<std::vector<cv::Point>> found;
      std::vector<cv::Vec4i> hierarchy;
      cv::findContours(image, found, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
      contours += found.size();
    }
    benchmark::DoNotOptimize(contours);
  }
  state.counters["contours"] = static_cast<double>(contours);
}
BENCHMARK(BM_OpenCvFindContoursSixteenColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same growth: exact Euclidean distance to the mask, then a threshold.
void BM_OpenCvDistanceTransformGrowBy20(benchmark::State& state) {
  set_opencv_threads(state);
  const auto& mask = big_mask();
  cv::Mat source(static_cast<int>(kMaskSide), static_cast<int>(kMaskSide), CV_8UC1,
                 const_cast<std::uint8_t*>(mask.data()));
  for (auto _ : state) {
    cv::Mat outside = source == 0;  // distance of each pixel to the nearest inside pixel
    cv::Mat distance;
    cv::distanceTransform(outside, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    cv::Mat grown = distance <= kGrowPixels;
    benchmark::DoNotOptimize(grown.data);
  }
}
BENCHMARK(BM_OpenCvDistanceTransformGrowBy20)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
