// Point-prompted cut-out with a Segment Anything model in two sessions
// (segment_sam): the picture is resampled into the encoder's 1024 frame,
// every encoder output goes to the prompt decoder under its own name, and
// the best-scoring of the three masks makes the pixels outside the object
// transparent. check_sam_points is the point rule the command applies too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"

namespace brelvo::local_image {

inline constexpr std::string_view kSamSizeInvalid = "Ảnh SAM phải có kích thước 8–1280 px";
inline constexpr std::string_view kSamPointsInvalid =
    "Điểm SAM phải nằm trong ảnh, tối đa 32 điểm và có điểm giữ vật thể";
inline constexpr std::string_view kSamTensorFailed = "Không tạo được tensor SAM";
inline constexpr std::string_view kSamEncodeFailed = "SAM không mã hoá được ảnh";
inline constexpr std::string_view kSamPointTensorFailed = "Không tạo được điểm SAM";
inline constexpr std::string_view kSamLabelTensorFailed = "Không tạo được nhãn SAM";
inline constexpr std::string_view kSamDecodeFailed = "SAM không tạo được mặt nạ";
inline constexpr std::string_view kSamScoresInvalid = "Điểm tin cậy SAM không hợp lệ";
inline constexpr std::string_view kSamMasksInvalid = "Mặt nạ SAM không hợp lệ";
inline constexpr std::string_view kSamResultInvalid = "Kết quả SAM không hợp lệ";

struct SamPoint {
  double x = 0;
  double y = 0;
  std::int64_t label = 0;
};

// The 1024 frame of a picture: s = 1024 / max(w, h) and the scaled sides.
struct SamFrame {
  double scale = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

SamFrame sam_frame(std::uint64_t width, std::uint64_t height);

Expected<void, std::string> check_sam_points(std::uint64_t width, std::uint64_t height,
                                             std::span<const SamPoint> points);

// The planar [3, 1024, 1024] encoder input; cancellable between rows.
Expected<std::vector<float>, std::string> sam_encoder_input(std::uint64_t width,
                                                            std::uint64_t height,
                                                            std::span<const std::uint8_t> rgba,
                                                            const CancelFlag& cancel);

// 0, 1 or 2: the first of the highest scores.
std::size_t choose_sam_mask(std::span<const float> scores);

Expected<std::vector<std::uint8_t>, std::string> segment_sam(
    const std::string& library_path, std::span<const std::uint8_t> encoder_model,
    std::span<const std::uint8_t> decoder_model, std::uint64_t width, std::uint64_t height,
    std::span<const std::uint8_t> rgba, std::span<const SamPoint> points, const CancelFlag& cancel);

}  // namespace brelvo::local_image
