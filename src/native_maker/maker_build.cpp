// The body of build_local_maker: the picture-only reply, or a full build on
// the native road or the script road (the maker geometry program), stored
// as the build cache for a later export.
#include <charconv>

#include "commands/command_error.h"
#include "maker/preview.h"
#include "native_maker/maker_core_steps.h"
#include "native_maker/maker_fonts.h"
#include "native_maker/maker_keys.h"
#include "native_maker/maker_reply.h"
#include "native_maker/maker_script_records.h"
#include "native_maker/maker_snapshot_cache.h"
#include "native_maker/maker_work.h"

namespace brelvo {

namespace {

using Bytes = std::vector<std::uint8_t>;
using SharedSnapshot = std::shared_ptr<const maker::MakerSnapshot>;

inline constexpr std::string_view kInvalidLayer = "INVALID_MAKER_LAYER";
inline constexpr std::string_view kInvalidOutput = "INVALID_NATIVE_MAKER_OUTPUT";

// Before anything else of the build, so that a picture no longer held
// changes nothing: a request that names an earlier build's picture gets
// it into its text; one that carries its picture leaves it held for the
// builds after it. From here on every build has its whole picture.
Status settle_picture(MakerBuildWork& work) {
  const bool named = work.image_from && work.request.image.rgba.empty();
  auto locked = work.snapshots->lock();
  if (!locked) {
    // A build that carries its picture does not need this cache (the
    // script road never reads it); a named picture is simply not held.
    if (named) return fail_with_message(kMakerImageNotHeld);
    return {};
  }
  if (named) {
    BRELVO_CHECK(fill_held_picture(**locked, work.owner_key, *work.image_from, work.request.image));
    work.picture_held_as = *work.image_from;
  } else if (hold_picture(**locked, work.owner_key, work.job_id, work.request.image)) {
    work.picture_held_as = work.job_id;
  }
  return {};
}

Expected<SharedSnapshot> load_snapshot(MakerBuildWork& work) {
  auto locked = work.snapshots->lock();
  if (!locked) return fail_with_message<SharedSnapshot>(kMakerCacheUnavailable);
  return load_maker_snapshot(**locked, work.owner_key, work.request, work.cancel,
                             work.picture_held_as);
}

Expected<maker::MakerSnapshot> edited_snapshot(MakerBuildWork& work) {
  BRELVO_TRY(SharedSnapshot snapshot, load_snapshot(work));
  return maker_steps::apply_edits(*snapshot, work.request, work.cancel);
}

// The edited picture as the reply's preview and palette.
Expected<MakerHostResult> picture_result(const maker::MakerSnapshot& edited,
                                         const CancelFlag& cancel) {
  BRELVO_TRY(std::string rgba, maker::render_snapshot_preview_base64(edited, cancel));
  MakerHostResult result;
  result.preview = Preview{edited.width, edited.height, std::move(rgba)};
  result.palette = write_palette(edited.palette);
  return result;
}

Expected<Bytes> build_picture_only(MakerBuildWork& work) {
  BRELVO_TRY(maker::MakerSnapshot edited, edited_snapshot(work));
  BRELVO_TRY(MakerHostResult result, picture_result(edited, work.cancel));
  return write_maker_reply(std::move(result), work.known_preview);
}

Status empty_build_cache(MakerBuildWork& work) {
  auto locked = work.builds->lock();
  if (!locked) return fail_with_message(kBuildCacheUnavailable);
  (*locked)->record.reset();
  return {};
}

Expected<MakerHostResult> build_native(MakerBuildWork& work, maker::MakerSnapshot edited,
                                       const MakerFont& font) {
  std::optional<std::span<const std::uint8_t>> font_bytes;
  if (font.bytes) font_bytes = font.bytes->view();
  BRELVO_TRY(Output output, maker_steps::assemble(work.request, edited, font_bytes, work.cancel));
  BRELVO_CHECK(apply_palette_overrides(work.request, edited.palette));
  BRELVO_TRY(MakerHostResult result, picture_result(edited, work.cancel));
  result.output = std::move(output);
  return result;
}

// Starts a host for `host_key` unless the slot holds one for it already.
Status ensure_host(MakerHostSlot& slot, const std::string& host_key,
                   const MakerEnvironment& environment) {
  if (slot.entry && slot.entry->key == host_key) return {};
  BRELVO_TRY(std::span<const std::uint8_t> program, environment.geometry_program());
  BRELVO_TRY(native_js::GeometryHost host, native_js::open_geometry_host(program));
  // The host held before is closed as it is replaced.
  slot.entry = MakerHostEntry{host_key, std::move(host)};
  return {};
}

Expected<json::Json> run_on_host(MakerBuildWork& work, const json::Json& script_request,
                                 std::span<const native_js::HostFont> fonts,
                                 const std::string& host_key) {
  auto locked = work.host->lock();
  if (!locked) return fail_with_message<json::Json>(kMakerBusy);
  MakerHostSlot& slot = **locked;
  BRELVO_CHECK(ensure_host(slot, host_key, *work.environment));
  return run_maker_script(slot, script_request, fonts, work.cancel);
}

Expected<MakerHostResult> build_script(MakerBuildWork& work, const json::Json& script_request,
                                       const MakerFont& font, const std::string& host_key) {
  std::vector<native_js::HostFont> fonts;
  if (font.bytes) {
    fonts.push_back(native_js::HostFont{
        font.key,
        std::vector<std::uint8_t>(font.bytes->data(), font.bytes->data() + font.bytes->size())});
  }
  auto value = run_on_host(work, script_request, fonts, host_key);
  for (auto& f : fonts) wipe_memory(f.bytes.data(), f.bytes.size());
  if (!value) return unexpected(std::move(value).error());
  auto result = read_maker_host_result(*value);
  if (!result) return fail_with_message<MakerHostResult>(kInvalidOutput);
  return result;
}

Status store_build(MakerBuildWork& work, MakerBuildRecord record) {
  auto locked = work.builds->lock();
  if (!locked) return fail_with_message(kBuildCacheUnavailable);
  (*locked)->record = std::move(record);
  return {};
}

Expected<Bytes> build_full(MakerBuildWork& work) {
  BRELVO_CHECK(empty_build_cache(work));
  const bool native = maker_steps::supported_natively(work.request);
  std::optional<maker::MakerSnapshot> edited;
  if (native) {
    BRELVO_TRY(edited, edited_snapshot(work));
  }
  BRELVO_TRY(MakerFont font,
             resolve_maker_font(work.request, work.owner_key, *work.fonts, *work.environment));
  json::Json script_request = write_maker_script_request(work.request);
  if (!script_request.is_object()) return fail_with_message<Bytes>("INVALID_MAKER_REQUEST");
  script_request["_cacheKey"] = work.job_id;
  std::optional<std::span<const std::uint8_t>> font_view;
  if (font.bytes) font_view = font.bytes->view();
  const std::string host_key = maker_cache_key(work.owner_key, font.key, font_view);

  MakerHostResult result;
  bool parts_verified = false;
  if (native) {
    BRELVO_TRY(result, build_native(work, std::move(*edited), font));
  } else {
    BRELVO_TRY(result, build_script(work, script_request, font, host_key));
    parts_verified = true;
  }
  BRELVO_CHECK(store_build(
      work, MakerBuildRecord{work.owner_key, work.job_id, font.key, result.output,
                             std::move(font.bytes), std::move(script_request), parts_verified}));
  return write_maker_reply(std::move(result), work.known_preview);
}

// "+" and one hexadecimal digit, or two hexadecimal digits.
std::optional<std::uint8_t> colour_byte(std::string_view group) {
  if (group[0] == '+') group.remove_prefix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
  if (error != std::errc() || end != group.data() + group.size() || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// One or more digits, led by at most one "+", at most 2^64 - 1.
std::optional<std::uint64_t> palette_index(std::string_view name) {
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value, 10);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

}  // namespace

Status apply_palette_overrides(const MakerRequest& request,
                               std::vector<maker::PaletteEntry>& palette) {
  if (!request.mesh || !request.mesh->is_object()) return {};
  auto colors = request.mesh->find("colors");
  if (colors == request.mesh->end() || !colors->is_object()) return {};
  for (auto it = colors->begin(); it != colors->end(); ++it) {
    auto index = palette_index(it.key());
    if (!index) return fail_with_message(kInvalidLayer);
    if (!it->is_string() || *index >= palette.size()) continue;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.size() < 7) return fail_with_message(kInvalidLayer);
    auto r = colour_byte(std::string_view(text).substr(1, 2));
    auto g = colour_byte(std::string_view(text).substr(3, 2));
    auto b = colour_byte(std::string_view(text).substr(5, 2));
    if (!r || !g || !b) return fail_with_message(kInvalidLayer);
    maker::PaletteEntry& entry = palette[*index];
    entry.hex = text;
    entry.r = *r;
    entry.g = *g;
    entry.b = *b;
  }
  return {};
}

Expected<std::vector<std::uint8_t>> run_maker_build(MakerBuildWork work) {
  BRELVO_CHECK(settle_picture(work));
  return work.image_only ? build_picture_only(work) : build_full(work);
}

}  // namespace brelvo
