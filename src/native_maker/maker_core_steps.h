// The steps of a maker build that the portable maker core performs, as the
// build service calls them: applying the request's edit list to a copy of
// the snapshot, the native-or-script decision and the native product
// assembly. This file is the one place where the service meets those core
// operations, so that the build reads the same whichever of them the core
// offers yet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/snapshot.h"
#include "records/maker_records.h"
#include "records/result_records.h"

namespace brelvo::maker_steps {

// A new snapshot with the request's edits applied; the given one is not
// changed. An empty edit list gives an equal copy.
Expected<maker::MakerSnapshot> apply_edits(const maker::MakerSnapshot& snapshot,
                                           const MakerRequest& request, const CancelFlag& cancel);

// True when the native product builder builds the request.
bool supported_natively(const MakerRequest& request);

// The native product's parts, measurements and warnings.
Expected<Output> assemble(const MakerRequest& request, const maker::MakerSnapshot& edited,
                          std::optional<std::span<const std::uint8_t>> font,
                          const CancelFlag& cancel);

}  // namespace brelvo::maker_steps
