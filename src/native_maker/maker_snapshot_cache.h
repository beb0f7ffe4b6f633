// The maker snapshot cache: quantising a picture is the slowest step of a
// maker build, so the snapshot of the last picture built is kept and given
// again to a build whose project, connection (both through the owner key),
// picture size, pixels and six quantisation settings are the same. Edits
// and every other setting are left out: they apply to a copy afterwards.
// A snapshot estimated above the cache's size limit is built but not kept.
//
// Beside the snapshot the cache holds the last picture a build sent, under
// that build's job id, so that the page can name it ("imageFrom") instead
// of sending it again; only builds of the same project (owner key) reach
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/sha256.h"
#include "maker/field_table.h"
#include "maker/snapshot.h"
#include "native_maker/maker_state.h"
#include "records/maker_records.h"

namespace brelvo {

inline constexpr std::string_view kMakerImageNotHeld = "MAKER_IMAGE_NOT_HELD";

// The caller holds the cache's lock for the whole call. `held_as` is the
// job id under which the cache holds the request's own picture, empty
// when it holds another or none. `picture_text`, when given, is the
// request's picture text, which then travels apart from the request.
// Failures: the texts of the settings, picture decoding and quantisation,
// and "Đã hủy dựng Maker.".
Expected<std::shared_ptr<const maker::MakerSnapshot>> load_maker_snapshot(
    MakerSnapshotCache& cache, std::string_view owner_key, const MakerRequest& request,
    const CancelFlag& cancel, std::string_view held_as = {},
    std::optional<std::string_view> picture_text = std::nullopt);

// Holds the picture text a build sent, of `width` x `height` pixels,
// under its job id, in place of the one held before; a text above the
// size limit is not held (false).
bool hold_picture(MakerSnapshotCache& cache, std::string_view owner_key, std::string_view job_id,
                  std::uint64_t width, std::uint64_t height, PictureText text);

// The held picture's text when the build `from_job` of the project
// `owner_key` sent it with the size `image` declares. Otherwise fails
// with kMakerImageNotHeld: held no more (another picture, project or
// build since, a release, a restart), and the page sends the picture
// itself.
Expected<PictureText> held_picture_text(const MakerSnapshotCache& cache, std::string_view owner_key,
                                        std::string_view from_job, const Image& image);

// The bytes a snapshot occupies, counted from its lists' capacities.
std::uint64_t estimate_snapshot_bytes(const maker::MakerSnapshot& snapshot);

// SHA-256 over the owner key (length first), the declared picture size,
// the six settings and the decoded pixels.
Expected<sha256::Digest> snapshot_digest(std::string_view owner_key, std::uint64_t width,
                                         std::uint64_t height, const maker::QuantizeParams& params,
                                         std::span<const std::uint8_t> pixels);

}  // namespace brelvo
