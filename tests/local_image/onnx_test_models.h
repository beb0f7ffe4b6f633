// Tiny ONNX models for the picture tool tests, written with the ONNX
// writer of tools/onnx_writer: upscalers that crop the 8-pixel margin and
// enlarge by nearest ×2, and a segmentation encoder and decoder pair whose
// masks are the pooled colour planes of the picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brelvo::local_image::testing {

using ModelBytes = std::vector<std::uint8_t>;

// The library the tests load.
std::string onnx_runtime_library();

// [1,3,256,256] → crop 8..248 → nearest ×2 → [1,3,480,480], then
// y = y * gain + offset[c] per channel when `affine` is set.
struct UpscalerOptions {
  bool crop = true;  // false: the output is [1,3,512,512]
  bool cast_to_int64 = false;
  bool affine = false;
  float gain = 1.0f;
  float offset[3] = {0, 0, 0};
};
ModelBytes upscaler_model(const UpscalerOptions& options = {});

// One float input "x" of shape [1] and output "y" = x + 1.
ModelBytes add_one_model();

// Encoder: "pixel_values" → "image_embeddings" (the input unchanged) and
// "image_positional_embeddings" (the constant [0]).
struct SamEncoderOptions {
  std::string input_name = "pixel_values";
};
ModelBytes sam_encoder_model(const SamEncoderOptions& options = {});

// Decoder: takes both encoder outputs, "input_points" and "input_labels";
// "pred_masks" is the 4×4 average pool of the embeddings (three masks of
// 256×256: red, green and blue planes) times `mask_gain`, and "iou_scores"
// the constant `scores`.
struct SamDecoderOptions {
  std::vector<float> scores = {0.9f, 0.1f, 0.1f};
  float mask_gain = 1.0f;
  std::string scores_name = "iou_scores";
  std::string masks_name = "pred_masks";
  bool masks_int64 = false;
  bool masks_truncated = false;  // only the first 2 masks
  std::string embeddings_input = "image_embeddings";
};
ModelBytes sam_decoder_model(const SamDecoderOptions& options = {});

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace brelvo::local_image::testing
