// GCC 12 at -O2 takes the record reader's inlined member map, reached
// through the request record, for an out-of-bounds access (a false positive
// of -Warray-bounds in the standard library's tree code, which this unit
// instantiates for TextRequest).
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "native_text/text_request.h"

namespace brelvo::native_text {
using json::Json;

Expected<std::uint64_t> read_revision_value(const Json& value) {
  return json::U64{}(value);
}

Expected<TextRequest> read_text_request(const json::Arguments& arguments) {
  // The shared record spec does the reading. The parameters may still be something other than an
  // object here, which build_local_text and call_text_build_host each test for themselves.
  return arguments.required(kRequestKey, text_request_spec());
}

Json text_request_to_value(const TextRequest& request) {
  return Json{{"parameters", request.parameters}, {"revision", request.revision}};
}

std::string write_text_request_json(const TextRequest& request) {
  std::string out;
  json::Writer writer(out);
  write_record(writer, request);
  return out;
}

bool is_text_export_format(std::string_view format) {
  return format == "stl" || format == "3mf" || format == "svg";
}

Expected<Json> call_text_build_host(native_js::GeometryHost& host, const TextRequest& request,
                                    std::string_view cache_key,
                                    std::span<const native_js::HostFont> fonts,
                                    const CancelFlag& cancel) {
  if (!request.parameters.is_object()) return unexpected(std::string(kInvalidTextRequest));
  Json message = text_request_to_value(request);
  // The key goes into the message only, not into the text of write_text_request_json, so a digest
  // taken over that text does not depend on the key itself.
  message["_cacheKey"] = std::string(cache_key);
  return native_js::call_geometry_host(host, message, fonts, cancel);
}

Expected<std::uint8_t> collect_text_export_bytes(const Json& element) {
  // Only an integer written without sign or fraction: 5.0 and -1 fail.
  if (!element.is_number_unsigned()) return unexpected(std::string(kInvalidTextExport));
  // The number is read at full 64-bit width before the range test, so 256 is refused instead of
  // being cut down to 0 by the cast.
  auto value = element.get<std::uint64_t>();
  if (value > 255) return unexpected(std::string(kInvalidTextExport));
  return static_cast<std::uint8_t>(value);
}

Expected<std::vector<std::uint8_t>> read_text_export_reply(const Json& result) {
  if (!result.is_object()) return unexpected(std::string(kInvalidTextExport));
  auto bytes = result.find("bytes");
  // The host's reader holds a list of nothing but bytes as one byte string.
  if (bytes != result.end() && bytes->is_binary()) {
    if (bytes->get_binary().size() > kExportByteLimit) {
      return unexpected(std::string(kTextExportLimit));
    }
    // The binary value's type derives from std::vector and adds a subtype; the base reference lets
    // the plain bytes be copied out.
    const std::vector<std::uint8_t>& held = bytes->get_binary();
    return std::vector<std::uint8_t>(held.begin(), held.end());
  }
  if (bytes == result.end() || !bytes->is_array()) {
    return unexpected(std::string(kInvalidTextExport));
  }
  // The count is tested before the reserve, so an oversized list is refused without allocating for
  // it. Exactly 134,217,728 elements still pass.
  if (bytes->size() > kExportByteLimit) return unexpected(std::string(kTextExportLimit));
  std::vector<std::uint8_t> out;
  out.reserve(bytes->size());
  for (const auto& element : *bytes) {
    // One bad element fails the whole reply, so a partly read file is never returned.
    BRELVO_TRY(auto byte, collect_text_export_bytes(element));
    out.push_back(byte);
  }
  return out;
}

Expected<std::vector<std::uint8_t>> call_text_export_host(native_js::GeometryHost& host,
                                                          std::string_view cache_key,
                                                          std::string_view format,
                                                          const CancelFlag& cancel) {
  if (!is_text_export_format(format)) return unexpected(std::string(kInvalidTextFormat));
  // Neither parameters nor fonts are sent for an export; the key alone tells the host which build
  // is meant.
  Json message = {{"_cacheKey", std::string(cache_key)},
                  {"format", std::string(format)},
                  {"operation", "export"}};
  BRELVO_TRY(auto result, native_js::call_geometry_host(host, message, {}, cancel));
  return read_text_export_reply(result);
}

std::string write_byte_array(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, and the brackets take two more, so the string
  // never outgrows this reserve.
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(',');
    unsigned value = bytes[i];
    // Leading zeros are left out, since JSON numbers may not have them: 205 writes 2, then 205 /
    // 10 % 10 = 0, then 5, while 7 writes only its last digit.
    if (value >= 100) out.push_back(static_cast<char>('0' + value / 100));
    if (value >= 10) out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
  }
  out.push_back(']');
  return out;
}

}  // namespace brelvo::native_text
