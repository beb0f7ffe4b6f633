// The `TextRequest` argument of build_local_text and the native side of the
// text geometry program's contract: reading the request (object or array
// form), writing it as the build request text whose digest keys the build,
// and the build and export exchanges with the program's host, export bytes
// included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"
#include "native_js_node/geometry_host.h"
#include "records/product_records.h"

namespace brelvo::native_text {

inline constexpr std::string_view kRequestKey = "request";
inline constexpr std::string_view kInvalidTextRequest = "INVALID_TEXT_REQUEST";
inline constexpr std::string_view kInvalidTextFormat = "INVALID_TEXT_FORMAT";
inline constexpr std::string_view kInvalidTextExport = "INVALID_TEXT_EXPORT";
inline constexpr std::string_view kTextExportLimit = "TEXT_EXPORT_LIMIT";
// Export files at most 128 MiB.
inline constexpr std::size_t kExportByteLimit = 134'217'728;

// The command's "request" argument (the shared `TextRequest` record): an
// object {parameters, revision} or the array [parameters, revision].
// Failures carry the shell's invalid-argument text for "request" with the
// reader's reason.
Expected<TextRequest> read_text_request(const json::Arguments& arguments);
// An integer 0..2^64-1.
Expected<std::uint64_t> read_revision_value(const json::Json& value);

// {"parameters":...,"revision":n}: compact, object members in byte order.
std::string write_text_request_json(const TextRequest& request);
json::Json text_request_to_value(const TextRequest& request);

// True for the three export formats "stl", "3mf" and "svg" (exact bytes).
bool is_text_export_format(std::string_view format);

// One build exchange: the request with "_cacheKey" set, and the fonts.
// Answers the program's result unchanged.
Expected<json::Json> call_text_build_host(native_js::GeometryHost& host, const TextRequest& request,
                                          std::string_view cache_key,
                                          std::span<const native_js::HostFont> fonts,
                                          const CancelFlag& cancel);
// One export exchange of the build keyed `cache_key`; the file's bytes.
Expected<std::vector<std::uint8_t>> call_text_export_host(native_js::GeometryHost& host,
                                                          std::string_view cache_key,
                                                          std::string_view format,
                                                          const CancelFlag& cancel);
// One element of an export reply's "bytes": an integer 0..255 written
// without sign or fraction, else "INVALID_TEXT_EXPORT".
Expected<std::uint8_t> collect_text_export_bytes(const json::Json& element);
// The file bytes of an export result: its "bytes" array, at most 128 MiB.
Expected<std::vector<std::uint8_t>> read_text_export_reply(const json::Json& result);

// The bytes as a JSON array of numbers 0..255, without spaces.
std::string write_byte_array(std::span<const std::uint8_t> bytes);

}  // namespace brelvo::native_text
