// Draws a maker snapshot as a plain RGBA picture: every pixel in the
// palette colour of its label (alpha 255), transparent pixels (0, 0, 0, 0).
// Failures: "Đã hủy dựng Maker." and "INVALID_MAKER_SNAPSHOT" (sides
// outside 8..1280, a label count other than width x height, a label below
// -1 or outside the palette). Portable C++20.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/expected.h"
#include "maker/snapshot.h"

namespace brelvo::maker {

Expected<std::vector<std::uint8_t>> render_snapshot_preview(const MakerSnapshot& snapshot,
                                                            const CancelFlag& cancel);

// The same picture as Base64 text (standard alphabet, "=" padding), encoded
// piece by piece as it is drawn instead of holding all its bytes; same
// checks and failures.
Expected<std::string> render_snapshot_preview_base64(const MakerSnapshot& snapshot,
                                                     const CancelFlag& cancel);

// The two halves of the above, for a caller that holds the text's place:
// the checks of every label, and the drawing of a checked snapshot's text
// (base64::encoded_size(width x height x 4) characters) at `out`.
Status check_snapshot_drawable(const MakerSnapshot& snapshot, const CancelFlag& cancel);
Status draw_snapshot_preview_base64(const MakerSnapshot& snapshot, const CancelFlag& cancel,
                                    char* out);

}  // namespace brelvo::maker
