/*
 * Cuts an object out of a picture by running an encoder model and then a decoder model.
 * segment_sam drives the work: it checks size and points, resamples and normalises the colours,
 * encodes them, passes the encodings and the scaled points to the decoder, and applies one
 * returned mask to the alpha bytes. The picture, the points and the mask lookup share the scaling
 * from sam_frame, so they must change together. The cancel flag is polled between the costly steps
 * and in the row loops.
 */
#include "local_image/segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "local_image/onnx_runtime.h"

namespace brelvo::local_image {

namespace {

constexpr std::uint64_t kFrame = 1024;
// One mask cell spans 4 x 4 frame positions (1024 / 256). mask_index writes this out as the factor
// 0.25 and the upper clamp 255, so a new side has to be changed there too.
constexpr std::size_t kMaskSide = 256;
constexpr std::size_t kMaskValues = kMaskSide * kMaskSide;
// Per channel, red first, applied to samples already scaled to 0..1: a red byte of 255 becomes (1
// - 0.485) / 0.229, about 2.249.
constexpr std::array<double, 3> kMean{0.485, 0.456, 0.406};
constexpr std::array<double, 3> kStd{0.229, 0.224, 0.225};

struct Sample {
  std::uint64_t i0;
  std::uint64_t i1;
  double f;
};

// Bilinear source position of frame position `p` along a side of `size`.
Sample sample_at(std::uint64_t p, double scale, std::uint64_t size) {
  // Pixel centres are aligned, hence the two halves. With size 512 and scale 2, p = 1 gives 0.25,
  // a blend of pixels 0 and 1 with f = 0.25; p = 0 gives -0.25 and is clamped to 0. At the far
  // edge i1 equals i0, so the blend never reads past the side.
  double s =
      std::clamp((static_cast<double>(p) + 0.5) / scale - 0.5, 0.0, static_cast<double>(size - 1));
  double i0 = std::floor(s);
  auto lower = static_cast<std::uint64_t>(i0);
  return {lower, std::min(lower + 1, size - 1), s - i0};
}

// Maps a picture position to a mask row or column through the frame. The mask spans the padding
// too, so the picture fills only part of it: for 640 x 480 the scaled height is 768, and y = 479
// lands at 191.8, row 191.
std::size_t mask_index(std::uint64_t p, std::uint64_t scaled, std::uint64_t size) {
  double m = std::floor(
      ((static_cast<double>(scaled) * (static_cast<double>(p) + 0.5)) / static_cast<double>(size)) *
      0.25);
  return static_cast<std::size_t>(std::clamp(m, 0.0, 255.0));
}

std::string text(std::string_view message) {
  return std::string(message);
}

struct DecoderResult {
  std::vector<float> scores;
  std::vector<float> masks;
};

// Pairs names[i] with values[i], so both lists must be in the same order. An absent name and an
// unreadable tensor give the same failure. The data is copied, which frees the caller from keeping
// the tensor alive.
Expected<std::vector<float>, std::string> named_float_output(const std::vector<std::string>& names,
                                                             const std::vector<OnnxValue>& values,
                                                             std::string_view wanted,
                                                             std::string_view failure) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != wanted) continue;
    auto view = read_float_tensor(values[i]);
    if (!view) break;
    return std::vector<float>(view->data, view->data + view->count);
  }
  return unexpected(text(failure));
}

bool all_finite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// The longer side becomes 1024 and the shorter is rounded: 640 x 480 gives scale 1.6 and 1024 x
// 768. Both sides must be above zero.
SamFrame sam_frame(std::uint64_t width, std::uint64_t height) {
  double s = static_cast<double>(kFrame) / static_cast<double>(std::max(width, height));
  return {s, static_cast<std::uint64_t>(std::round(s * static_cast<double>(width))),
          static_cast<std::uint64_t>(std::round(s * static_cast<double>(height)))};
}

