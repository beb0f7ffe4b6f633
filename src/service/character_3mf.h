// The 3MF project of a character build (keycaps, charms), written by the
// service from the builder's print objects the way the desktop page writes
// it: one coloured mesh object per part, one object per print object made
// of its parts, the objects' beds as plates, and the settings slicers read
// for names and filaments.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.h"
#include "common/json.h"

namespace brelvo::service {

// `objects`: [{name, plate, parts: [{name, color, triangles, slot?}]}].
// Fails on an empty list, a part without a finite mesh, or objects whose
// every triangle collapses in the 4-decimal weld (such parts are left out).
Expected<std::string> write_character_3mf(const json::Json& objects, std::string_view title);

}  // namespace brelvo::service
