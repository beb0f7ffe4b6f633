// The body of export_local_maker: the maker geometry program writes the
// file from the build it holds, so the body first makes sure the host in
// the slot holds exactly the cached build (starting one and re-running the
// build's script request when needed, and comparing the parts), then asks
// for the file.
#include "commands/command_error.h"
#include "native_maker/maker_keys.h"
#include "native_maker/maker_reply.h"
#include "native_maker/maker_script_records.h"
#include "native_maker/maker_work.h"

namespace brelvo {

namespace {

using Bytes = std::vector<std::uint8_t>;

json::Json export_request(const MakerExportWork& work) {
  json::Json request = json::Json::object();
  request["_cacheKey"] = work.snapshot_key;
  request["format"] = work.format;
  request["operation"] = "export";
  return request;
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
  auto fresh = run_maker_script(slot, record.script_request, fonts, cancel);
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
  if (!record.parts_verified) BRELVO_CHECK(rerun_build(slot, record, work.cancel));
  auto result = run_maker_script(slot, export_request(work), {}, work.cancel);
  if (!result) {
    record.parts_verified = false;
    return unexpected(std::move(result).error());
  }
  return read_export_bytes(std::move(result).value());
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
