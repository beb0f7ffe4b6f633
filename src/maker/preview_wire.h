// The maker preview container "KVTM": every successful maker build reaches
// the front end as one of these.
//
//   offset 0      "KVTM"
//   offset 4      L, u32 little-endian: byte length of the header (<= 16 MiB)
//   offset 8      the header: one compact JSON object, keys in byte order
//   offset 8 + L  zero bytes up to P = 8 + L rounded up to a multiple of 4
//   offset P      every part's triangle coordinates, in part order, as
//                 little-endian IEEE 754 32-bit floats (<= 4,500,000)
//
// `build_preview_header` starts the header with the preview digest (and the
// preview picture unless the front end already has it); the build adds
// "palette", "assembly" and "check"; `encode_preview` adds "parts",
// "triangleCounts", "measurements" and "warnings", checks everything and
// writes the container. Failures: "INVALID_MAKER_PREVIEW" and
// "MAKER_PREVIEW_LIMIT". Portable C++20.
//
// A part whose triangles the front end holds already (a part of the build
// it shows, repeated bit for bit) may be sent as a reference: its header
// entry carries "heldPart", that part's index in the held build, its
// triangle count is 0 and none of its floats are written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "common/records.h"
#include "maker/quantize.h"
#include "maker/snapshot.h"
#include "records/result_records.h"

namespace brelvo::maker {

inline constexpr std::size_t kMaxPreviewHeaderBytes = 16'777'216;
inline constexpr std::size_t kMaxPreviewFloats = 4'500'000;

// SHA-256 over the width and height (u64 little-endian each) and the
// preview's Base64 text, as 64 lower-case hexadecimal digits.
std::string preview_hash(std::uint64_t width, std::uint64_t height, std::string_view rgba);

// {"previewHash"} plus {"preview": {"height", "rgba", "width"}} unless
// `known_preview` equals the digest byte for byte.
json::Json build_preview_header(std::uint64_t width, std::uint64_t height, std::string rgba,
                                std::optional<std::string_view> known_preview);

// {"cao", "day", "rong"}, a non-finite value written as null.
json::Json write_measurements(const Measurements& measurements);

// The snapshot palette as the header carries it: {"b", "g", "hex", "n", "r"}
// per colour.
json::Json palette_json(const std::vector<PaletteEntry>& palette);

// For each part, the index of the held part it repeats, or none; an empty
// list holds none.
using HeldParts = std::vector<std::optional<std::uint64_t>>;

// Each part is described by its name, colour, role and extra members (an
// extra member replacing a same-named key); its triangles become floats,
// unless `held` names the held part it repeats. The limits count every
// part's floats, held or not.
Expected<std::vector<std::uint8_t>> encode_preview(
    std::span<const Part> parts, std::span<const std::string> warnings,
    const Measurements& measurements, json::Json header,
    std::span<const std::optional<std::uint64_t>> held = {});

// The container around a written header and the parts' floats (no checks).
std::vector<std::uint8_t> assemble_preview_container(std::string_view header,
                                                     std::span<const Part> parts);

// The reply for a snapshot and the parts built from it: the snapshot's
// preview picture (as render_snapshot_preview_base64 draws it, left out
// when `known_preview` is its digest), digest and palette, a null
// "assembly" and "check", then what encode_preview adds. The snapshot's
// failures come first, then encode_preview's.
Expected<std::vector<std::uint8_t>> encode_snapshot_reply(
    const MakerSnapshot& snapshot, std::span<const Part> parts,
    std::span<const std::string> warnings, const Measurements& measurements,
    std::optional<std::string_view> known_preview, const CancelFlag& cancel);

// The picture-only reply for a snapshot: its preview picture, digest and
// palette, no parts, no warnings and measurements 0, 0, 0.
Expected<std::vector<std::uint8_t>> encode_picture_only_reply(
    const MakerSnapshot& snapshot, std::optional<std::string_view> known_preview,
    const CancelFlag& cancel);

}  // namespace brelvo::maker
