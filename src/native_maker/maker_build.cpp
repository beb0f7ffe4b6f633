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
// changes nothing: a request that names an earlier build's picture shares
// the held text; one that carries its picture leaves it held for the
// builds after it. From here on every build has its whole picture in
// `picture_text`, shared and never copied along the build.
Status settle_picture(MakerBuildWork& work) {
  const bool named = work.image_from && work.request.image.rgba.empty();
  auto locked = work.snapshots->lock();
  if (named) {
    // A named picture is simply not held when the cache is unavailable.
    if (!locked) return fail_with_message(kMakerImageNotHeld);
    BRELVO_TRY(work.picture_text,
               held_picture_text(**locked, work.owner_key, *work.image_from, work.request.image));
    work.picture_held_as = *work.image_from;
    return {};
  }
  work.picture_text = std::make_shared<const std::string>(std::move(work.request.image.rgba));
  work.request.image.rgba = {};
  // A build that carries its picture does not need this cache (the script
  // road never reads it).
  if (locked && hold_picture(**locked, work.owner_key, work.job_id, work.request.image.width,
                             work.request.image.height, work.picture_text)) {
    work.picture_held_as = work.job_id;
  }
  return {};
}

// The request's snapshot with its edits applied, and the digest under
// which the cache keeps the snapshot (none when it does not keep it).
struct EditedSnapshot {
  maker::MakerSnapshot snapshot;
  std::optional<sha256::Digest> digest;
};

struct LoadedSnapshot {
  SharedSnapshot snapshot;
  std::optional<sha256::Digest> digest;
};

Expected<LoadedSnapshot> load_snapshot(MakerBuildWork& work) {
  auto locked = work.snapshots->lock();
  if (!locked) return fail_with_message<LoadedSnapshot>(kMakerCacheUnavailable);
  MakerSnapshotCache& cache = **locked;
  BRELVO_TRY(SharedSnapshot snapshot,
             load_maker_snapshot(cache, work.owner_key, work.request, work.cancel,
                                 work.picture_held_as, std::string_view(*work.picture_text)));
  std::optional<sha256::Digest> digest;
  if (cache.entry && cache.entry->snapshot == snapshot) digest = cache.entry->digest;
  return LoadedSnapshot{std::move(snapshot), digest};
}

Expected<EditedSnapshot> edited_snapshot(MakerBuildWork& work) {
  BRELVO_TRY(LoadedSnapshot loaded, load_snapshot(work));
  BRELVO_TRY(maker::MakerSnapshot edited,
             maker_steps::apply_edits(*loaded.snapshot, work.request, work.cancel));
  return EditedSnapshot{std::move(edited), loaded.digest};
}

// What a preview is drawn from: the cached snapshot, the edits applied to
// it and the palette as the reply writes it (after the request's colours).
std::optional<sha256::Digest> preview_source(const EditedSnapshot& edited,
                                             const MakerRequest& request,
                                             const json::Json& palette) {
  if (!edited.digest) return std::nullopt;
  sha256::Hasher hasher;
  hasher.update(std::span<const std::uint8_t>(*edited.digest));
  for (const json::Json& edit : request.edits) {
    const std::string text = json::dump(edit);
    hasher.update(std::to_string(text.size()) + ":");
    hasher.update(text);
  }
  hasher.update(json::dump(palette));
  auto digest = hasher.finish();
  if (!digest) return std::nullopt;
  return *digest;
}

// The remembered digest of the preview drawn from `source`.
std::optional<std::string> remembered_preview(MakerBuildWork& work, const sha256::Digest& source) {
  auto locked = work.snapshots->lock();
  if (!locked) return std::nullopt;
  const auto& memo = (*locked)->preview;
  if (!memo || memo->source != source) return std::nullopt;
  return memo->hash;
}

void remember_preview(MakerBuildWork& work, const sha256::Digest& source, const std::string& hash) {
  auto locked = work.snapshots->lock();
  if (locked) (*locked)->preview = MakerPreviewMemo{source, hash};
}

