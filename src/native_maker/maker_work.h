// The blocking work of the maker commands, run on the blocking pool after
// the command has read its arguments, derived the owner key and (build,
// export) claimed the job slot. Each owns what it is handed; the job guard
// goes last, after every cache lock has been let go, so the slot is free
// again before the command answers.
//
// Locks are taken one at a time, in this order along a build: snapshot
// cache (to hold or fill in the picture), build cache (to empty it, taking
// out the parts the page shows), snapshot cache, font cache, host slot,
// snapshot cache (the preview's digest), build cache (to store the
// result). Only the export holds more: the build cache, then the host
// slot, then (a kept 3MF) the kept model's slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "native_maker/maker_state.h"
#include "records/maker_records.h"

namespace brelvo {

inline constexpr std::string_view kMakerCacheUnavailable = "Cache Maker không khả dụng.";
inline constexpr std::string_view kBuildCacheUnavailable = "Cache xuất Maker không khả dụng.";
inline constexpr std::string_view kStaleNativeMaker = "STALE_NATIVE_MAKER";
inline constexpr std::string_view kExportDiffers =
    "Mesh xuất khác bản xem trước Maker. Hãy dựng lại cấu hình trước khi xuất.";

struct MakerBuildWork {
  std::shared_ptr<const MakerEnvironment> environment;
  MakerJobGuard guard;
  std::string owner_key;
  MakerRequest request;
  std::string job_id;
  std::optional<std::string> known_preview;
  // The job id of the earlier build whose picture stands in for a request
  // sent without its picture text.
  std::optional<std::string> image_from;
  bool image_only = false;
  CancelFlag cancel;
  SharedSlot<MakerSnapshotCache> snapshots;
  SharedSlot<MakerBuildCache> builds;
  SharedSlot<MakerFontCache> fonts;
  SharedSlot<MakerHostSlot> host;
  // The job id under which the snapshot cache holds this request's
  // picture, once the build has settled it; empty when it holds none.
  std::string picture_held_as{};
  // The request's picture text once the build has settled it: taken out
  // of the request (whose text is then empty), or the held one it names.
  PictureText picture_text{};
  // The job id of the build whose parts the page shows: a part that
  // repeats one of them is answered without its floats.
  std::optional<std::string> known_parts{};
};

struct MakerExportWork {
  std::shared_ptr<const MakerEnvironment> environment;
  MakerJobGuard guard;
  std::string owner_key;
  std::string snapshot_key;
  std::string format;
  CancelFlag cancel;
  SharedSlot<MakerBuildCache> builds;
  SharedSlot<MakerHostSlot> host;
  // A 3MF whose mesh stays here when it can, kept under the export's id.
  bool keep_mesh = false;
  std::string job_id;
  SharedSlot<MakerKeptModelSlot> kept_models;
};

struct MakerReleaseWork {
  std::string owner_key;
  SharedSlot<MakerBuildCache> builds;
  SharedSlot<MakerSnapshotCache> snapshots;
  SharedSlot<MakerHostSlot> host;
  SharedSlot<MakerFontCache> fonts;
  SharedSlot<MakerKeptModelSlot> kept_models;
};

// The "KVTM" container bytes, or a failure text.
Expected<std::vector<std::uint8_t>> run_maker_build(MakerBuildWork work);
// The file bytes, or a failure text.
Expected<std::vector<std::uint8_t>> run_maker_export(MakerExportWork work);
// Drops every cache entry of the project; "Cache Maker không khả dụng."
// when the snapshot cache is poisoned.
Status run_maker_release(MakerReleaseWork work);

// The `colors` member of the request's `mesh`: palette index to colour
// text; "INVALID_MAKER_LAYER" for a bad index name or colour text.
Status apply_palette_overrides(const MakerRequest& request,
                               std::vector<maker::PaletteEntry>& palette);

}  // namespace brelvo
