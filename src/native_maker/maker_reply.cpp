#include "native_maker/maker_reply.h"

#include "maker/preview_wire.h"

namespace brelvo {

Expected<json::Json> run_maker_script(MakerHostSlot& slot, const json::Json& request,
                                      std::span<const native_js::HostFont> fonts,
                                      const CancelFlag& cancel) {
  if (!slot.entry) return unexpected(std::string(native_js::kRuntimeUnavailable));
  auto result = native_js::call_geometry_host(slot.entry->host, request, fonts, cancel);
  if (!result) {
    // Dropping the entry closes the host.
    slot.entry.reset();
    return unexpected(std::move(result).error());
  }
  return result;
}

Expected<std::vector<std::uint8_t>> write_maker_reply(
    MakerHostResult result, std::optional<std::string_view> known_preview) {
  json::Json header = maker::build_preview_header(result.preview.width, result.preview.height,
                                                  std::move(result.preview.rgba), known_preview);
  header["palette"] = std::move(result.palette);
  header["assembly"] = result.assembly ? std::move(*result.assembly) : json::Json(nullptr);
  header["check"] = result.check ? std::move(*result.check) : json::Json(nullptr);
  return maker::encode_preview(result.output.parts, result.output.warnings,
                               result.output.measurements, std::move(header));
}

}  // namespace brelvo