// A build's result, with its preview's digest when the build has it.
struct Pictured {
  MakerHostResult result;
  std::optional<std::string> preview_hash;
};

// The edited picture as the reply's preview and palette, with the
// preview's digest. A preview the page shows (`knownPreview`) and that
// was drawn from the same source before is named without being drawn.
Expected<Pictured> picture_result(MakerBuildWork& work, const EditedSnapshot& edited) {
  MakerHostResult result;
  result.palette = write_palette(edited.snapshot.palette);
  result.preview = Preview{edited.snapshot.width, edited.snapshot.height, {}};
  const std::optional<sha256::Digest> source = preview_source(edited, work.request, result.palette);
  if (source && work.known_preview) {
    if (auto hash = remembered_preview(work, *source); hash && *hash == *work.known_preview) {
      return Pictured{std::move(result), std::move(*hash)};
    }
  }
  BRELVO_TRY(result.preview.rgba,
             maker::render_snapshot_preview_base64(edited.snapshot, work.cancel));
  std::string hash =
      maker_preview_hash(result.preview.width, result.preview.height, result.preview.rgba);
  if (source) remember_preview(work, *source, hash);
  return Pictured{std::move(result), std::move(hash)};
}

Expected<Bytes> build_picture_only(MakerBuildWork& work) {
  BRELVO_TRY(EditedSnapshot edited, edited_snapshot(work));
  BRELVO_TRY(Pictured pictured, picture_result(work, edited));
  return write_maker_reply(std::move(pictured.result), work.known_preview, {},
                           std::move(pictured.preview_hash));
}

// Empties the build cache; the parts of the build the page shows, when
// the cache holds that build, are taken out for the reply to name.
Expected<std::vector<Part>> empty_build_cache(MakerBuildWork& work) {
  auto locked = work.builds->lock();
  if (!locked) return fail_with_message<std::vector<Part>>(kBuildCacheUnavailable);
  std::optional<MakerBuildRecord>& record = (*locked)->record;
  std::vector<Part> shown;
  if (record && work.known_parts && record->owner_key == work.owner_key &&
      record->snapshot_key == *work.known_parts) {
    shown = std::move(record->output.parts);
  }
  record.reset();
  return shown;
}

Expected<Pictured> build_native(MakerBuildWork& work, EditedSnapshot edited,
                                const MakerFont& font) {
  std::optional<std::span<const std::uint8_t>> font_bytes;
  if (font.bytes) font_bytes = font.bytes->view();
  BRELVO_TRY(Output output,
             maker_steps::assemble(work.request, edited.snapshot, font_bytes, work.cancel));
  BRELVO_CHECK(apply_palette_overrides(work.request, edited.snapshot.palette));
  BRELVO_TRY(Pictured pictured, picture_result(work, edited));
  pictured.result.output = std::move(output);
  return pictured;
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
  auto value = run_on_host(work, script_request_with_picture(script_request, *work.picture_text),
                           fonts, host_key);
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
  BRELVO_TRY(const std::vector<Part> shown, empty_build_cache(work));
  const bool native = maker_steps::supported_natively(work.request);
  std::optional<EditedSnapshot> edited;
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

  Pictured pictured;
  bool parts_verified = false;
  if (native) {
    BRELVO_TRY(pictured, build_native(work, std::move(*edited), font));
  } else {
    BRELVO_TRY(pictured.result, build_script(work, script_request, font, host_key));
    parts_verified = true;
  }
  MakerHostResult& result = pictured.result;
  BRELVO_CHECK(store_build(
      work,
      MakerBuildRecord{work.owner_key, work.job_id, font.key, result.output, std::move(font.bytes),
                       std::move(script_request), work.picture_text, parts_verified}));
  return write_maker_reply(std::move(result), work.known_preview, shown,
                           std::move(pictured.preview_hash));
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
