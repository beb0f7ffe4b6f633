#include "native_maker/maker_reply.h"

#include <cstring>

#include "common/sha256.h"

namespace brelvo {

namespace {

// The header's start as maker::build_preview_header writes it, with the
// digest given or worked out here.
json::Json preview_header(std::uint64_t width, std::uint64_t height, std::string rgba,
                          std::optional<std::string_view> known_preview,
                          std::optional<std::string> given_hash) {
  const std::string hash =
      given_hash ? std::move(*given_hash) : maker_preview_hash(width, height, rgba);
  json::Json header = json::Json::object();
  if (!known_preview || *known_preview != hash) {
    header["preview"] = {{"height", height}, {"rgba", std::move(rgba)}, {"width", width}};
  }
  header["previewHash"] = hash;
  return header;
}

bool same_triangles(const Part& a, const Part& b) {
  return a.triangles.size() == b.triangles.size() &&
         std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof(float)) ==
             0;
}

}  // namespace

std::string maker_preview_hash(std::uint64_t width, std::uint64_t height, std::string_view rgba) {
  sha256::Hasher hasher;
  std::uint8_t sizes[16];
  for (int i = 0; i < 8; ++i) {
    sizes[i] = static_cast<std::uint8_t>(width >> (8 * i));
    sizes[8 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  hasher.update(std::span<const std::uint8_t>(sizes, 16));
  hasher.update(rgba);
  auto digest = hasher.finish();
  return digest ? sha256::to_hex(*digest) : maker::preview_hash(width, height, rgba);
}

maker::HeldParts find_held_parts(std::span<const Part> parts, std::span<const Part> held) {
  if (held.empty()) return {};
  maker::HeldParts found(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (p < held.size() && same_triangles(parts[p], held[p])) {
      found[p] = p;
      continue;
    }
    for (std::size_t h = 0; h < held.size(); ++h) {
      if (same_triangles(parts[p], held[h])) {
        found[p] = h;
        break;
      }
    }
  }
  return found;
}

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

Expected<std::vector<std::uint8_t>> write_maker_reply(MakerHostResult result,
                                                      std::optional<std::string_view> known_preview,
                                                      std::span<const Part> held,
                                                      std::optional<std::string> preview_hash) {
  json::Json header =
      preview_header(result.preview.width, result.preview.height, std::move(result.preview.rgba),
                     known_preview, std::move(preview_hash));
  header["palette"] = std::move(result.palette);
  header["assembly"] = result.assembly ? std::move(*result.assembly) : json::Json(nullptr);
  header["check"] = result.check ? std::move(*result.check) : json::Json(nullptr);
  const maker::HeldParts held_parts = find_held_parts(result.output.parts, held);
  return maker::encode_preview(result.output.parts, result.output.warnings,
                               result.output.measurements, std::move(header), held_parts);
}

}  // namespace brelvo
