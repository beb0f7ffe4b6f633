// The body of export_local_maker: the maker geometry program writes the
// file. A 3MF or SCAD of a build the native builder made is written from
// that build's parts, handed over with the request (a 3MF's parts welded
// here, its mesh lines written here around the program's frame); any other export first
// makes sure the host in the slot holds exactly the cached build (starting
// one and re-running the build's script request when needed, and comparing
// the parts), then asks for the file. An export that keeps the mesh leaves
// the model of its 3MF in the kept-model slot under its job id (with
// nothing to put back when the file went out whole).
#include "commands/command_error.h"
#include "native_maker/maker_3mf_mesh.h"
#include "native_maker/maker_keys.h"
#include "native_maker/maker_reply.h"
#include "native_maker/maker_script_records.h"
#include "native_maker/maker_work.h"

namespace brelvo {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The program's name for the attached part floats of an adopted build.
constexpr const char* kPartsFloats = "__parts.f32";

json::Json export_request(const MakerExportWork& work) {
  json::Json request = json::Json::object();
  request["_cacheKey"] = work.snapshot_key;
  request["format"] = work.format;
  request["operation"] = "export";
  return request;
}

// The 3MF and SCAD files need only the parts: a build the native builder
// made is handed over with the export instead of being built again by the
// program, which for a detailed picture takes far longer than the file.
bool adoptable(const MakerExportWork& work, const MakerBuildRecord& record) {
  return !record.parts_verified && (work.format == "3mf" || work.format == "scad") &&
         record.script_request.is_object();
}

json::Json adopting_request(const MakerExportWork& work, const MakerBuildRecord& record) {
  json::Json request = export_request(work);
  json::Json build = json::Json::object();
  for (const char* key : {"mode", "values", "layers", "machine"}) {
    auto found = record.script_request.find(key);
    if (found != record.script_request.end()) build[key] = *found;
  }
  request["build"] = std::move(build);
  json::Json parts = json::Json::array();
  for (const Part& part : record.output.parts) {
    json::Json meta = json::Json::object();
    for (const auto& [name, value] : part.extras) meta[name] = value;
    json::Json entry = {{"name", part.name},
                        {"color", part.color},
                        {"count", part.triangles.size()},
                        {"meta", std::move(meta)}};
    if (part.role) entry["role"] = *part.role;
    parts.push_back(std::move(entry));
  }
  request["parts"] = std::move(parts);
  return request;
}

native_js::HostFont part_floats(const MakerBuildRecord& record) {
  native_js::HostFont floats{kPartsFloats, {}};
  for (const Part& part : record.output.parts) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.triangles.data());
    floats.bytes.insert(floats.bytes.end(), bytes, bytes + part.triangles.size() * sizeof(float));
  }
  return floats;
}

// The parts of a 3MF welded as the program's writer welds them; the
// request then names each part's triangles after the weld, and the
// program answers the frame of the file instead of the file.
std::vector<WeldedPart> weld_for_frame(const MakerExportWork& work, const MakerBuildRecord& record,
                                       json::Json& request) {
  std::vector<WeldedPart> welded;
  if (work.format != "3mf") return welded;
  json::Json counts = json::Json::array();
  for (const Part& part : record.output.parts) {
    welded.push_back(weld_exact_corners(part.triangles));
    counts.push_back(welded.back().triangles.size() / 3);
  }
  request["welded"] = std::move(counts);
  return welded;
}

// Keeps `model` as the model of this export for the save that follows.
Status keep_model(const MakerExportWork& work, KeptMaker3mf model) {
  auto locked = work.kept_models->lock();
  if (!locked) return fail_with_message(kBuildCacheUnavailable);
  (*locked)->entry = MakerKeptModel{work.owner_key, work.job_id,
                                    std::make_shared<const KeptMaker3mf>(std::move(model))};
  return {};
}

bool keeps_mesh(const MakerExportWork& work) {
  return work.keep_mesh && work.format == "3mf";
}

// The package with stand-in meshes, its model kept; the whole file when
// stand-ins would not place it right, kept with nothing to put back.
Expected<Bytes> write_kept(const MakerExportWork& work, const json::Json& frame,
                           const std::vector<WeldedPart>& welded) {
  BRELVO_TRY(std::optional<KeptMaker3mf> kept, write_framed_3mf_kept(frame, welded));
  if (!kept) {
    BRELVO_TRY(Bytes file, write_framed_3mf(frame, welded));
    BRELVO_CHECK(keep_model(work, KeptMaker3mf{}));
    return file;
  }
  Bytes package = std::move(kept->package);
  kept->package = {};
  BRELVO_CHECK(keep_model(work, std::move(*kept)));
  return package;
}

