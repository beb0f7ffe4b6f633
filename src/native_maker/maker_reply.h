// The two closing steps of a maker build: `run_maker_script` runs one
// request of the maker geometry program on the host in the (locked) host
// slot, closing the host and emptying the slot when the run fails, so that
// the next build starts a fresh side process; `write_maker_reply` turns a
// build's result into the "KVTM" container the command answers, leaving
// the picture out when the page already shows it (`knownPreview`), and the
// floats of every part that repeats a part of the build the page shows
// (`knownParts`) bit for bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "maker/preview_wire.h"
#include "native_js_node/geometry_host.h"
#include "native_maker/maker_state.h"
#include "records/result_records.h"

namespace brelvo {

// "NATIVE_JS_RUNTIME_UNAVAILABLE" for an empty slot; otherwise the host
// call's result or its failure text (the slot is then empty).
Expected<json::Json> run_maker_script(MakerHostSlot& slot, const json::Json& request,
                                      std::span<const native_js::HostFont> fonts,
                                      const CancelFlag& cancel);

// For each part, the index of a part of `held` with the same triangles
// bit for bit (the one at the same place first), or none.
maker::HeldParts find_held_parts(std::span<const Part> parts, std::span<const Part> held);

// The digest maker::preview_hash gives, from the native SHA-256, which
// outpaces the portable core's own several times over on the 8.7 MB text
// of a 1280 x 1280 preview.
std::string maker_preview_hash(std::uint64_t width, std::uint64_t height, std::string_view rgba);

// The container: header {assembly, check, measurements, palette, parts,
// preview (unless known), previewHash, triangleCounts, warnings}, then the
// floats of the parts that `held` (the parts the page holds) does not
// repeat. `preview_hash`: the preview's digest when the caller has it
// already; with it, a preview that the page shows (`known_preview`) may
// come without its text. Failures: "INVALID_MAKER_PREVIEW",
// "MAKER_PREVIEW_LIMIT".
Expected<std::vector<std::uint8_t>> write_maker_reply(MakerHostResult result,
                                                      std::optional<std::string_view> known_preview,
                                                      std::span<const Part> held = {},
                                                      std::optional<std::string> preview_hash = {});

}  // namespace brelvo
