// Timetable commands: build_local_timetable (request → "KVTT" preview, an
// unchanged request answered from the remembered build), export_local_timetable
// (the remembered build → 3MF bytes), release_local_timetable (drops the
// cache of a project) and cancel_local_timetable. Builds and exports run one
// at a time through the job slot; their work holds the cache lock from the
// cache step to the end, the side-process request included, so a release
// waits for them. register_timetable_commands adds them to the dispatcher;
// desktop/command_modules.cpp calls it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.h"
#include "common/expected.h"
#include "common/json.h"

namespace brelvo {

inline constexpr std::size_t kTimetableRequestLimit = 8'388'608;
inline constexpr std::size_t kTimetableExportLimit = 134'217'728;
inline constexpr std::string_view kManifoldEntryName = "__manifold.wasm";

inline constexpr std::string_view kTimetableBusy = "Bộ dựng thời khóa biểu đang bận.";
inline constexpr std::string_view kTimetableCancelled = "Đã hủy dựng thời khóa biểu.";
inline constexpr std::string_view kTimetableCacheUnavailable =
    "Cache thời khóa biểu không khả dụng.";
inline constexpr std::string_view kTimetableBuildChanged = "Bản dựng thời khóa biểu đã thay đổi.";
inline constexpr std::string_view kTimetableNothingToExport = "Chưa có thời khóa biểu để xuất.";
// The export of a project the cache no longer holds.
inline constexpr std::string_view kTimetableDesignChanged =
    "Thiết kế đã thay đổi. Hãy dựng lại thời khóa biểu trước khi xuất.";

// Registers TimetableState and the four timetable commands.
void register_timetable_commands(CommandRegistry& registry);

// The export's byte list: integers 0 to 255 written without sign, fraction
// or exponent; anything else answers "INVALID_TIMETABLE_EXPORT".
Expected<std::vector<std::uint8_t>, std::string> collect_timetable_export_bytes(
    const json::Json& list);

// The entry names of the fonts a build sends, in ascending byte order
// ("INVALID_FONT" for a setting that is neither an installed-font id nor a
// listed code with a text file name).
Expected<std::vector<std::string>, std::string> timetable_font_names(const json::Json& settings,
                                                                     const json::Json& fonts);

}  // namespace brelvo