// A file the program wrote whole: the save has nothing to put back.
Expected<Bytes> kept_whole(const MakerExportWork& work, Expected<Bytes> file) {
  if (file && keeps_mesh(work)) BRELVO_CHECK(keep_model(work, KeptMaker3mf{}));
  return file;
}

Expected<Bytes> write_adopted(MakerHostSlot& slot, const MakerExportWork& work,
                              const MakerBuildRecord& record) {
  json::Json request = adopting_request(work, record);
  const std::vector<WeldedPart> welded = weld_for_frame(work, record, request);
  const native_js::HostFont floats[] = {part_floats(record)};
  // The program's last build is then this one without its picture's
  // outlines, which an SVG needs: the parts stay unverified.
  auto adopted = run_maker_script(slot, request, floats, work.cancel);
  if (!adopted) return unexpected(std::move(adopted).error());
  if (!welded.empty() && adopted->is_object() && adopted->contains("frame")) {
    if (keeps_mesh(work)) return write_kept(work, (*adopted)["frame"], welded);
    return write_framed_3mf((*adopted)["frame"], welded);
  }
  return kept_whole(work, read_export_bytes(std::move(adopted).value()));
}

// Puts a host for `host_key` in the slot unless the one there has it; a
// new host does not hold the build yet.
Status choose_host(MakerHostSlot& slot, MakerBuildRecord& record, const std::string& host_key,
                   const MakerEnvironment& environment) {
  if (slot.entry && slot.entry->key == host_key) return {};
  BRELVO_TRY(std::span<const std::uint8_t> program, environment.geometry_program());
  BRELVO_TRY(native_js::GeometryHost host, native_js::open_geometry_host(program));
  slot.entry = MakerHostEntry{host_key, std::move(host)};
  record.parts_verified = false;
  return {};
}

Status rerun_build(MakerHostSlot& slot, MakerBuildRecord& record, const CancelFlag& cancel) {
  std::vector<native_js::HostFont> fonts;
  if (record.font_bytes) {
    fonts.push_back(native_js::HostFont{
        record.font_id,
        Bytes(record.font_bytes->data(), record.font_bytes->data() + record.font_bytes->size())});
  }
  auto fresh = run_maker_script(
      slot, script_request_with_picture(record.script_request, *record.picture_text), fonts,
      cancel);
  for (auto& font : fonts) wipe_memory(font.bytes.data(), font.bytes.size());
  if (!fresh) {
    record.parts_verified = false;
    return unexpected(std::move(fresh).error());
  }
  if (!matches_cached_parts(record.output.parts, *fresh)) return fail_with_message(kExportDiffers);
  record.parts_verified = true;
  return {};
}

Expected<Bytes> export_with_host(MakerExportWork& work, MakerBuildRecord& record) {
  const std::string host_key =
      maker_cache_key(work.owner_key, record.font_id,
                      record.font_bytes ? std::optional(record.font_bytes->view()) : std::nullopt);
  auto locked = work.host->lock();
  if (!locked) return fail_with_message<Bytes>(kMakerBusy);
  MakerHostSlot& slot = **locked;
  BRELVO_CHECK(choose_host(slot, record, host_key, *work.environment));
  if (adoptable(work, record)) return write_adopted(slot, work, record);
  if (!record.parts_verified) BRELVO_CHECK(rerun_build(slot, record, work.cancel));
  auto result = run_maker_script(slot, export_request(work), {}, work.cancel);
  if (!result) {
    record.parts_verified = false;
    return unexpected(std::move(result).error());
  }
  return kept_whole(work, read_export_bytes(std::move(result).value()));
}

}  // namespace

Expected<std::vector<std::uint8_t>> run_maker_export(MakerExportWork work) {
  auto locked = work.builds->lock();
  if (!locked) return fail_with_message<Bytes>(kBuildCacheUnavailable);
  std::optional<MakerBuildRecord>& record = (*locked)->record;
  if (!record || record->owner_key != work.owner_key || record->snapshot_key != work.snapshot_key) {
    return fail_with_message<Bytes>(kStaleNativeMaker);
  }
  return export_with_host(work, *record);
}

}  // namespace brelvo
