/*
 * Checks the segmentation path from picture and points to a picture whose alpha is cut by the
 * chosen mask. The helper steps (point rules, frame size, encoder input, mask choice) are tested
 * alone, then segment_sam is run with tiny encoder and decoder models. Those models hand the
 * normalised colour planes back as masks, so the expected cut follows from the picture's own
 * colours. The failure tests also fix the order of the checks: size and points come before any
 * model is loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "local_image/onnx_runtime.h"
#include "local_image/segmentation.h"
#include "onnx_test_models.h"

namespace brelvo::local_image {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::onnx_runtime_library;
using testing::sam_decoder_model;
using testing::sam_encoder_model;
using testing::SamDecoderOptions;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Left half red, right half green, all opaque.
Bytes half_red(std::uint64_t w, std::uint64_t h) {
  // Rows run top to bottom with four bytes per pixel, so pixel (x, y) starts at (y * w + x) * 4.
  Bytes rgba;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (x < w / 2) {
        rgba.insert(rgba.end(), {255, 0, 0, 255});
      } else {
        rgba.insert(rgba.end(), {0, 255, 0, 255});
      }
    }
  }
  return rgba;
}

// A valid foreground point for pictures of 8 pixels and more. The test models' masks come from the
// colours, so its position does not steer the result.
const std::vector<SamPoint> kOnePoint{{1.0, 1.0, 1}};

// The defaults give a working model pair, so a test passes only the part it wants to change.
Expected<Bytes, std::string> segment(const Bytes& rgba, std::uint64_t w, std::uint64_t h,
                                     const SamDecoderOptions& decoder = {},
                                     const Bytes& encoder = sam_encoder_model()) {
  return segment_sam(onnx_runtime_library(), encoder, sam_decoder_model(decoder), w, h, rgba,
                     kOnePoint, CancelFlag());
}

// The rules, for a 100 × 50 picture: 1 to 32 points, labels 0 or 1 with at least one 1, and finite
// coordinates from 0 up to but not including the width or height. So x = 99.999 passes and x = 100
// does not; -0.0 passes because it equals 0.
TEST(SamPoints, RuleTable) {
  struct Case {
    std::vector<SamPoint> points;
    bool passes;
  };
  std::vector<SamPoint> many(33, SamPoint{1, 1, 1});
  std::vector<SamPoint> most(32, SamPoint{1, 1, 1});
  const Case cases[] = {
      {{}, false},
      {many, false},
      {most, true},
      {{{1, 1, 0}}, false},
      {{{1, 1, 1}, {2, 2, 2}}, false},
      {{{1, 1, 1}, {2, 2, -1}}, false},
      {{{1, 1, 1}, {2, 2, 0}}, true},
      {{{100, 1, 1}}, false},
      {{{99.999, 49.999, 1}}, true},
      {{{1, 50, 1}}, false},
      {{{kNaN, 1, 1}}, false},
      {{{1, std::numeric_limits<double>::infinity(), 1}}, false},
      {{{-0.0, -0.0, 1}}, true},
      {{{-0.0001, 1, 1}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto checked = check_sam_points(100, 50, cases[i].points);
    EXPECT_EQ(static_cast<bool>(checked), cases[i].passes) << "case " << i;
    if (!checked) {
      EXPECT_EQ(checked.error(), kSamPointsInvalid);
    }
  }
}

// The scale is 1024 divided by the longer side: 1024 / 1280 = 0.8 gives a height of 640 * 0.8 =
// 512. Small pictures are enlarged, 8 pixels by 128.
TEST(SamFrameSize, LongerSideBecomes1024) {
  SamFrame wide = sam_frame(1280, 640);
  EXPECT_EQ(wide.scale, 0.8);
  EXPECT_EQ(wide.width, 1024u);
  EXPECT_EQ(wide.height, 512u);
  SamFrame small = sam_frame(8, 8);
  EXPECT_EQ(small.scale, 128.0);
  EXPECT_EQ(small.width, 1024u);
  EXPECT_EQ(small.height, 1024u);
}

// The buffer holds three planes of 1024 × 1024 floats, red first. The picture fills rows 0 to 511,
// and the rows below must be plain 0. That differs from black, which normalises to a negative
// value such as (0 - 0.485) / 0.229, about -2.12, in the red plane.
TEST(SamEncoderInput, ResamplesNormalisesAndLeavesTheRestZero) {
  const Bytes rgba(1280 * 640 * 4, 255);
  auto buffer = sam_encoder_input(1280, 640, rgba, CancelFlag());
  ASSERT_TRUE(buffer);
  const std::size_t plane = 1024 * 1024;
  const float white[3] = {static_cast<float>((1 - 0.485) / 0.229),
                          static_cast<float>((1 - 0.456) / 0.224),
                          static_cast<float>((1 - 0.406) / 0.225)};
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ((*buffer)[c * plane], white[c]);
    // Last picture row and last column: a frame one row short would leave 0 here.
    EXPECT_EQ((*buffer)[c * plane + 511 * 1024 + 1023], white[c]);
    for (std::size_t row = 512; row < 1024; ++row) {
      ASSERT_EQ((*buffer)[c * plane + row * 1024], 0.0f);
      ASSERT_EQ((*buffer)[c * plane + row * 1024 + 1023], 0.0f);
    }
  }
  // An 8 x 8 picture fills the frame: the red byte 0 at the corner.
  Bytes small(8 * 8 * 4, 255);
  small[0] = 0;
  auto filled = sam_encoder_input(8, 8, small, CancelFlag());
  ASSERT_TRUE(filled);
  EXPECT_EQ((*filled)[0], static_cast<float>((0 - 0.485) / 0.229));
  // A square picture leaves no empty rows, so the far corner holds picture data too.
  EXPECT_EQ((*filled)[1023 * 1024 + 1023], white[0]);
}

// A later score must be strictly greater to replace an earlier one, so {0.2, 0.9, 0.9} gives 1.
TEST(SamMaskChoice, TiesKeepTheLowerIndex) {
  EXPECT_EQ(choose_sam_mask(std::vector<float>{0.9f, 0.9f, 0.5f}), 0u);
  EXPECT_EQ(choose_sam_mask(std::vector<float>{0.2f, 0.9f, 0.9f}), 1u);
  EXPECT_EQ(choose_sam_mask(std::vector<float>{0.1f, 0.2f, 0.3f}), 2u);
}

// Normalising gives a full colour byte a positive value and a zero byte a negative one (red: about
// 2.25 and -2.12), so the sign of a plane marks its half. The 64 × 32 picture is scaled by 16 to
// 1024 × 512 and pooled by 4, which leaves 4 mask cells along each side of a pixel.
TEST(Segmentation, HalfRedPictureKeepsTheChosenPlane) {
  const std::uint64_t w = 64, h = 32;
  Bytes input = half_red(w, h);
  input[(3 * w + 5) * 4 + 3] = 0;   // transparent inside the red half
  input[(4 * w + 6) * 4 + 3] = 77;  // half transparent inside it
  struct Case {
    std::vector<float> scores;
    bool keep_left;
  };
  // Mask 0 is the red plane, mask 1 the green one.
  const Case cases[] = {
      {{0.9f, 0.1f, 0.1f}, true}, {{0.2f, 0.9f, 0.9f}, false}, {{0.5f, 0.5f, 0.5f}, true}};
  for (const Case& c : cases) {
    SamDecoderOptions decoder;
    decoder.scores = c.scores;
    auto result = segment(input, w, h, decoder);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->size(), input.size());
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const std::size_t k = (y * w + x) * 4;
        const bool kept = (x < w / 2) == c.keep_left;
        // A kept pixel keeps its own alpha, so 0 and 77 must not turn into 255; outside the mask
        // alpha becomes 0.
        ASSERT_EQ((*result)[k + 3], kept ? input[k + 3] : 0) << x << "," << y;
        // The cut touches alpha alone: colours survive even where the pixel is now transparent.
        ASSERT_EQ((*result)[k], input[k]);
        ASSERT_EQ((*result)[k + 1], input[k + 1]);
      }
    }
  }
}

// A gain of 0 makes each mask value 0, which pins the comparison: a pixel is kept only above zero.
TEST(Segmentation, ZeroLogitIsOutside) {
  SamDecoderOptions decoder;
  decoder.mask_gain = 0.0f;
  auto result = segment(half_red(16, 16), 16, 16, decoder);
  ASSERT_TRUE(result) << result.error();
  for (std::size_t k = 0; k < 256; ++k) ASSERT_EQ((*result)[k * 4 + 3], 0);
}

// Each row spoils one thing in an otherwise working pair, so the text tells which stage refused
// it.
TEST(Segmentation, FailuresCarryTheirTexts) {
  const Bytes input = half_red(16, 16);
  SamDecoderOptions renamed_scores;
  renamed_scores.scores_name = "scores";
  SamDecoderOptions int_masks;
  int_masks.masks_int64 = true;
  SamDecoderOptions four_scores;
  four_scores.scores = {0.1f, 0.2f, 0.3f, 0.4f};
  SamDecoderOptions nan_score;
  nan_score.scores = {0.1f, std::numeric_limits<float>::quiet_NaN(), 0.3f};
  SamDecoderOptions two_masks;
  two_masks.masks_truncated = true;
  SamDecoderOptions other_embeddings;
  other_embeddings.embeddings_input = "vision_features";
  testing::SamEncoderOptions other_input;
  other_input.input_name = "images";
  struct Case {
    SamDecoderOptions decoder;
    Bytes encoder;
    std::string_view text;
  };
  // A missing score output and masks of the wrong type have texts of their own. Four scores, a NaN
  // score or two masks share one text, since they are readable but do not make a usable result.
  // Wrong input names fail while the model runs, and three stray bytes fail when the session is
  // built.
  const Case cases[] = {
      {renamed_scores, sam_encoder_model(), kSamScoresInvalid},
      {int_masks, sam_encoder_model(), kSamMasksInvalid},
      {four_scores, sam_encoder_model(), kSamResultInvalid},
      {nan_score, sam_encoder_model(), kSamResultInvalid},
      {two_masks, sam_encoder_model(), kSamResultInvalid},
      {other_embeddings, sam_encoder_model(), kSamDecodeFailed},
      {{}, sam_encoder_model(other_input), kSamEncodeFailed},
      {{}, Bytes{1, 2, 3}, kModelFailed},
  };
  for (const Case& c : cases) {
    auto result = segment(input, 16, 16, c.decoder, c.encoder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
  }
  // An unreadable decoder gives the same text as an unreadable encoder.
  auto bad_decoder = segment_sam(onnx_runtime_library(), sam_encoder_model(), Bytes{9}, 16, 16,
                                 input, kOnePoint, CancelFlag());
  ASSERT_FALSE(bad_decoder);
  EXPECT_EQ(bad_decoder.error(), kModelFailed);
}

// The models are empty, so reaching a session first would give a model error instead of these
// texts.
TEST(Segmentation, SizeAndPointChecksComeFirst) {
  struct Case {
    std::uint64_t w, h;
    std::size_t length;
    std::string_view text;
  };
  // One pixel too wide, one too low, and a buffer of 255 bytes where 8 × 8 × 4 needs 256.
  const Case cases[] = {{1281, 8, 1281 * 8 * 4, kSamSizeInvalid},
                        {8, 7, 8 * 7 * 4, kSamSizeInvalid},
                        {8, 8, 8 * 8 * 4 - 1, kSamSizeInvalid}};
  for (const Case& c : cases) {
    auto result = segment_sam(onnx_runtime_library(), Bytes{}, Bytes{}, c.w, c.h, Bytes(c.length),
                              kOnePoint, CancelFlag());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
  }
  // The 256 bytes fit 8 × 8, so the size check passes and the empty point list is what fails.
  auto no_points =
      segment_sam(onnx_runtime_library(), Bytes{}, Bytes{}, 8, 8, Bytes(256), {}, CancelFlag());
  ASSERT_FALSE(no_points);
  EXPECT_EQ(no_points.error(), kSamPointsInvalid);
}

TEST(Segmentation, CancelBeforeAnySession) {
  CancelFlag cancel;
  cancel.cancel();
  // Model bytes that are not models: no session is built.
  auto result = segment_sam(onnx_runtime_library(), Bytes{1}, Bytes{2}, 8, 8, Bytes(256, 255),
                            kOnePoint, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kImageCancelled);
  // Resampling looks at the flag itself, so it can also be stopped when called alone.
  auto resampling = sam_encoder_input(8, 8, Bytes(256, 255), cancel);
  ASSERT_FALSE(resampling);
  EXPECT_EQ(resampling.error(), kImageCancelled);
}

}  // namespace
}  // namespace brelvo::local_image