Expected<void, std::string> check_sam_points(std::uint64_t width, std::uint64_t height,
                                             std::span<const SamPoint> points) {
  // Label 1 marks a point to keep and at least one is required; label 0 alone is refused.
  // Coordinates equal to the width or height already count as outside.
  bool valid = !points.empty() && points.size() <= 32;
  bool keeps = false;
  for (const SamPoint& p : points) {
    keeps = keeps || p.label == 1;
    bool inside = std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0 &&
                  p.x < static_cast<double>(width) && p.y >= 0 && p.y < static_cast<double>(height);
    valid = valid && inside && (p.label == 0 || p.label == 1);
  }
  if (!valid || !keeps) return unexpected(text(kSamPointsInvalid));
  return {};
}

Expected<std::vector<float>, std::string> sam_encoder_input(std::uint64_t width,
                                                            std::uint64_t height,
                                                            std::span<const std::uint8_t> rgba,
                                                            const CancelFlag& cancel) {
  const SamFrame frame = sam_frame(width, height);
  // Positions right of and below the scaled picture stay 0, which after normalisation stands for
  // the mean colour, not black.
  std::vector<float> buffer(3 * kFrame * kFrame, 0.0f);
  // Column samples are the same for each row and channel, so they are worked out once.
  std::vector<Sample> columns;
  for (std::uint64_t x = 0; x < frame.width; ++x)
    columns.push_back(sample_at(x, frame.scale, width));
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::uint64_t y = 0; y < frame.height; ++y) {
      BRELVO_CHECK(check_image_cancelled(cancel));
      const Sample sy = sample_at(y, frame.scale, height);
      auto p = [&](std::uint64_t row, std::uint64_t col) {
        return static_cast<double>(rgba[(row * width + col) * 4 + c]);
      };
      float* out = &buffer[c * kFrame * kFrame + y * kFrame];
      for (std::uint64_t x = 0; x < frame.width; ++x) {
        const Sample& sx = columns[x];
        double v =
            (p(sy.i0, sx.i0) * (1 - sx.f) * (1 - sy.f) + p(sy.i0, sx.i1) * sx.f * (1 - sy.f) +
             p(sy.i1, sx.i0) * (1 - sx.f) * sy.f + p(sy.i1, sx.i1) * sx.f * sy.f) /
            255.0;
        // The alpha byte is not read, so transparent pixels enter with whatever colour they store.
        out[x] = static_cast<float>((v - kMean[c]) / kStd[c]);
      }
    }
  }
  return buffer;
}

// Needs three scores, none of them NaN, since a NaN compares false and would distort the choice.
// Strict comparison keeps the earlier mask on a tie: 0.9, 0.9, 0.5 gives 0.
std::size_t choose_sam_mask(std::span<const float> scores) {
  std::size_t chosen = 0;
  if (scores[1] > scores[chosen]) chosen = 1;
  if (scores[2] > scores[chosen]) chosen = 2;
  return chosen;
}

