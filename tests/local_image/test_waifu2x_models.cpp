// The shipped waifu2x models are the networks they were written from: on
// tiles of a real photo, the runtime's answer for each model equals a
// direct evaluation of the ncnn weights (waifu2x_reference.h) within 1e-4,
// both for one tile run as the runtime answers it and through
// upscale_waifu2x across tile seams and picture edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../native_maker/picture_support.h"
#include "local_image/onnx_runtime.h"
#include "local_image/upscale.h"
#include "onnx_test_models.h"
#include "waifu2x_photos.h"
#include "waifu2x_reference.h"

namespace brelvo::local_image {
namespace {

using testing::reference_window;
using testing::ReferenceNetwork;

constexpr double kTolerance = 1e-4;
constexpr int kSide = 16;

struct Window {
  int x0;
  int y0;
};

ReferenceNetwork network_of(const std::string& name) {
  std::string why;
  auto network = testing::read_reference_network(BRELVO_WAIFU2X_NCNN_DIR, name, why);
  EXPECT_TRUE(network.has_value()) << name << ": " << why;
  return network.value_or(ReferenceNetwork{});
}

// The input tensor of the tile at the picture's top-left corner: its
// 8-pixel margin repeats the edges.
std::vector<float> corner_tile(const brelvo::testing::Picture& picture) {
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  std::vector<float> tile(3 * 256 * 256);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 256; ++j) {
        const int sx = std::clamp(j - 8, 0, w - 1), sy = std::clamp(i - 8, 0, h - 1);
        tile[(c * 256 + i) * 256 + j] = picture.rgba[(sy * w + sx) * 4 + c] / 255.0f;
      }
    }
  }
  return tile;
}

TEST(Waifu2xModels, EachModelAnswersATileAsItsNetworkDoes) {
  const auto photo = testing::photo_crop("astronaut.png", 140, 20, 240, 240);
  std::vector<float> tile = corner_tile(photo);
  static constexpr std::array<std::int64_t, 4> kShape{1, 3, 256, 256};
  const Window windows[] = {{0, 0}, {232, 120}, {464, 464}, {100, 464}, {464, 0}};
  for (const auto& [model, network_name] : testing::kWaifu2xModels) {
    SCOPED_TRACE(model);
    const ReferenceNetwork network = network_of(network_name);
    ASSERT_FALSE(network.layers.empty());
    auto session = build_onnx_session(local_image::testing::onnx_runtime_library(),
                                      testing::model_file(model));
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(session->input_names().size(), 1u);
    ASSERT_EQ(session->output_names().size(), 1u);
    auto input = make_float_tensor(tile, kShape);
    ASSERT_TRUE(input);
    auto outputs =
        session->run(session->input_names(), {input->get()}, {session->output_names()[0]});
    ASSERT_TRUE(outputs);
    auto view = read_float_tensor((*outputs)[0]);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->shape, (std::vector<std::int64_t>{1, 3, 480, 480}));
    double worst = 0;
    for (const Window& at : windows) {
      const auto expected = reference_window(network, photo.rgba, 240, 240, at.x0, at.y0, kSide);
      for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < kSide; ++y) {
          for (int x = 0; x < kSide; ++x) {
            const double got = view->data[(c * 480 + at.y0 + y) * 480 + at.x0 + x];
            const double want = expected[(c * kSide + y) * kSide + x];
            worst = std::max(worst, std::abs(got - want));
            ASSERT_NEAR(got, want, kTolerance)
                << "plane " << c << " at " << at.x0 + x << "," << at.y0 + y;
          }
        }
      }
    }
    std::printf("%s: largest difference from the network %.2g\n", model.c_str(), worst);
  }
}

// Through the tiling: a picture of 2 x 2 tiles, windows over both seams,
// the corner where four tiles meet and the picture's edges. Each byte is
// the network's value within the tolerance, rounded.
TEST(Waifu2xModels, UpscalingAcrossTilesIsTheNetworkOnTheWholePicture) {
  const int w = 300, h = 262;
  const auto photo = testing::photo_crop("chelsea.png", 120, 20, w, h);
  const ReferenceNetwork network = network_of("scale2.0x");
  ASSERT_FALSE(network.layers.empty());
  auto result =
      upscale_waifu2x(local_image::testing::onnx_runtime_library(),
                      testing::model_file("waifu2x-scale2x"), w, h, photo.rgba, CancelFlag());
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->width, 2u * w);
  ASSERT_EQ(result->height, 2u * h);
  const Window windows[] = {{0, 0},
                            {472, 200},
                            {300, 472},
                            {472, 472},
                            {2 * w - kSide, 0},
                            {0, 2 * h - kSide},
                            {2 * w - kSide, 2 * h - kSide}};
  for (const Window& at : windows) {
    SCOPED_TRACE(std::to_string(at.x0) + "," + std::to_string(at.y0));
    const auto expected = reference_window(network, photo.rgba, w, h, at.x0, at.y0, kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::uint8_t* pixel = &result->rgba[((at.y0 + y) * 2 * w + at.x0 + x) * 4];
        for (int c = 0; c < 3; ++c) {
          const double want = std::clamp(expected[(c * kSide + y) * kSide + x], 0.0, 1.0) * 255;
          ASSERT_LE(std::abs(pixel[c] - want), 0.5 + kTolerance * 255)
              << "plane " << c << " at " << at.x0 + x << "," << at.y0 + y;
        }
        ASSERT_EQ(pixel[3], 255);
      }
    }
  }
}

}  // namespace
}  // namespace brelvo::local_image
