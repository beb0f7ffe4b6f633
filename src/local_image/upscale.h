// Twofold enlargement of a picture with a waifu2x model (upscale_waifu2x):
// 256-pixel input tiles with 8-pixel margins, 480-pixel output tiles, a
// colour pass over the transparency-filled picture and, when the picture
// has transparency that matters, an alpha pass over its grey alpha picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "local_image/onnx_runtime.h"

namespace brelvo::local_image {

inline constexpr std::string_view kUpscaleSizeInvalid = "Ảnh waifu2x phải có kích thước 8–640 px";
inline constexpr std::string_view kTileTensorFailed = "Không tạo được tensor ảnh";
inline constexpr std::string_view kUpscaleRunFailed = "ONNX không xử lý được ảnh";
inline constexpr std::string_view kUpscaleOutputInvalid = "Kết quả ONNX không hợp lệ";
inline constexpr std::string_view kUpscaleShapeUnsupported =
    "Kích thước kết quả waifu2x không hỗ trợ";

struct UpscaledPicture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

Expected<UpscaledPicture, std::string> upscale_waifu2x(const std::string& library_path,
                                                       std::span<const std::uint8_t> model,
                                                       std::uint64_t w, std::uint64_t h,
                                                       std::span<const std::uint8_t> rgba,
                                                       const CancelFlag& cancel);

enum class UpscalePass { Colour, Alpha };

// One pass over the tiles of `source` (w x h RGBA) into `result` (2w x 2h
// RGBA): the colour pass writes red, green, blue and alpha 255, the alpha
// pass only alpha, from plane 0. upscale_waifu2x runs the colour pass over
// the filled picture, then the alpha pass over the grey alpha picture.
Expected<void, std::string> run_upscale_pass(const OnnxSession& session, std::uint64_t w,
                                             std::uint64_t h, std::span<const std::uint8_t> source,
                                             UpscalePass pass, const CancelFlag& cancel,
                                             std::vector<std::uint8_t>& result);

// A model output value as a byte: round(v * 255) half away from zero,
// clamped to 0..255; not a number gives 0.
std::uint8_t unit_to_byte(float v);

}  // namespace brelvo::local_image
