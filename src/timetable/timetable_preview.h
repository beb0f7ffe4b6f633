// The timetable preview container ("KVTT"): the geometry program's preview
// header passed through as compact JSON (objects in byte order of names),
// zero padding to a multiple of 4, then the program's 32-bit floats as
// decoded from its Base64, copied without looking at them. The counts and
// the Base64 length are bounded before anything is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::timetable {

inline constexpr std::uint64_t kMaxPartFloats = 9'000'000;
inline constexpr std::uint64_t kMaxPreviewFloats = 9'000'000;
inline constexpr std::size_t kMaxPreviewDataText = 48'000'004;
inline constexpr std::size_t kMaxPreviewHeader = 1'048'576;

inline constexpr std::string_view kInvalidOutput = "INVALID_TIMETABLE_OUTPUT";
inline constexpr std::string_view kTooManyTriangles = "TOO_MANY_TRIANGLES";

// `result` is the program's build result {previewHeader, previewData}.
Expected<std::vector<std::uint8_t>, std::string> encode_timetable_preview(json::Json result);

}  // namespace brelvo::timetable
