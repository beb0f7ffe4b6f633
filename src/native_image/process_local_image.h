// process_local_image: checks the picture, the action and the points,
// claims the one job slot of LocalImageState and, on the blocking pool,
// runs the segmentation or upscaling engine with ONNX Runtime and the
// models found beside the executable:
//   <executable folder>/runtime/libonnxruntime.so.1
//   <executable folder>/models/<model name>.onnx
// Every failure is a CommandError "LOCAL_IMAGE_FAILED".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "commands/command.h"

namespace brelvo {

inline constexpr std::string_view kLocalImageArgumentsInvalid = "Thông số xử lý ảnh không hợp lệ";
inline constexpr std::string_view kPointsOnlyForSam = "Điểm chọn chỉ dùng cho SAM";
inline constexpr std::string_view kImageSizeMismatch = "Dữ liệu ảnh không đúng kích thước";
inline constexpr std::string_view kLocalImageBusy = "Bộ xử lý ảnh trên máy đang bận";
inline constexpr std::string_view kLocalImageInterrupted = "Bộ xử lý ảnh bị gián đoạn";
inline constexpr std::string_view kNoDataFolder = "Không tìm được thư mục cache";
inline constexpr std::string_view kNoResourceFolder = "Không tìm được ONNX Runtime";
inline constexpr std::string_view kRuntimeMissing = "Bản ứng dụng chưa có ONNX Runtime cho máy này";
inline constexpr std::string_view kModelUnreadable = "Không đọc được model ONNX";

inline constexpr std::string_view kOnnxRuntimeFileName = "libonnxruntime.so.1";

TaskStep process_local_image(const CommandContext& context, CommandInput input);

}  // namespace brelvo
