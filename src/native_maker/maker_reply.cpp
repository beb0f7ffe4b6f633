#include "native_maker/maker_reply.h"

#include "common/sha256.h"
#include "maker/preview_wire.h"

namespace brelvo {

namespace {

// The header's start as maker::build_preview_header writes it, with the
// digest from the native SHA-256, which outpaces the portable core's own
// several times over on the 8.7 MB text of a 1280 x 1280 preview.
json::Json preview_header(std::uint64_t width, std::uint64_t height, std::string rgba,
                          std::optional<std::string_view> known_preview) {
  sha256::Hasher hasher;
  std::uint8_t sizes[16];
  for (int i = 0; i < 8; ++i) {
    sizes[i] = static_cast<std::uint8_t>(width >> (8 * i));
    sizes[8 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  hasher.update(std::span<const std::uint8_t>(sizes, 16));
  hasher.update(rgba);
  auto digest = hasher.finish();
  if (!digest) return maker::build_preview_header(width, height, std::move(rgba), known_preview);
  const std::string hash = sha256::to_hex(*digest);
  json::Json header = json::Json::object();
  if (!known_preview || *known_preview != hash) {
    header["preview"] = {{"height", height}, {"rgba", std::move(rgba)}, {"width", width}};
  }
  header["previewHash"] = hash;
  return header;
}

}  // namespace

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
  json::Json header = preview_header(result.preview.width, result.preview.height,
                                     std::move(result.preview.rgba), known_preview);
  header["palette"] = std::move(result.palette);
  header["assembly"] = result.assembly ? std::move(*result.assembly) : json::Json(nullptr);
  header["check"] = result.check ? std::move(*result.check) : json::Json(nullptr);
  return maker::encode_preview(result.output.parts, result.output.warnings,
                               result.output.measurements, std::move(header));
}

}  // namespace brelvo
