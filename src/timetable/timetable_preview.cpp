/*
 * Turns the geometry program's JSON result into one byte buffer, or answers one of two error
 * codes. The part counts are checked and summed first, and that sum fixes the exact number of
 * bytes the decoded data must have. Only then is the header written out again and the buffer
 * assembled.
 */
#include "timetable/timetable_preview.h"

#include "common/base64.h"

namespace brelvo::timetable {

namespace {

// A missing name and a non-object both give the shared null, so lookups can be chained and one
// kind check at the end catches either case.
const json::Json& member(const json::Json& value, std::string_view name) {
  static const json::Json null_value;
  if (!value.is_object()) return null_value;
  auto it = value.find(name);
  return it == value.end() ? null_value : *it;
}

Expected<std::vector<std::uint8_t>, std::string> fail(std::string_view text) {
  return unexpected(std::string(text));
}

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Expected<std::vector<std::uint8_t>, std::string> encode_timetable_preview(json::Json result) {
  const json::Json& header = member(result, "previewHeader");
  const json::Json& counts = member(header, "triangleCounts");
  if (!counts.is_array()) return fail(kInvalidOutput);
  const json::Json& parts = member(header, "parts");
  if (!parts.is_array() || parts.size() != counts.size()) return fail(kInvalidOutput);
  std::uint64_t total = 0;
  for (const auto& count : counts) {
    // Integers only: 9.0 is refused as well as -9.
    if (!count.is_number_unsigned() &&
        !(count.is_number_integer() && count.get<std::int64_t>() >= 0)) {
      return fail(kInvalidOutput);
    }
    const std::uint64_t floats = count.get<std::uint64_t>();
    if (floats < 1 || floats > kMaxPartFloats || floats % 9 != 0) return fail(kInvalidOutput);
    total += floats;
  }
  if (total > kMaxPreviewFloats) return fail(kTooManyTriangles);
  const json::Json& data = member(result, "previewData");
  if (!data.is_string()) return fail(kInvalidOutput);
  const std::string& text = data.get_ref<const std::string&>();
  // 9'000'000 floats are 36'000'000 bytes, or 48'000'000 Base64 characters, so the limit leaves
  // four to spare.
  if (text.size() > kMaxPreviewDataText) return fail(kTooManyTriangles);
  auto floats = base64::decode(text);
  if (!floats || floats->size() != 4 * total) return fail(kInvalidOutput);

  const std::string header_text = json::dump(header);
  if (header_text.size() > kMaxPreviewHeader) return fail(kInvalidOutput);
  // Rounds up to a multiple of 4: a 13-byte header ends at 21, so the floats start at 24 and bytes
  // 21 to 23 stay zero.
  const std::size_t start = (8 + header_text.size() + 3) / 4 * 4;
  std::vector<std::uint8_t> out(start, 0);
  out.reserve(start + floats->size());
  out[0] = 'K';
  out[1] = 'V';
  out[2] = 'T';
  out[3] = 'T';
  // The length excludes the padding, so a reader has to round up the same way to find the floats.
  put_u32(out, 4, static_cast<std::uint32_t>(header_text.size()));
  std::copy(header_text.begin(), header_text.end(), out.begin() + 8);
  out.insert(out.end(), floats->begin(), floats->end());
  return out;
}

}  // namespace brelvo::timetable
