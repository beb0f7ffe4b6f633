// The blocking work of the text commands: the build (request text, its
// digest as the cache key, the answer from the last build when the key is
// the same, otherwise fonts, host and program), the export of the last
// build, and the release of a project's cache; `load_text_font` fetches one
// font of a build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "native_js_node/geometry_host.h"
#include "native_text/text_request.h"
#include "native_text/text_state.h"

namespace brelvo::native_text {

inline constexpr std::size_t kTextRequestByteLimit = 8'388'608;
// 1,000,000 triangles of nine coordinates each.
inline constexpr std::size_t kTriangleValueLimit = 9'000'000;

inline constexpr std::string_view kTextCancelled = "Đã hủy dựng sản phẩm chữ.";
inline constexpr std::string_view kTextCacheUnavailable = "Cache sản phẩm chữ không khả dụng.";
inline constexpr std::string_view kTextRequestLimit = "TEXT_REQUEST_LIMIT";
inline constexpr std::string_view kInvalidTextOutput = "INVALID_TEXT_OUTPUT";
inline constexpr std::string_view kTooManyTriangles = "TOO_MANY_TRIANGLES";
inline constexpr std::string_view kNothingToExport = "Chưa có sản phẩm chữ để xuất.";
inline constexpr std::string_view kBuildChanged = "Bản dựng sản phẩm chữ đã thay đổi.";
inline constexpr std::string_view kStaleDesign =
    "Thiết kế đã thay đổi. Hãy dựng lại mô hình trước khi xuất.";
inline constexpr std::string_view kRebuildRequest = "Hãy dựng lại mô hình trước khi xuất.";
inline constexpr std::string_view kTextProgramMissing =
    "Bản cài đặt này chưa có chương trình dựng sản phẩm chữ.";

using TextCacheHandle = std::shared_ptr<runtime::PoisonableMutex<TextCache>>;

// A failed export's text followed by the request to rebuild: "CODE. Hãy …",
// or "… xuất. Hãy …" when the text already ends its sentence.
std::string with_rebuild_request(std::string failure);

Status check_text_cancelled(const CancelFlag& cancel);
Expected<std::vector<std::uint8_t>> check_export_cancelled(const CancelFlag& cancel,
                                                           std::vector<std::uint8_t> bytes);

// The host of the text geometry program (`program` empty: the one the
// executable carries).
Expected<native_js::GeometryHost> start_text_geometry_host(std::span<const std::uint8_t> program);

// An installed font by id, else the member of that name in the pack.
Expected<native_js::HostFont> load_text_font(std::string_view name,
                                             std::span<const std::uint8_t> font_pack);

// The result's "parts" must be an array holding at most 9,000,000 triangle
// coordinates in all.
Status check_text_output(const json::Json& result);

Expected<json::Json> run_text_build(const std::filesystem::path& resource_folder,
                                    std::string_view project_key, std::string_view job_id,
                                    const TextRequest& request, const CancelFlag& cancel,
                                    const TextCacheHandle& cache);
Expected<std::vector<std::uint8_t>> run_text_export(std::string_view project_key,
                                                    std::string_view job_id,
                                                    std::string_view format,
                                                    const CancelFlag& cancel,
                                                    const TextCacheHandle& cache);
Status run_text_release(std::string_view project_key, const TextCacheHandle& cache);

}  // namespace brelvo::native_text
