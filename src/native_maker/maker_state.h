// MakerState: the maker build service's managed state. Its job slot holds
// the one running maker job (a build or an export); four lock-guarded
// slots, shared by reference count so that background work can keep them
// after its command has answered, hold what is kept between commands: the
// picture snapshot (beside the last picture sent), the custom font, the
// running geometry host and the last full build; a fifth the model of the
// last 3MF exported with its mesh kept here. Every entry carries the owner
// key of its project (maker_keys.h). All start empty; a lock whose holder
// failed stays poisoned and each user answers its own text for it.
//
// `environment` says where the builds find what lies outside the state:
// the resource folder with the character font pack, the maker geometry
// program and installed fonts. The default is the application's own;
// tests give their own.
//
// claim_maker_job and cancel_local_maker are the job slot's operations.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "common/sha256.h"
#include "common/wiped_bytes.h"
#include "maker/snapshot.h"
#include "native_js_node/geometry_host.h"
#include "native_maker/maker_3mf_mesh.h"
#include "records/maker_records.h"
#include "records/result_records.h"
#include "runtime/job_slot.h"
#include "runtime/poisonable_mutex.h"

namespace brelvo {

inline constexpr std::string_view kMakerUnavailable = "Bộ dựng Maker không khả dụng.";
inline constexpr std::string_view kMakerBusy = "Bộ dựng Maker đang bận.";
inline constexpr std::uint64_t kSnapshotCacheLimit = 33'554'432;

using MakerJob = runtime::RunningJob;
using MakerJobSlot = runtime::JobSlot<MakerJob>;
// Frees the slot when dropped, if the slot still holds its job.
using MakerJobGuard = runtime::JobClaim<MakerJob>;

// The quantised picture of the last picture built, whatever the project.
struct MakerSnapshotEntry {
  std::string owner_key;
  std::shared_ptr<const maker::MakerSnapshot> snapshot;
  sha256::Digest digest{};
};
// A picture's Base64 text, shared by the held picture, the build that
// uses it and the build kept for exports: megabytes that a build names
// instead of copying.
using PictureText = std::shared_ptr<const std::string>;

// The picture of the last build that carried one, by that build's job
// id: a later build of the same project names it ("imageFrom") instead of
// sending the same megabytes again on every change of a setting.
struct MakerHeldDigest {
  std::array<std::uint64_t, 6> settings{};  // as the digest writes them
  sha256::Digest digest{};
};
struct MakerHeldPicture {
  std::string owner_key;
  std::string job_id;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  PictureText rgba;
  // The snapshot digest last worked out from this picture, with the six
  // quantisation settings it was worked out for: a build with the same
  // settings finds its snapshot without decoding and hashing the picture.
  std::optional<MakerHeldDigest> digest;
};
// The digest of the last preview picture a build drew, by the digest of
// what it drew it from (the cached snapshot, the edits and the palette): a
// later build from the same source, whose page shows that preview, names
// it by the digest without drawing and hashing the picture again.
struct MakerPreviewMemo {
  sha256::Digest source{};
  std::string hash;
};
struct MakerSnapshotCache {
  std::optional<MakerSnapshotEntry> entry;
  std::optional<MakerHeldPicture> picture;
  std::optional<MakerPreviewMemo> preview;
  // Bounds the snapshot and, apart, the held picture's text.
  std::uint64_t size_limit = kSnapshotCacheLimit;
};

// The pack font of the last build that needed one. Its key is the owner
// key, ":", the pack's identity, ":", the font key.
struct MakerFontEntry {
  std::string key;
  WipedBytes bytes;
};
struct MakerFontCache {
  std::optional<MakerFontEntry> entry;
};

// The side process running the maker geometry program, with the host key
// (maker_cache_key) of the build that started it.
struct MakerHostEntry {
  std::string key;
  native_js::GeometryHost host;
};
struct MakerHostSlot {
  std::optional<MakerHostEntry> entry;
};

// The last successful full build, which an export works on.
struct MakerBuildRecord {
  std::string owner_key;
  std::string snapshot_key;  // the build's job id
  std::string font_id;       // the build's font key, also when it needed no font
  Output output;
  std::optional<WipedBytes> font_bytes;
  json::Json script_request;    // with its `_cacheKey`, its picture text left empty
  PictureText picture_text;     // the text `script_request` stands for
  bool parts_verified = false;  // the host in the slot holds exactly these parts
};
struct MakerBuildCache {
  std::optional<MakerBuildRecord> record;
};

// The model of the last 3MF exported with its mesh kept (maker_3mf_mesh.h),
// by the export's job id, until the next such export or the project's
// release; its package has left with the export's answer.
struct MakerKeptModel {
  std::string owner_key;
  std::string export_id;
  std::shared_ptr<const KeptMaker3mf> model;
};
struct MakerKeptModelSlot {
  std::optional<MakerKeptModel> entry;
};

// Where the builds find what lies outside the state.
struct MakerEnvironment {
  // The folder holding the character font pack.
  std::function<Expected<std::filesystem::path>()> resource_folder;
  // The gzip bytes of the maker geometry program.
  std::function<Expected<std::span<const std::uint8_t>>()> geometry_program;
  // The bytes of an installed font by its "system:" id.
  std::function<Expected<std::vector<std::uint8_t>>(std::string_view id)> read_installed_font;
};

// The application's own: the folder "resources" beside the executable,
// the program the executable carries and the installed-font registry.
MakerEnvironment default_maker_environment();

template <class T>
using SharedSlot = std::shared_ptr<runtime::PoisonableMutex<T>>;

struct MakerState {
  static constexpr std::string_view kStateName = "MakerState";

  MakerState() : MakerState(default_maker_environment()) {}
  explicit MakerState(MakerEnvironment env)
      : environment(std::make_shared<const MakerEnvironment>(std::move(env))) {}

  std::shared_ptr<MakerJobSlot> job_slot = std::make_shared<MakerJobSlot>();
  SharedSlot<MakerSnapshotCache> snapshots =
      std::make_shared<runtime::PoisonableMutex<MakerSnapshotCache>>();
  SharedSlot<MakerFontCache> fonts = std::make_shared<runtime::PoisonableMutex<MakerFontCache>>();
  SharedSlot<MakerHostSlot> host = std::make_shared<runtime::PoisonableMutex<MakerHostSlot>>();
  SharedSlot<MakerBuildCache> builds =
      std::make_shared<runtime::PoisonableMutex<MakerBuildCache>>();
  SharedSlot<MakerKeptModelSlot> kept_models =
      std::make_shared<runtime::PoisonableMutex<MakerKeptModelSlot>>();
  std::shared_ptr<const MakerEnvironment> environment;
};

// Places a new job in the empty slot. Fails with kMakerBusy while any job
// runs (whatever its id) and when the slot's lock is poisoned.
Expected<MakerJobGuard> claim_maker_job(const std::shared_ptr<MakerJobSlot>& slot,
                                        std::string job_id, CancelFlag cancel);

// Asks the running maker job to stop when its id equals `job_id` byte for
// byte; any other id changes nothing. Fails with kMakerUnavailable when
// the slot is poisoned.
Status cancel_local_maker(MakerState& state, std::string_view job_id);

}  // namespace brelvo
