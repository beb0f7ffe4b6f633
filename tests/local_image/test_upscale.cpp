/*
 * Checks the twofold upscaler from picture and model bytes to the enlarged picture. The test model
 * crops its margin and repeats pixels, so the right result can be worked out from the input and
 * any fault in cutting or joining tiles shows as a wrong pixel. Colour and alpha go through the
 * model in separate passes, and some alpha patterns need only one pass or none. Other tests cover
 * rounding to bytes, the failure texts and cancelling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "local_image/upscale.h"
#include "onnx_test_models.h"

namespace brelvo::local_image {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::onnx_runtime_library;
using testing::upscaler_model;
using testing::UpscalerOptions;

Bytes random_picture(std::uint64_t w, std::uint64_t h, std::uint32_t seed, bool opaque = true) {
  // The standard fixes this generator's sequence, so a seed gives the same picture on each
  // platform.
  std::mt19937 random(seed);
  Bytes rgba(w * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = static_cast<std::uint8_t>(random());
    // The alpha byte is drawn even when it is replaced, so the colours for a seed do not depend on
    // `opaque`.
    if (opaque && i % 4 == 3) rgba[i] = 255;
  }
  return rgba;
}

// Result pixel (x, y) comes from input pixel (x / 2, y / 2).
void expect_nearest_twofold(const Bytes& input, std::uint64_t w, std::uint64_t h,
                            const UpscaledPicture& result) {
  ASSERT_EQ(result.width, 2 * w);
  ASSERT_EQ(result.height, 2 * h);
  // Twice the width, twice the height and four bytes per pixel: 2 * 2 * 4 = 16.
  ASSERT_EQ(result.rgba.size(), 16 * w * h);
  for (std::uint64_t y = 0; y < 2 * h; ++y) {
    for (std::uint64_t x = 0; x < 2 * w; ++x) {
      const std::uint8_t* out = &result.rgba[(y * 2 * w + x) * 4];
      const std::uint8_t* in = &input[((y / 2) * w + x / 2) * 4];
      ASSERT_EQ(out[0], in[0]) << x << "," << y;
      ASSERT_EQ(out[1], in[1]) << x << "," << y;
      ASSERT_EQ(out[2], in[2]) << x << "," << y;
      ASSERT_EQ(out[3], 255) << x << "," << y;
    }
  }
}

// A tile gives 240 picture pixels a side, the 256 of the model input less 8 at both edges. So 240
// just fits one tile, 241 needs a second for a single column, and 640 and 481 need three.
TEST(Upscale, NearestTwofoldAcrossOneTwoAndThreeTiles) {
  const Bytes model = upscaler_model();
  for (auto [w, h] :
       {std::pair<std::uint64_t, std::uint64_t>{8, 8}, {240, 9}, {241, 8}, {640, 20}, {17, 481}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Bytes input = random_picture(w, h, static_cast<std::uint32_t>(w * 1000 + h));
    auto result = upscale_waifu2x(onnx_runtime_library(), model, w, h, input, CancelFlag());
    ASSERT_TRUE(result) << result.error();
    expect_nearest_twofold(input, w, h, *result);
  }
}

// Alpha must come through its own pass unchanged. Colour is compared only from alpha 128 up,
// because fainter pixels get the colour of an opaque neighbour before the colour pass.
TEST(Upscale, AlphaPassEnlargesTheAlphaChannel) {
  const std::uint64_t w = 12, h = 10;
  Bytes input = random_picture(w, h, 7, false);
  // Makes sure there are opaque pixels to fill from, whatever the random alphas are.
  for (std::size_t k = 0; k < w * h; k += 3) input[k * 4 + 3] = 255;
  auto result =
      upscale_waifu2x(onnx_runtime_library(), upscaler_model(), w, h, input, CancelFlag());
  ASSERT_TRUE(result) << result.error();
  for (std::uint64_t y = 0; y < 2 * h; ++y) {
    for (std::uint64_t x = 0; x < 2 * w; ++x) {
      const std::size_t source = ((y / 2) * w + x / 2) * 4;
      const std::size_t out = (y * 2 * w + x) * 4;
      ASSERT_EQ(result->rgba[out + 3], input[source + 3]);
      if (input[source + 3] >= 128) {
        ASSERT_EQ(result->rgba[out], input[source]);
      }
    }
  }
}

// With 64 pixels the alphas run from 1 to 64. None is opaque enough to be a colour source, so no
// alpha picture is made and the result is fully opaque.
TEST(Upscale, FaintAlphasGiveAnOpaqueResult) {
  const std::uint64_t w = 8, h = 8;
  Bytes input = random_picture(w, h, 3, false);
  for (std::size_t k = 0; k < w * h; ++k) input[k * 4 + 3] = static_cast<std::uint8_t>(1 + k % 127);
  auto result =
      upscale_waifu2x(onnx_runtime_library(), upscaler_model(), w, h, input, CancelFlag());
  ASSERT_TRUE(result) << result.error();
  for (std::size_t k = 0; k < 4 * w * h; ++k) ASSERT_EQ(result->rgba[k * 4 + 3], 255);
}

TEST(Upscale, AllTransparentNeedsNoModel) {
  const Bytes input(9 * 8 * 4, 0);
  // Building a session from these bytes would fail, so success shows that the model was not
  // touched.
  const Bytes not_a_model{1, 2, 3};
  auto result = upscale_waifu2x(onnx_runtime_library(), not_a_model, 9, 8, input, CancelFlag());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->width, 18u);
  EXPECT_EQ(result->height, 16u);
  EXPECT_EQ(result->rgba, Bytes(18 * 16 * 4, 0));
}

TEST(Upscale, OutputValuesRoundHalfAwayFromZeroAndClamp) {
  UpscalerOptions options;
  options.affine = true;
  options.gain = 0.0f;
  options.offset[0] = 1.002f;
  options.offset[1] = -0.01f;
  options.offset[2] = 0.5f;
  const Bytes input = random_picture(8, 8, 1);
  auto result =
      upscale_waifu2x(onnx_runtime_library(), upscaler_model(options), 8, 8, input, CancelFlag());
  ASSERT_TRUE(result) << result.error();
  for (std::size_t k = 0; k < 256; ++k) {
    ASSERT_EQ(result->rgba[k * 4], 255);
    ASSERT_EQ(result->rgba[k * 4 + 1], 0);
    ASSERT_EQ(result->rgba[k * 4 + 2], 128);
  }
  EXPECT_EQ(unit_to_byte(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Compares the conversion with a plain round and clamp, on a fine grid and then at the points
// where the byte changes.
TEST(Upscale, ByteConversionMatchesRoundingHalfAwayFromZero) {
  auto reference = [](float v) -> std::uint8_t {
    // NaN has to be handled first: clamp would let it through, and casting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
  };
  // Steps of one millionth from -0.1 to 1.1, so both clamped ends are covered.
  for (int i = -100000; i <= 1100000; ++i) {
    const float v = static_cast<float>(i) / 1000000.0f;
    ASSERT_EQ(unit_to_byte(v), reference(v)) << v;
  }
  for (int k = 0; k < 255; ++k) {
    // Just below and at each half step.
    const float half = (static_cast<float>(k) + 0.5f) / 255.0f;
    // The neighbouring floats matter because the product with 255 is rounded too. For k = 0 the
    // step lies near 0.5 / 255, about 0.00196, where the byte goes from 0 to 1.
    for (float v : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)}) {
      ASSERT_EQ(unit_to_byte(v), reference(v)) << v;
    }
  }
  EXPECT_EQ(unit_to_byte(std::numeric_limits<float>::infinity()), 255);
  EXPECT_EQ(unit_to_byte(-std::numeric_limits<float>::infinity()), 0);
}

// The first three rows fail on size before the model matters. The others use a valid 8 × 8
// picture, so the model alone is at fault: wrong output size, wrong output type, inputs that do
// not fit, and bytes that are no model.
TEST(Upscale, FailuresCarryTheirTexts) {
  struct Case {
    std::uint64_t w, h;
    std::size_t length;
    Bytes model;
    std::string_view text;
  };
  UpscalerOptions uncropped;
  uncropped.crop = false;
  UpscalerOptions integer;
  integer.cast_to_int64 = true;
  const Case cases[] = {
      {641, 8, 641 * 8 * 4, upscaler_model(), kUpscaleSizeInvalid},
      {7, 8, 7 * 8 * 4, upscaler_model(), kUpscaleSizeInvalid},
      {8, 8, 8 * 8 * 4 - 1, upscaler_model(), kUpscaleSizeInvalid},
      {8, 8, 8 * 8 * 4, upscaler_model(uncropped), kUpscaleShapeUnsupported},
      {8, 8, 8 * 8 * 4, upscaler_model(integer), kUpscaleOutputInvalid},
      {8, 8, 8 * 8 * 4, testing::add_one_model(), kUpscaleRunFailed},
      {8, 8, 8 * 8 * 4, Bytes{0xff, 0x00, 0x12}, kModelFailed},
  };
  for (const Case& c : cases) {
    // Opaque white, because an all-transparent picture would succeed without using the model.
    Bytes input(c.length, 255);
    auto result = upscale_waifu2x(onnx_runtime_library(), c.model, c.w, c.h, input, CancelFlag());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text) << c.w << "x" << c.h;
  }
}

TEST(Upscale, CancelEndsTheCallWithItsText) {
  CancelFlag cancel;
  cancel.cancel();
  const Bytes input = random_picture(8, 8, 2);
  // The single byte is no model, so this text shows that the flag is looked at before a session is
  // built.
  auto result = upscale_waifu2x(onnx_runtime_library(), Bytes{1}, 8, 8, input, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Đã huỷ xử lý ảnh");
}

// Calls the passes directly, since a flag set before the whole call would stop it before the alpha
// pass.
TEST(Upscale, CancelInTheAlphaPassWritesNothingMore) {
  auto session = build_onnx_session(onnx_runtime_library(), upscaler_model());
  ASSERT_TRUE(session) << session.error();
  const std::uint64_t w = 8, h = 8;
  const Bytes input = random_picture(w, h, 4);
  Bytes result(16 * w * h, 0);
  // The colour pass gets a fresh flag and must finish, so that there is a result to protect.
  ASSERT_TRUE(run_upscale_pass(*session, w, h, input, UpscalePass::Colour, CancelFlag(), result));
  const Bytes after_colour = result;
  CancelFlag cancel;
  cancel.cancel();
  auto alpha = run_upscale_pass(*session, w, h, input, UpscalePass::Alpha, cancel, result);
  ASSERT_FALSE(alpha);
  EXPECT_EQ(alpha.error(), kImageCancelled);
  // A cancelled alpha pass leaves the buffer as the colour pass wrote it.
  EXPECT_EQ(result, after_colour);
}

}  // namespace
}  // namespace brelvo::local_image
