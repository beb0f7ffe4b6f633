// save_local_maker_3mf: saves a maker 3MF whose mesh the desktop kept when
// it was exported (export_local_maker with keepMesh). The raw body is the
// package the page prepared from the export's stand-in (device project,
// placement on the bed); the headers name the file ("x-artifact-name",
// Base64 as for save_artifact_binary), the export ("x-maker-export", its
// job id) and this save's own job id ("x-maker-job"), by which
// cancel_local_maker stops it. The save dialog comes first; the model's
// text before its build must be the stand-in's as the export gave it, and
// is replaced by the kept mesh lines; every member is deflated, then the
// file is written atomically. A cancel leaves no file.
#pragma once

#include <string_view>

#include "commands/command.h"

namespace brelvo {

inline constexpr std::string_view kMakerExportHeader = "x-maker-export";
inline constexpr std::string_view kMakerJobHeader = "x-maker-job";

inline constexpr std::string_view kKept3mfIdsInvalid = "Mã bản xuất hoặc tác vụ lưu không hợp lệ.";
inline constexpr std::string_view kKept3mfNameInvalid = "File lưu phải có đuôi .3mf.";
inline constexpr std::string_view kKept3mfGone =
    "Bản xuất 3MF này không còn trên máy. Hãy xuất lại.";
inline constexpr std::string_view kKept3mfPackageInvalid = "Gói 3MF gửi lưu không hợp lệ.";
inline constexpr std::string_view kKept3mfModelChanged =
    "Mô hình 3MF đã bị đổi ngoài vị trí đặt trên bàn in. Hãy xuất lại.";
inline constexpr std::string_view kKept3mfCancelled = "Đã hủy lưu file 3MF.";
inline constexpr std::string_view kKept3mfWriteFailed = "Không đóng gói được file 3MF.";

void register_maker_3mf_save(CommandRegistry& registry);

}  // namespace brelvo