Expected<std::vector<std::uint8_t>, std::string> segment_sam(
    const std::string& library_path, std::span<const std::uint8_t> encoder_model,
    std::span<const std::uint8_t> decoder_model, std::uint64_t width, std::uint64_t height,
    std::span<const std::uint8_t> rgba, std::span<const SamPoint> points,
    const CancelFlag& cancel) {
  // The side limits are tested first, so the product cannot overflow, and the exact byte count is
  // what makes the later pixel indexing valid.
  if (width < 8 || width > 1280 || height < 8 || height > 1280 ||
      rgba.size() != width * height * 4) {
    return unexpected(text(kSamSizeInvalid));
  }
  BRELVO_CHECK(check_sam_points(width, height, points));
  BRELVO_CHECK(check_image_cancelled(cancel));
  const SamFrame frame = sam_frame(width, height);
  BRELVO_TRY(std::vector<float> pixels, sam_encoder_input(width, height, rgba, cancel));

  BRELVO_TRY(OnnxSession encoder, build_onnx_session(library_path, encoder_model));
  BRELVO_CHECK(check_image_cancelled(cancel));
  static constexpr std::array<std::int64_t, 4> kPixelShape{1, 3, 1024, 1024};
  auto pixel_tensor = make_float_tensor(pixels, kPixelShape);
  if (!pixel_tensor) return unexpected(text(kSamTensorFailed));
  const std::vector<std::string> encoded_names = encoder.output_names();
  auto encoded = encoder.run({"pixel_values"}, {pixel_tensor->get()}, encoded_names);
  if (!encoded || encoded_names.empty()) return unexpected(text(kSamEncodeFailed));
  BRELVO_CHECK(check_image_cancelled(cancel));

  BRELVO_TRY(OnnxSession decoder, build_onnx_session(library_path, decoder_model));
  const auto n = static_cast<std::int64_t>(points.size());
  std::vector<float> coordinates;
  std::vector<std::int64_t> labels;
  // Scaled by the rounded frame side, not by frame.scale, to match mask_index. In a 1000 x 333
  // picture the frame is 1024 x 341, so y = 50 becomes 50 * 341 / 333, about 51.2.
  for (const SamPoint& p : points) {
    coordinates.push_back(
        static_cast<float>(p.x * static_cast<double>(frame.width) / static_cast<double>(width)));
    coordinates.push_back(
        static_cast<float>(p.y * static_cast<double>(frame.height) / static_cast<double>(height)));
    labels.push_back(p.label);
  }
  const std::array<std::int64_t, 4> point_shape{1, 1, n, 2};
  // The tensors point into coordinates and labels, so both vectors must be complete by now; a
  // later push_back could move the storage away from under them.
  auto point_tensor = make_float_tensor(coordinates, point_shape);
  if (!point_tensor) return unexpected(text(kSamPointTensorFailed));
  const std::array<std::int64_t, 3> label_shape{1, 1, n};
  auto label_tensor = make_int64_tensor(labels, label_shape);
  if (!label_tensor) return unexpected(text(kSamLabelTensorFailed));

  // Names and values are parallel lists. The raw pointers stay owned by encoded, point_tensor and
  // label_tensor, which must live until the decoder has run.
  std::vector<std::string> input_names = encoded_names;
  std::vector<OrtValue*> inputs;
  for (const OnnxValue& value : *encoded) inputs.push_back(value.get());
  input_names.push_back("input_points");
  inputs.push_back(point_tensor->get());
  input_names.push_back("input_labels");
  inputs.push_back(label_tensor->get());
  BRELVO_CHECK(check_image_cancelled(cancel));
  const std::vector<std::string> decoded_names = decoder.output_names();
  auto decoded = decoder.run(input_names, inputs, decoded_names);
  if (!decoded) return unexpected(text(kSamDecodeFailed));
  BRELVO_CHECK(check_image_cancelled(cancel));

  BRELVO_TRY(std::vector<float> scores,
             named_float_output(decoded_names, *decoded, "iou_scores", kSamScoresInvalid));
  BRELVO_TRY(std::vector<float> masks,
             named_float_output(decoded_names, *decoded, "pred_masks", kSamMasksInvalid));
  // The counts guard the indexing below. Non-finite values are refused because a NaN in the mask
  // would fail the <= 0 test and keep its pixel.
  if (scores.size() != 3 || masks.size() != 3 * kMaskValues || !all_finite(scores) ||
      !all_finite(masks)) {
    return unexpected(text(kSamResultInvalid));
  }
  const std::size_t chosen = choose_sam_mask(scores);
  const float* mask = &masks[chosen * kMaskValues];
  // Starting from a copy keeps the colour bytes everywhere and the original alpha inside the
  // object; only alpha outside it is zeroed, and a mask value of exactly 0 counts as outside.
  std::vector<std::uint8_t> result(rgba.begin(), rgba.end());
  std::vector<std::size_t> mask_columns;
  for (std::uint64_t x = 0; x < width; ++x)
    mask_columns.push_back(mask_index(x, frame.width, width));
  for (std::uint64_t y = 0; y < height; ++y) {
    BRELVO_CHECK(check_image_cancelled(cancel));
    const float* mask_row = mask + mask_index(y, frame.height, height) * kMaskSide;
    for (std::uint64_t x = 0; x < width; ++x) {
      if (mask_row[mask_columns[x]] <= 0.0f) result[(y * width + x) * 4 + 3] = 0;
    }
  }
  return result;
}

}  // namespace brelvo::local_image
