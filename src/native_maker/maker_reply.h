// The two closing steps of a maker build: `run_maker_script` runs one
// request of the maker geometry program on the host in the (locked) host
// slot, closing the host and emptying the slot when the run fails, so that
// the next build starts a fresh side process; `write_maker_reply` turns a
// build's result into the "KVTM" container the command answers, leaving
// the picture out when the page already shows it (`knownPreview`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "common/json.h"
#include "native_js_node/geometry_host.h"
#include "native_maker/maker_state.h"
#include "records/result_records.h"

namespace brelvo {

// "NATIVE_JS_RUNTIME_UNAVAILABLE" for an empty slot; otherwise the host
// call's result or its failure text (the slot is then empty).
Expected<json::Json> run_maker_script(MakerHostSlot& slot, const json::Json& request,
                                      std::span<const native_js::HostFont> fonts,
                                      const CancelFlag& cancel);

// The container: header {assembly, check, measurements, palette, parts,
// preview (unless known), previewHash, triangleCounts, warnings}, then the
// floats. Failures: "INVALID_MAKER_PREVIEW", "MAKER_PREVIEW_LIMIT".
Expected<std::vector<std::uint8_t>> write_maker_reply(
    MakerHostResult result, std::optional<std::string_view> known_preview);

}  // namespace brelvo
